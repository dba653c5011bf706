// Counts of live stand-in objects by kind.
#include "com/live_objects.h"

#include <array>

namespace velmar::com {
namespace {
// Keeps one signed tally per Kind in a zeroed array. The RefCounted constructor and destructor
// raise and lower it, and it is read back singly, summed or as text. A Kind's value is its array
// index, so Count has to stay the last enumerator.
std::array<int, static_cast<size_t>(Kind::Count)> counts{};
}

const char* kindName(Kind kind) {
    // Same order as the enum, since the value is the index: Kind::Device is 4 and picks names[4].
    static const char* const names[] = {
        "Factory",   "Adapter",          "Output",           "SwapChain",         "Device",
        "Texture2D", "RenderTargetView", "DepthStencilView", "DepthStencilState", "RasterizerState"};
    auto index = static_cast<size_t>(kind);
    return index < std::size(names) ? names[index] : "?";
}

void objectCreated(Kind kind) { ++counts[static_cast<size_t>(kind)]; }
void objectDestroyed(Kind kind) { --counts[static_cast<size_t>(kind)]; }
int liveObjects(Kind kind) { return counts[static_cast<size_t>(kind)]; }

int liveObjects() {
    int total = 0;
    for (int count : counts) {
        total += count;
    }
    return total;
}

std::string describeLiveObjects() {
    std::string text;
    for (size_t i = 0; i < counts.size(); ++i) {
        // Tests for non-zero, so a tally below zero shows up too.
        if (counts[i] != 0) {
            if (!text.empty()) {
                text += ' ';
            }
            text += kindName(static_cast<Kind>(i));
            text += '=';
            text += std::to_string(counts[i]);
        }
    }
    return text.empty() ? "none" : text;
}

}  // namespace velmar::com

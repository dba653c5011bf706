// The installed host, operation names and the UTF-8 conversion hosts share.
#include "host/host.h"

#include "win32/window_system.h"

namespace velmar::host {
namespace {
// Not owned: whoever installs a host must keep it alive until another, or null, is installed.
Host* installed = nullptr;
}

// The window system is reset first, while the outgoing host is still the current one, so no window
// state carries over to the next. Passing null uninstalls.
void installHost(Host* host) {
    win32::resetWindowSystem();
    installed = host;
}

Host* currentHost() { return installed; }

const char* opName(Op op) {
    switch (op) {
#define VELMAR_OP_NAME(name) \
    case Op::name: return #name;
        // Expands to one case for each listed operation, so a new entry in the list gets its name
        // without a change here.
        VELMAR_OPERATIONS(VELMAR_OP_NAME)
#undef VELMAR_OP_NAME
        case Op::Count: break;
    }
    return "?";
}

bool isCreatingOrQuerying(Op op) {
    switch (op) {
        case Op::CreateDXGIFactory:
        case Op::EnumAdapters:
        case Op::EnumOutputs:
        case Op::GetDisplayModeList:
        case Op::GetAdapterDesc:
        case Op::D3D10CreateDeviceAndSwapChain:
        case Op::GetBuffer:
        case Op::CreateTexture2D:
        case Op::CreateRenderTargetView:
        case Op::CreateDepthStencilView:
        case Op::CreateDepthStencilState:
        case Op::CreateRasterizerState: return true;
        default: return false;
    }
}

std::string toUtf8(const wchar_t* text) {
    std::string out;
    if (text == nullptr) {
        return out;
    }
    for (; *text != 0; ++text) {
        auto c = static_cast<uint32_t>(*text);
        // Each wchar_t is taken as a whole code point, so surrogates are replaced one by one and
        // not joined into pairs.
        if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
            c = 0xFFFD;  // not a Unicode scalar value
        }
        if (c < 0x80) {
            // The lead byte holds the high bits and each following byte six more: U+00E9 becomes
            // C3 A9, and U+20AC, in the next branch, E2 82 AC.
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// Goes through the terminated form, so text after an embedded null is dropped.
std::string toUtf8(const std::wstring& text) { return toUtf8(text.c_str()); }

// With no host installed nothing is recorded and no fault is injected, so callers carry on to
// their own checks for a host.
HRESULT intercept(const Call& call) { return installed != nullptr ? installed->intercept(call) : S_OK; }

}  // namespace velmar::host

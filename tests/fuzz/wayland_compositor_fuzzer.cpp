// Hostile compositors for the Wayland host: the tests' fake compositor on a
// socket pair, driven by the input to send events valid and invalid (configures
// of any size and state, keys and keymaps that are not what they say, pointer
// events, outputs and globals coming and going, events for unknown objects, raw
// bytes, protocol errors), with the host presenting, showing, hiding and making
// windows between them, and reading one step's events or several at once.
// Every run must end with the host released: no crash, no leak, no hang.
#include <linux/input-event-codes.h>
#include <sys/mman.h>
#include <unistd.h>
#include <xkbcommon/xkbcommon.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "host/wayland/wayland_host.h"
#include "support/fake_compositor.h"

namespace {

using velmar::host::EventSink;
using velmar::host::Frame;
using velmar::host::KeyEvent;
using velmar::host::WindowId;
using velmar::host::WindowRequest;
using velmar::host::wayland::WaylandHost;
using velmar::test::FakeCompositor;

unsigned long long runs = 0, messagesSent = 0;

void report() {
    std::fprintf(stderr, "fuzz: %llu compositor event streams, %llu messages in all\n", runs, messagesSent);
}

// What the compositor sends in one run at the most: well within a socket's buffer.
constexpr size_t mostBytes = 96 * 1024;
// The windows' size: small, so that a run spends its time on events rather than
// on filling frames (the host takes every size alike).
constexpr int width = 64, height = 48;

// The input, read from the front; past its end every read is 0.
struct Input {
    const uint8_t* at;
    const uint8_t* end;
    bool empty() const { return at >= end; }
    uint8_t byte() { return at < end ? *at++ : 0; }
    bool bit() { return (byte() & 1) != 0; }
    uint32_t word() {
        uint32_t w = 0;
        for (int i = 0; i < 4; ++i) {
            w = w << 8 | byte();
        }
        return w;
    }
    // A size: the edges a compositor might send more often than any other.
    int32_t size() {
        static const int32_t sizes[] = {0, 1, 47, 48, 64, 65, 200, 8193, 100000, -1, INT32_MIN, INT32_MAX};
        const uint8_t pick = byte();
        return pick < sizeof sizes / sizeof *sizes ? sizes[pick] : static_cast<int32_t>(word());
    }
    std::vector<uint32_t> words(size_t most) {
        std::vector<uint32_t> out(byte() % (most + 1));
        for (uint32_t& w : out) {
            w = word();
        }
        return out;
    }
    std::string text(size_t most) {
        std::string out(byte() % (most + 1), '\0');
        for (char& c : out) {
            c = static_cast<char>(byte());
        }
        return out;
    }
};

struct CountingSink : EventSink {
    void keyDown(const KeyEvent&) override {}
    void keyUp(const KeyEvent&) override {}
    void closeRequested(WindowId) override {}
    void windowDestroyed(WindowId) override {}
    void terminationRequested() override {}
};

// A keymap a compositor would send, made once.
const std::string& realKeymap() {
    static const std::string text = [] {
        std::string out;
        xkb_context* context = xkb_context_new(XKB_CONTEXT_NO_ENVIRONMENT_NAMES);
        xkb_rule_names names{"evdev", "pc105", "us", "", ""};
        xkb_keymap* map =
            context != nullptr ? xkb_keymap_new_from_names(context, &names, XKB_KEYMAP_COMPILE_NO_FLAGS) : nullptr;
        if (char* s = map != nullptr ? xkb_keymap_get_as_string(map, XKB_KEYMAP_FORMAT_TEXT_V1) : nullptr) {
            out = s;
            std::free(s);
        }
        xkb_keymap_unref(map);
        xkb_context_unref(context);
        return out;
    }();
    return text;
}

class Run {
public:
    Run(Input& input, FakeCompositor& compositor, WaylandHost& host, volatile std::sig_atomic_t& stop)
        : in(input), fake(compositor), host(host), stop(stop) {}

    void open(const std::string& title) {
        WindowRequest request;
        request.title = title;
        request.className = "Velmar";
        request.width = width;
        request.height = height;
        WindowId id = 0;
        if (host.createWindow(request, id)) {
            windows.push_back(id);
            host.showWindow(id, true);
        }
    }

    // One step's events, then a pump; or, at the top bytes, the events of
    // several steps one after another and one pump after them all, so that the
    // host reads them at once (an event queued behind another's effects).
    void step() {
        const uint8_t first = in.byte();
        if (first >= batchFrom) {
            for (int n = first - batchFrom + 2; n > 0 && !in.empty(); --n) {
                sendStep(in.byte() % 22);
            }
        } else {
            sendStep(first % 22);
        }
        host.pumpEvents(sink);
    }

    void finish() {
        for (int i = 0; i < 3; ++i) {
            host.pumpEvents(sink);
        }
        for (WindowId id : windows) {
            host.destroyWindow(id);
        }
    }

private:
    static constexpr uint8_t batchFrom = 242;

    void sendStep(uint8_t op) {
        const uint32_t keyboard = fake.latest("wl_keyboard"), pointer = fake.latest("wl_pointer");
        const uint32_t output = fake.latest("wl_output"), toplevel = fake.latest("xdg_toplevel");
        auto send = [&](uint32_t object, uint16_t opcode, const std::vector<uint32_t>& words, int fd = -1) {
            fake.sendEvent(object, opcode, words, fd);
            ++messagesSent;
        };
        switch (op) {
            case 0: {  // a toplevel's configure: any size, any states
                std::vector<uint32_t> event{static_cast<uint32_t>(in.size()), static_cast<uint32_t>(in.size())};
                std::vector<uint32_t> states(in.byte() % 6);
                for (uint32_t& s : states) {
                    s = in.byte() % 12;
                }
                FakeCompositor::putArray(event, states);
                send(toplevel, 0, event);
                if (!in.bit()) {
                    send(fake.latest("xdg_surface"), 0, {in.word()});
                }
                break;
            }
            case 1: fake.setAnswerFrames(in.bit()); break;
            case 2: {  // the keyboard's focus, to one of the windows or elsewhere
                std::vector<uint32_t> event{in.word(), surface()};
                FakeCompositor::putArray(event, in.words(4));
                send(keyboard, 1, event);
                break;
            }
            case 3: {
                const uint32_t code = in.bit() ? in.byte() : in.word();
                send(keyboard, 3, {in.word(), in.word(), code, in.byte() % 3u});
                break;
            }
            case 4: send(keyboard, 2, {in.word(), surface()}); break;
            case 5: send(keyboard, 4, {in.word(), in.word(), in.word(), in.word(), in.word()}); break;
            case 6: send(keyboard, 5, {static_cast<uint32_t>(in.size()), static_cast<uint32_t>(in.size())}); break;
            case 7: keymap(keyboard); break;
            case 8: {  // the pointer: enter, leave, motion, button, in that order of opcodes
                const uint8_t which = in.byte() % 4;
                if (which == 0) {
                    send(pointer, 0, {in.word(), surface(), in.word(), in.word()});
                } else if (which == 1) {
                    send(pointer, 1, {in.word(), surface()});
                } else if (which == 2) {
                    send(pointer, 2, {in.word(), in.word(), in.word()});
                } else {
                    send(pointer, 3, {in.word(), in.word(), in.bit() ? uint32_t{BTN_LEFT} : in.word(), in.byte() % 3u});
                }
                break;
            }
            case 9: {  // an output's geometry, mode, scale and done
                std::vector<uint32_t> geometry{in.word(), in.word(), in.word(), in.word(), in.word()};
                FakeCompositor::putString(geometry, in.text(8));
                FakeCompositor::putString(geometry, "M");
                geometry.push_back(in.byte() % 10);
                send(output, 0, geometry);
                send(output, 1,
                     {in.byte() % 4u, static_cast<uint32_t>(in.size()), static_cast<uint32_t>(in.size()),
                      in.byte() % 8 == 0 ? in.word() : 1000000});
                send(output, 3, {static_cast<uint32_t>(in.size())});
                send(output, 2, {});
                break;
            }
            case 10: {  // globals come and go
                static const char* const interfaces[] = {"wl_output",   "wl_seat",           "wl_compositor", "wl_shm",
                                                         "xdg_wm_base", "xdg_activation_v1", "unknown"};
                const uint32_t registry = fake.latest("wl_registry");
                if (in.bit()) {
                    std::vector<uint32_t> event{in.byte()};
                    FakeCompositor::putString(event, interfaces[in.byte() % 7]);
                    event.push_back(in.byte() % 8);
                    send(registry, 0, event);
                } else {
                    send(registry, 1, {in.byte() % 10u});
                }
                break;
            }
            case 11: send(in.bit() ? fake.latest("wl_buffer") : in.byte(), 0, {}); break;  // a buffer released
            case 12: send(fake.latest("xdg_wm_base"), 0, {in.word()}); break;              // ping
            case 13: send(toplevel, 1, {}); break;                                         // close
            case 14: send(in.byte(), static_cast<uint16_t>(in.byte() % 8), in.words(6)); break;
            case 15: {
                const std::string bytes = in.text(40);
                fake.sendBytes(std::vector<uint8_t>(bytes.begin(), bytes.end()));
                ++messagesSent;
                break;
            }
            case 16: send(fake.latest("zxdg_toplevel_decoration_v1"), 0, {in.word()}); break;
            case 17: send(fake.latest("wl_surface"), in.byte() % 2u, {in.bit() ? output : in.byte()}); break;
            case 18: present(); break;
            case 19: windowAction(); break;
            case 20: send(1, 1, {in.byte()}); break;  // delete_id
            default: {
                // A configure the host must ack, then a frame: the ordinary path.
                fake.configureAll(in.size(), in.size(), {in.byte() % 10u});
                present();
                break;
            }
        }
    }

    uint32_t surface() {
        const uint8_t pick = in.byte() % 4;
        return pick == 0 ? fake.surfaceOf("Velmar") : pick == 1 ? fake.surfaceOf("Second") : pick == 2 ? 0 : in.byte();
    }

    void keymap(uint32_t keyboard) {
        const std::string& real = realKeymap();
        std::string text;
        const uint8_t kind = in.byte() % 3;
        if (kind == 0) {
            text = real;
        } else if (kind == 1) {
            text = real.substr(0, in.word() % (real.size() + 1));
        } else {
            text = in.text(200);
        }
        if (in.byte() % 4 == 0) {
            text.resize((text.size() / 4096 + 1) * 4096, ' ');  // its pages filled, no NUL in them
        }
        const size_t fileSize = in.bit() ? text.size() + 1 : in.bit() ? text.size() : in.word() % (text.size() + 2);
        uint32_t said = static_cast<uint32_t>(fileSize);
        if (in.bit()) {
            said = in.bit() ? in.word() : said + (in.byte() % 2 == 0 ? 4096u : 1u);
        }
        const int fd = memfd_create("keymap", MFD_CLOEXEC);
        if (fd < 0) {
            return;
        }
        if (ftruncate(fd, static_cast<off_t>(fileSize)) == 0 && fileSize > 0) {
            (void)!pwrite(fd, text.data(), std::min(text.size(), fileSize), 0);
        }
        fake.sendEvent(keyboard, 0, {in.bit() ? 1u : in.word(), said}, fd);
        ++messagesSent;
        close(fd);
    }

    void present() {
        if (windows.empty()) {
            return;
        }
        Frame frame;
        frame.width = in.bit() ? width : in.byte();
        frame.height = in.bit() ? height : in.byte();
        frame.uniform = in.bit();
        frame.uniformRgba = in.word();
        std::vector<uint8_t> pixels;
        if (!frame.uniform) {
            frame.pitch = frame.width * 4;
            pixels.assign(size_t{frame.pitch} * frame.height, in.byte());
            frame.pixels = pixels.data();
        }
        host.present(windows[in.byte() % windows.size()], frame, in.byte() % 8 == 0 ? 1 : 0);
    }

    void windowAction() {
        const uint8_t what = in.byte() % 8;
        const WindowId id = windows.empty() ? 0 : windows[in.byte() % windows.size()];
        switch (what) {
            case 0: host.showWindow(id, in.bit()); break;
            case 1: host.setWindowFullscreen(id, in.bit()); break;
            case 2:
                if (windows.size() < 3) {
                    open("Second");
                }
                break;
            case 3:
                if (!windows.empty()) {
                    host.destroyWindow(id);
                    windows.erase(std::remove(windows.begin(), windows.end(), id), windows.end());
                }
                break;
            case 4: (void)host.displays(); break;
            case 5: host.setCursorVisible(in.bit()); break;
            case 6:
                if (!boxShown) {
                    // The box, which the compositor dismisses at its first frame
                    // (or, where it may not, a termination signal ends at once).
                    boxShown = true;
                    fake.setAnswerFrames(true);
                    stop = in.byte() % 4 == 0 ? 1 : 0;
                    // A box the compositor left up is ended as a person would end it.
                    std::mutex lock;
                    std::condition_variable returned;
                    bool done = false;
                    std::thread person([&] {
                        std::unique_lock<std::mutex> hold(lock);
                        if (!returned.wait_for(hold, std::chrono::seconds(1), [&] { return done; })) {
                            stop = 1;
                        }
                    });
                    host.messageBox(id, "Error", in.text(30));
                    {
                        std::lock_guard<std::mutex> hold(lock);
                        done = true;
                    }
                    returned.notify_all();
                    person.join();
                }
                break;
            default: (void)host.adapter(); break;
        }
    }

    Input& in;
    FakeCompositor& fake;
    WaylandHost& host;
    volatile std::sig_atomic_t& stop;
    CountingSink sink;
    std::vector<WindowId> windows;
    bool boxShown = false;
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    std::atexit(report);
    realKeymap();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Input in{data, data + size};
    FakeCompositor::Options options;
    options.seat = in.byte() % 8 != 0;
    options.activation = in.bit();
    options.decorations = in.bit();
    options.answerFrames = in.byte() % 4 != 0;
    options.dismissTitled = "Error";
    options.dismissByKey = in.bit();
    options.configureWidth = in.size();
    options.configureHeight = in.size();
    for (uint8_t n = in.byte() % 3; n > 0; --n) {
        options.configureStates.push_back(in.byte() % 10);
    }
    // A fast output: the waits for its refreshes stay short.
    options.refreshMhz = in.byte() % 8 == 0 ? static_cast<int32_t>(in.word()) : 1000000;
    if (in.byte() % 8 == 0) {
        setenv("XDG_ACTIVATION_TOKEN", in.text(16).c_str(), 1);
    }
    ++runs;
    FakeCompositor compositor(options);
    volatile std::sig_atomic_t stop = 0;
    WaylandHost host(stop);
    if (!host.startOn(compositor.clientEnd())) {
        return 0;
    }
    Run run(in, compositor, host, stop);
    run.open("Velmar");
    while (!in.empty() && compositor.bytesSent() < mostBytes) {
        run.step();
    }
    run.finish();
    return 0;
}

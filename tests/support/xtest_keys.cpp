// Presses and releases one key COUNT times through XTest, as fast as the server
// takes them, then waits until the server has handled every one. The keyboard
// focus decides who receives them. Usage: xtest_keys COUNT [KEYSYM] (default "a").
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    long count = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 0;
    const char* name = argc > 2 ? argv[2] : "a";
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr || count <= 0) {
        std::fprintf(stderr, "usage: xtest_keys COUNT [KEYSYM], with DISPLAY set\n");
        return 2;
    }
    int event = 0, error = 0, major = 0, minor = 0;
    KeyCode key = XKeysymToKeycode(display, XStringToKeysym(name));
    if (!XTestQueryExtension(display, &event, &error, &major, &minor) || key == 0) {
        std::fprintf(stderr, "xtest_keys: no XTest, or no key for \"%s\"\n", name);
        return 1;
    }
    for (long i = 0; i < count; ++i) {
        XTestFakeKeyEvent(display, key, True, CurrentTime);
        XTestFakeKeyEvent(display, key, False, CurrentTime);
        if (i % 512 == 511) {
            XFlush(display);
        }
    }
    XSync(display, False);
    XCloseDisplay(display);
    return 0;
}

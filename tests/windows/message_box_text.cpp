// A Windows console tool for the Wine checks: prints, as UTF-8, the caption of
// every shown message box (dialog-class top-level window) and the class and text
// of each of its controls, so a test reads a box through the window system
// rather than from pixels. Exit status 1 when no box is shown.
#include <windows.h>

#include <cstdio>

namespace {

void print(const wchar_t* text) {
    char utf8[1024];
    if (WideCharToMultiByte(CP_UTF8, 0, text, -1, utf8, sizeof(utf8), nullptr, nullptr) > 0) {
        std::fputs(utf8, stdout);
    }
}

BOOL CALLBACK printControl(HWND control, LPARAM) {
    wchar_t className[64] = {};
    wchar_t text[512] = {};
    GetClassNameW(control, className, 64);
    GetWindowTextW(control, text, 512);
    std::fputs("  ", stdout);
    print(className);
    std::fputs(": ", stdout);
    print(text);
    std::fputs("\n", stdout);
    return TRUE;
}

BOOL CALLBACK printBox(HWND window, LPARAM found) {
    wchar_t className[64] = {};
    wchar_t caption[512] = {};
    GetClassNameW(window, className, 64);
    if (!IsWindowVisible(window) || lstrcmpW(className, L"#32770") != 0) {
        return TRUE;
    }
    GetWindowTextW(window, caption, 512);
    print(caption);
    std::fputs("\n", stdout);
    EnumChildWindows(window, printControl, 0);
    *reinterpret_cast<bool*>(found) = true;
    return TRUE;
}

}  // namespace

int main() {
    bool found = false;
    EnumWindows(printBox, reinterpret_cast<LPARAM>(&found));
    return found ? 0 : 1;
}

// Window-system declarations under their Windows names: the types, constants and
// calls Velmar's own code uses, written for the Linux stand-in in platform/win32.
// Wide text is wchar_t, so L"..." literals work unchanged; hosts convert to UTF-8.
// Names that come in a narrow and a wide form follow UNICODE, as the platform's do.
// Not modelled: threads other than the caller's, message filters by hook, WM_CHAR
// translation, child windows, menus and painting.
#pragma once

#include <cstddef>
#include <cstdint>
#include <wchar.h>

#define WINAPI
#define CALLBACK
#define APIENTRY

#ifndef FALSE
#define FALSE 0
#endif
#ifndef TRUE
#define TRUE 1
#endif

// An int, not a bool: any non-zero value means true, so test against FALSE rather than comparing
// with TRUE.
typedef int BOOL;
typedef unsigned char BYTE;
typedef uint8_t UINT8;
typedef uint16_t WORD;
// Fixed at 32 bits, as are LONG and ULONG, because `long` has 64 bits on 64-bit Linux and would
// change the records' layout.
typedef uint32_t DWORD;
typedef int32_t LONG;
typedef uint32_t ULONG;
typedef int INT;
typedef unsigned int UINT;
typedef float FLOAT;
typedef uintptr_t UINT_PTR;
typedef intptr_t LONG_PTR;
typedef size_t SIZE_T;
// As wide as a pointer, like LPARAM and LRESULT, so that a message can carry an address.
typedef UINT_PTR WPARAM;
typedef LONG_PTR LPARAM;
typedef LONG_PTR LRESULT;
typedef WORD ATOM;
// Four bytes on Linux, so a length in characters and a size in bytes differ by a factor of 4.
typedef wchar_t WCHAR;
typedef WCHAR* LPWSTR;
typedef const WCHAR* LPCWSTR;
typedef char* LPSTR;
typedef char* PSTR;
typedef const char* LPCSTR;
typedef void* LPVOID;
typedef void* HANDLE;
typedef void* HGDIOBJ;

// Gives each handle its own struct type, so the compiler rejects an HICON where an HWND is due.
// HGDIOBJ is a plain void*: an HBRUSH converts to it silently, but the way back needs a cast.
#define DECLARE_HANDLE(name) \
    struct name##__ {        \
        int unused;          \
    };                       \
    typedef struct name##__* name
DECLARE_HANDLE(HWND);
DECLARE_HANDLE(HINSTANCE);
DECLARE_HANDLE(HICON);
DECLARE_HANDLE(HMENU);
DECLARE_HANDLE(HBRUSH);
#undef DECLARE_HANDLE
typedef HINSTANCE HMODULE;
typedef HICON HCURSOR;

typedef LRESULT(CALLBACK* WNDPROC)(HWND, UINT, WPARAM, LPARAM);

struct POINT {
    LONG x;
    LONG y;
};
typedef POINT POINTL;

// `hwnd` is null for a message posted to no window, such as WM_QUIT, whose wParam holds the exit
// code.
struct MSG {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    DWORD time;
    POINT pt;
};

// cbSize must be set to sizeof(WNDCLASSEXW) before registering, since a wrong size is refused.
struct WNDCLASSEXW {
    UINT cbSize;
    UINT style;
    WNDPROC lpfnWndProc;
    int cbClsExtra;
    int cbWndExtra;
    HINSTANCE hInstance;
    HICON hIcon;
    HCURSOR hCursor;
    HBRUSH hbrBackground;
    LPCWSTR lpszMenuName;
    LPCWSTR lpszClassName;
    HICON hIconSm;
};

// The arguments of CreateWindowExW in reverse order, so height comes before width and y before x.
// lpCreateParams is that call's `param`, the usual way to hand an object to the window procedure.
struct CREATESTRUCTW {
    LPVOID lpCreateParams;
    HINSTANCE hInstance;
    HMENU hMenu;
    HWND hwndParent;
    int cy;
    int cx;
    int y;
    int x;
    LONG style;
    LPCWSTR lpszName;
    LPCWSTR lpszClass;
    DWORD dwExStyle;
};

#define CCHDEVICENAME 32
#define CCHFORMNAME 32
// dmFields tells which members count: width, height and depth together are 0x80000 | 0x100000 |
// 0x40000 = 0x1C0000. Set dmSize with sizeof, as the two names alone take 256 bytes with a
// four-byte WCHAR.
struct DEVMODEW {
    WCHAR dmDeviceName[CCHDEVICENAME];
    WORD dmSpecVersion;
    WORD dmDriverVersion;
    WORD dmSize;
    WORD dmDriverExtra;
    DWORD dmFields;
    POINTL dmPosition;
    DWORD dmDisplayOrientation;
    DWORD dmDisplayFixedOutput;
    short dmColor;
    short dmDuplex;
    short dmYResolution;
    short dmTTOption;
    short dmCollate;
    WCHAR dmFormName[CCHFORMNAME];
    WORD dmLogPixels;
    DWORD dmBitsPerPel;
    DWORD dmPelsWidth;
    DWORD dmPelsHeight;
    DWORD dmDisplayFlags;
    DWORD dmDisplayFrequency;
};

// Packs a 16-bit number into a pointer that must never be dereferenced; the WORD cast drops higher
// bits, so 0x10005 becomes 5.
#define MAKEINTRESOURCEA(i) (reinterpret_cast<LPSTR>(static_cast<UINT_PTR>(static_cast<WORD>(i))))
#define MAKEINTRESOURCEW(i) (reinterpret_cast<LPWSTR>(static_cast<UINT_PTR>(static_cast<WORD>(i))))
#ifdef UNICODE
#define MAKEINTRESOURCE MAKEINTRESOURCEW
#else
#define MAKEINTRESOURCE MAKEINTRESOURCEA
#endif
// True when nothing is set above the low 16 bits, as for 32512. A null pointer also passes, so
// check for null first where it matters.
#define IS_INTRESOURCE(p) ((reinterpret_cast<UINT_PTR>(p) >> 16) == 0)

// Messages.
#define WM_NULL 0x0000
#define WM_CREATE 0x0001
#define WM_DESTROY 0x0002
#define WM_MOVE 0x0003
#define WM_SIZE 0x0005
#define WM_ACTIVATE 0x0006
#define WM_SETFOCUS 0x0007
#define WM_KILLFOCUS 0x0008
#define WM_CLOSE 0x0010
// Ends the message loop; it reaches no window procedure, so the loop itself must look for it.
#define WM_QUIT 0x0012
#define WM_SHOWWINDOW 0x0018
// Comes before WM_CREATE, as WM_NCDESTROY comes after WM_DESTROY, making these two the outer
// bounds for per-window data.
#define WM_NCCREATE 0x0081
#define WM_NCDESTROY 0x0082
#define WM_KEYDOWN 0x0100
#define WM_KEYUP 0x0101
#define WM_CHAR 0x0102
// Sent in place of WM_KEYDOWN while Alt is held, and for F10.
#define WM_SYSKEYDOWN 0x0104
#define WM_SYSKEYUP 0x0105
#define WM_SYSCOMMAND 0x0112
#define WM_USER 0x0400
#define SC_CLOSE 0xF060

// Window and class styles.
#define WS_OVERLAPPED 0x00000000L
// Fits a DWORD, but in CREATESTRUCTW's signed LONG `style` it makes the value negative.
#define WS_POPUP 0x80000000L
#define WS_VISIBLE 0x10000000L
#define WS_CLIPSIBLINGS 0x04000000L
#define WS_CLIPCHILDREN 0x02000000L
// Two bits, one of them WS_BORDER, so test it with (style & WS_CAPTION) == WS_CAPTION; a plain
// non-zero test also accepts a bare border.
#define WS_CAPTION 0x00C00000L
#define WS_BORDER 0x00800000L
#define WS_EX_APPWINDOW 0x00040000L
#define CS_VREDRAW 0x0001
#define CS_HREDRAW 0x0002
#define CS_OWNDC 0x0020
#define CW_USEDEFAULT (static_cast<int>(0x80000000))

// Metrics, showing, peeking, boxes, display settings, stock objects.
#define SM_CXSCREEN 0
#define SM_CYSCREEN 1
#define SW_HIDE 0
#define SW_SHOWNORMAL 1
#define SW_SHOW 5
#define SW_SHOWDEFAULT 10
#define PM_NOREMOVE 0x0000
#define PM_REMOVE 0x0001
#define MB_OK 0x00000000L
#define IDOK 1
#define CDS_FULLSCREEN 0x00000004
#define DM_BITSPERPEL 0x00040000L
#define DM_PELSWIDTH 0x00080000L
#define DM_PELSHEIGHT 0x00100000L
#define DM_DISPLAYFREQUENCY 0x00400000L
// Success is 0 and the failures are negative, so the result must not be tested as a truth value.
#define DISP_CHANGE_SUCCESSFUL 0
#define DISP_CHANGE_FAILED (-1)
#define DISP_CHANGE_BADMODE (-2)
#define WHITE_BRUSH 0
#define BLACK_BRUSH 4
// The stock icon and cursor names are narrow without UNICODE, and so do not fit
// LoadIconW and LoadCursorW.
#define IDI_APPLICATION MAKEINTRESOURCE(32512)
#define IDI_WINLOGO MAKEINTRESOURCE(32517)
// The same number as IDI_APPLICATION; the call it is passed to decides whether it names an icon or
// a cursor.
#define IDC_ARROW MAKEINTRESOURCE(32512)

// Virtual-key codes the stand-in's keyboard maps to; letters and digits are
// their upper-case ASCII codes.
#define VK_BACK 0x08
#define VK_TAB 0x09
#define VK_CLEAR 0x0C
#define VK_RETURN 0x0D
#define VK_SHIFT 0x10
#define VK_CONTROL 0x11
#define VK_MENU 0x12
#define VK_PAUSE 0x13
#define VK_CAPITAL 0x14
#define VK_ESCAPE 0x1B
#define VK_SPACE 0x20
#define VK_PRIOR 0x21
#define VK_NEXT 0x22
#define VK_END 0x23
#define VK_HOME 0x24
#define VK_LEFT 0x25
#define VK_UP 0x26
#define VK_RIGHT 0x27
#define VK_DOWN 0x28
#define VK_SNAPSHOT 0x2C
#define VK_INSERT 0x2D
#define VK_DELETE 0x2E
#define VK_LWIN 0x5B
#define VK_RWIN 0x5C
#define VK_APPS 0x5D
// The keypad digits follow in order: 7 is 0x60 + 7 = 0x67, and 9 ends just below VK_MULTIPLY.
#define VK_NUMPAD0 0x60
#define VK_MULTIPLY 0x6A
#define VK_ADD 0x6B
#define VK_SEPARATOR 0x6C
#define VK_SUBTRACT 0x6D
#define VK_DECIMAL 0x6E
#define VK_DIVIDE 0x6F
// Function keys are consecutive, Fn being VK_F1 + n - 1: F10 is 0x70 + 9 = 0x79 and F24 is 0x70 +
// 23 = 0x87.
#define VK_F1 0x70
#define VK_F4 0x73
#define VK_F10 0x79
#define VK_F12 0x7B
#define VK_F24 0x87
#define VK_NUMLOCK 0x90
#define VK_SCROLL 0x91
#define VK_LSHIFT 0xA0
#define VK_RSHIFT 0xA1
#define VK_LCONTROL 0xA2
#define VK_RCONTROL 0xA3
#define VK_LMENU 0xA4
#define VK_RMENU 0xA5
#define VK_OEM_1 0xBA
#define VK_OEM_PLUS 0xBB
#define VK_OEM_COMMA 0xBC
#define VK_OEM_MINUS 0xBD
#define VK_OEM_PERIOD 0xBE
#define VK_OEM_2 0xBF
#define VK_OEM_3 0xC0
#define VK_OEM_4 0xDB
#define VK_OEM_5 0xDC
#define VK_OEM_6 0xDD
#define VK_OEM_7 0xDE
#define VK_OEM_102 0xE2

// Calls. Bad arguments (unknown handles, null records, wrong sizes) give the
// Windows failure result: 0, FALSE or null.
HMODULE WINAPI GetModuleHandleW(LPCWSTR moduleName);
ATOM WINAPI RegisterClassExW(const WNDCLASSEXW* wc);
BOOL WINAPI UnregisterClassW(LPCWSTR className, HINSTANCE instance);
// The window procedure runs for WM_NCCREATE and WM_CREATE before this returns, so it must use the
// handle it is given, not the variable the result goes to.
HWND WINAPI CreateWindowExW(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, int x, int y, int width,
                            int height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID param);
BOOL WINAPI DestroyWindow(HWND window);
BOOL WINAPI IsWindow(HWND window);
BOOL WINAPI ShowWindow(HWND window, int command);
BOOL WINAPI SetForegroundWindow(HWND window);
HWND WINAPI GetForegroundWindow();
HWND WINAPI SetFocus(HWND window);
HWND WINAPI GetFocus();
// Moves a display counter and returns it; the cursor shows while the count is 0 or more, so hiding
// and showing calls must balance.
int WINAPI ShowCursor(BOOL show);
int WINAPI GetSystemMetrics(int index);
LONG WINAPI ChangeDisplaySettingsW(DEVMODEW* mode, DWORD flags);
// Returns at once, FALSE when no message waits; filters of 0 and 0 let every message through.
BOOL WINAPI PeekMessageW(MSG* msg, HWND window, UINT filterMin, UINT filterMax, UINT removeFlags);
BOOL WINAPI TranslateMessage(const MSG* msg);
LRESULT WINAPI DispatchMessageW(const MSG* msg);
// Queues the message and returns before it is handled, so pointers in it must outlive the caller's
// frame; SendMessageW instead returns the procedure's result.
BOOL WINAPI PostMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT WINAPI SendMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
void WINAPI PostQuitMessage(int exitCode);
// For what a window procedure does not handle itself; its answer to WM_CLOSE is to destroy the
// window.
LRESULT WINAPI DefWindowProcW(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
HICON WINAPI LoadIconW(HINSTANCE instance, LPCWSTR name);
HCURSOR WINAPI LoadCursorW(HINSTANCE instance, LPCWSTR name);
HGDIOBJ WINAPI GetStockObject(int object);
int WINAPI MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type);

// The GUI entry point, written by the program; platform/entry's main() calls it.
int WINAPI WinMain(HINSTANCE instance, HINSTANCE previousInstance, LPSTR commandLine, int showCommand);

#include "crt_bounded.h"

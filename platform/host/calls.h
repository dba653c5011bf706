// The one list of stand-in operations: it names the entries of the call record,
// the targets of fault injection and the lines of test output. Each call the
// program can make is recorded as a Call before it acts.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <variant>

#include <d3d10.h>

namespace velmar::host {

#define VELMAR_OPERATIONS(X)         \
    X(GetModuleHandleW)              \
    X(RegisterClassExW)              \
    X(UnregisterClassW)              \
    X(CreateWindowExW)               \
    X(DestroyWindow)                 \
    X(ShowWindow)                    \
    X(SetForegroundWindow)           \
    X(SetFocus)                      \
    X(ShowCursor)                    \
    X(GetSystemMetrics)              \
    X(ChangeDisplaySettingsW)        \
    X(PeekMessageW)                  \
    X(TranslateMessage)              \
    X(DispatchMessageW)              \
    X(PostMessageW)                  \
    X(SendMessageW)                  \
    X(PostQuitMessage)               \
    X(DefWindowProcW)                \
    X(LoadIconW)                     \
    X(LoadCursorW)                   \
    X(GetStockObject)                \
    X(MessageBoxW)                   \
    X(CreateDXGIFactory)             \
    X(EnumAdapters)                  \
    X(EnumOutputs)                   \
    X(GetDisplayModeList)            \
    X(GetAdapterDesc)                \
    X(D3D10CreateDeviceAndSwapChain) \
    X(GetBuffer)                     \
    X(Present)                       \
    X(SetFullscreenState)            \
    X(CreateTexture2D)               \
    X(CreateRenderTargetView)        \
    X(CreateDepthStencilView)        \
    X(CreateDepthStencilState)       \
    X(CreateRasterizerState)         \
    X(OMSetRenderTargets)            \
    X(OMSetDepthStencilState)        \
    X(RSSetState)                    \
    X(RSSetViewports)                \
    X(ClearRenderTargetView)         \
    X(ClearDepthStencilView)         \
    X(Release)

enum class Op : int {
#define VELMAR_OP_ENUM(name) name,
    VELMAR_OPERATIONS(VELMAR_OP_ENUM)
#undef VELMAR_OP_ENUM
        Count
};

const char* opName(Op op);

// True for the calls whose result the program must test: the creating and
// querying graphics calls. A fault injected into any other call still makes it
// fail the platform's way (FALSE, null, a failed HRESULT).
bool isCreatingOrQuerying(Op op);

struct WindowCreation {
    DWORD exStyle = 0;
    std::wstring className;
    std::wstring windowName;
    DWORD style = 0;
    int x = 0, y = 0, width = 0, height = 0;
    HWND parent = nullptr;
    HMENU menu = nullptr;
    HINSTANCE instance = nullptr;
    LPVOID param = nullptr;
};

struct MessageBoxCall {
    HWND owner = nullptr;
    std::wstring text;
    std::wstring caption;
    UINT type = 0;
};

// A class registration with its name copied, since the record points at caller memory.
struct ClassRegistration {
    WNDCLASSEXW wc{};
    std::wstring className;
};

using CallDetail =
    std::variant<std::monostate, ClassRegistration, WindowCreation, DEVMODEW, MessageBoxCall, DXGI_SWAP_CHAIN_DESC,
                 D3D10_TEXTURE2D_DESC, D3D10_RENDER_TARGET_VIEW_DESC, D3D10_DEPTH_STENCIL_VIEW_DESC,
                 D3D10_DEPTH_STENCIL_DESC, D3D10_RASTERIZER_DESC, D3D10_VIEWPORT>;

// `args` holds the call's scalar and handle arguments in declaration order
// (pointers as integers); `floats` the colour or depth of a clear; `detail` a copy
// of the record the call was given (absent when it was given none).
struct Call {
    Op op = Op::Count;
    std::array<uintptr_t, 4> args{};
    std::array<float, 4> floats{};
    CallDetail detail;
};

// A call with its scalar and handle arguments; the caller adds floats or detail.
inline Call makeCall(Op op, uintptr_t a = 0, uintptr_t b = 0, uintptr_t c = 0, uintptr_t d = 0) {
    Call call;
    call.op = op;
    call.args = {a, b, c, d};
    return call;
}

// A pointer argument as the record keeps it.
inline uintptr_t address(const void* p) { return reinterpret_cast<uintptr_t>(p); }

// Sees every stand-in call before it acts (a test's host, installed beside it).
// A failed result makes the call fail the platform's way.
class CallObserver {
public:
    virtual HRESULT intercept(const Call& call) = 0;

protected:
    ~CallObserver() = default;
};

// Hands `call` to the installed observer; S_OK when none is installed.
HRESULT intercept(const Call& call);
// The installed observer, null when none is (read inline: every call asks).
extern CallObserver* installedObserver;
// True while an observer is installed.
inline bool observed() { return installedObserver != nullptr; }
// Hands the call `make` builds to the installed observer; S_OK, and nothing
// built, when none is (the calls a frame makes cost no record then).
template <typename Make>
HRESULT interceptBuilt(const Make& make) {
    return observed() ? intercept(make()) : S_OK;
}

}  // namespace velmar::host

// The Windows builds' binding of the Direct3D 10, DXGI and D3DX 10 runtimes: the
// program's calls to their four entry points land here, and the first of them
// loads d3d10.dll, dxgi.dll and d3dx10_43.dll and looks up all four at once, so
// velmar.exe imports none of them and starts where one is missing. Then every call
// fails as the platform fails a call it cannot make: an HRESULT naming the missing
// module or entry point with null out-parameters, or a null matrix. Linked into
// velmar.exe only (cmake/windows_build.cmake); uses MinGW-w64's headers.
#include <windows.h>
#include <d3d10.h>
#include <d3dx10math.h>
#include <dxgi.h>

namespace {

using CreateFactoryCall = HRESULT(WINAPI*)(REFIID, void**);
using CreateDeviceCall = HRESULT(WINAPI*)(IDXGIAdapter*, D3D10_DRIVER_TYPE, HMODULE, UINT, UINT, DXGI_SWAP_CHAIN_DESC*,
                                          IDXGISwapChain**, ID3D10Device**);
using MatrixCall = D3DXMATRIX*(WINAPI*)(D3DXMATRIX*, FLOAT, FLOAT, FLOAT, FLOAT);

struct Runtime {
    HRESULT failure = S_OK;
    CreateFactoryCall createFactory = nullptr;
    CreateDeviceCall createDevice = nullptr;
    MatrixCall perspective = nullptr;
    MatrixCall ortho = nullptr;
};

constexpr const wchar_t* kModules[] = {L"d3d10.dll", L"dxgi.dll", L"d3dx10_43.dll"};

HRESULT lastFailure() {
    const DWORD error = GetLastError();
    return error == ERROR_SUCCESS ? E_FAIL : HRESULT_FROM_WIN32(error);
}

template <typename Call>
bool find(HMODULE module, const char* name, Call& call, HRESULT& failure) {
    const FARPROC address = GetProcAddress(module, name);
    if (address == nullptr) {
        failure = lastFailure();
        return false;
    }
    // By way of a pointer to a function without parameters, the cast that says an
    // entry point's type is known.
    call = reinterpret_cast<Call>(reinterpret_cast<void (*)()>(address));
    return true;
}

// All three modules and all four entry points, or none: on a failure the modules
// loaded so far are freed and only the failure is kept. The system's own box for
// a module that cannot be loaded is held back; the program shows its own.
Runtime bind() {
    Runtime runtime;
    HMODULE modules[3] = {};
    DWORD previousMode = 0;
    const bool modeSet = SetThreadErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX, &previousMode) != FALSE;
    for (int i = 0; i < 3 && runtime.failure == S_OK; ++i) {
        modules[i] = LoadLibraryW(kModules[i]);
        if (modules[i] == nullptr) {
            runtime.failure = lastFailure();
        }
    }
    if (modeSet) {
        SetThreadErrorMode(previousMode, nullptr);
    }
    if (runtime.failure == S_OK) {
        find(modules[0], "D3D10CreateDeviceAndSwapChain", runtime.createDevice, runtime.failure) &&
            find(modules[1], "CreateDXGIFactory", runtime.createFactory, runtime.failure) &&
            find(modules[2], "D3DXMatrixPerspectiveFovLH", runtime.perspective, runtime.failure) &&
            find(modules[2], "D3DXMatrixOrthoLH", runtime.ortho, runtime.failure);
    }
    if (runtime.failure != S_OK) {
        for (HMODULE module : modules) {
            if (module != nullptr) {
                FreeLibrary(module);
            }
        }
    }
    return runtime;
}

// Bound at the first call and kept for the process's life, as the loader keeps
// the modules it maps.
const Runtime& runtime() {
    static const Runtime bound = bind();
    return bound;
}

}  // namespace

extern "C" {

HRESULT WINAPI CreateDXGIFactory(REFIID riid, void** factory) {
    const Runtime& bound = runtime();
    if (bound.failure != S_OK) {
        if (factory != nullptr) {
            *factory = nullptr;
        }
        return bound.failure;
    }
    return bound.createFactory(riid, factory);
}

HRESULT WINAPI D3D10CreateDeviceAndSwapChain(IDXGIAdapter* adapter, D3D10_DRIVER_TYPE driverType, HMODULE software,
                                             UINT flags, UINT sdkVersion, DXGI_SWAP_CHAIN_DESC* swapChainDesc,
                                             IDXGISwapChain** swapChain, ID3D10Device** device) {
    const Runtime& bound = runtime();
    if (bound.failure != S_OK) {
        if (swapChain != nullptr) {
            *swapChain = nullptr;
        }
        if (device != nullptr) {
            *device = nullptr;
        }
        return bound.failure;
    }
    return bound.createDevice(adapter, driverType, software, flags, sdkVersion, swapChainDesc, swapChain, device);
}

D3DXMATRIX* WINAPI D3DXMatrixPerspectiveFovLH(D3DXMATRIX* out, FLOAT fovY, FLOAT aspect, FLOAT zNear, FLOAT zFar) {
    const Runtime& bound = runtime();
    return bound.failure != S_OK ? nullptr : bound.perspective(out, fovY, aspect, zNear, zFar);
}

D3DXMATRIX* WINAPI D3DXMatrixOrthoLH(D3DXMATRIX* out, FLOAT width, FLOAT height, FLOAT zNear, FLOAT zFar) {
    const Runtime& bound = runtime();
    return bound.failure != S_OK ? nullptr : bound.ortho(out, width, height, zNear, zFar);
}

}  // extern "C"

// Component-object basics shared by the DXGI and Direct3D 10 declarations:
// HRESULT and its codes, interface identifiers and IUnknown.
#pragma once

#include <cstdint>
#include <cstring>

#include <windows.h>

typedef int32_t HRESULT;

#define STDMETHODCALLTYPE
#define SUCCEEDED(hr) (static_cast<HRESULT>(hr) >= 0)
#define FAILED(hr) (static_cast<HRESULT>(hr) < 0)
#define MAKE_HRESULT_VALUE(v) (static_cast<HRESULT>(static_cast<uint32_t>(v)))

#define S_OK MAKE_HRESULT_VALUE(0x00000000u)
#define S_FALSE MAKE_HRESULT_VALUE(0x00000001u)
#define E_NOTIMPL MAKE_HRESULT_VALUE(0x80004001u)
#define E_NOINTERFACE MAKE_HRESULT_VALUE(0x80004002u)
#define E_POINTER MAKE_HRESULT_VALUE(0x80004003u)
#define E_FAIL MAKE_HRESULT_VALUE(0x80004005u)
#define E_OUTOFMEMORY MAKE_HRESULT_VALUE(0x8007000Eu)
#define E_INVALIDARG MAKE_HRESULT_VALUE(0x80070057u)

struct GUID {
    uint32_t Data1;
    uint16_t Data2;
    uint16_t Data3;
    uint8_t Data4[8];
};
typedef GUID IID;
typedef const IID& REFIID;

inline bool operator==(const GUID& a, const GUID& b) { return std::memcmp(&a, &b, sizeof(GUID)) == 0; }

struct LUID {
    DWORD LowPart;
    LONG HighPart;
};

extern const IID IID_IUnknown;

// Every object starts with one reference; Release returns the new count and
// destroys the object at zero.
struct IUnknown {
    virtual HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) = 0;
    virtual ULONG STDMETHODCALLTYPE AddRef() = 0;
    virtual ULONG STDMETHODCALLTYPE Release() = 0;

protected:
    ~IUnknown() = default;
};

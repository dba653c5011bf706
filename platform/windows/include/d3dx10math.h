// The part of the D3DX 10 math library the program uses, for the Windows builds
// only: MinGW-w64 ships d3dx10_43.dll's import library but no D3DX 10 header.
// The matrix is the Direct3D matrix from MinGW-w64's own headers; the two
// projections are the DLL's exports, the identity is inline as the library has it.
#pragma once

#include <windows.h>
#include <d3d9types.h>

struct D3DXMATRIX : D3DMATRIX {};

extern "C" {
D3DXMATRIX* WINAPI D3DXMatrixPerspectiveFovLH(D3DXMATRIX* out, FLOAT fovY, FLOAT aspect, FLOAT zNear, FLOAT zFar);
D3DXMATRIX* WINAPI D3DXMatrixOrthoLH(D3DXMATRIX* out, FLOAT width, FLOAT height, FLOAT zNear, FLOAT zFar);
}

// Null gives null and writes nothing.
inline D3DXMATRIX* D3DXMatrixIdentity(D3DXMATRIX* out) {
    if (out == nullptr) {
        return nullptr;
    }
    *out = D3DXMATRIX{};
    out->_11 = 1.0f;
    out->_22 = 1.0f;
    out->_33 = 1.0f;
    out->_44 = 1.0f;
    return out;
}

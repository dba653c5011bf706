// The D3DX 10 matrix type and the three transforms the program uses, by their
// documented left-handed formulas. Implemented in platform/d3dx10.
#pragma once

#include <windows.h>

// The named fields share storage with m; anonymous members are a common extension.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpedantic"
struct D3DXMATRIX {
    union {
        struct {
            FLOAT _11, _12, _13, _14;
            FLOAT _21, _22, _23, _24;
            FLOAT _31, _32, _33, _34;
            FLOAT _41, _42, _43, _44;
        };
        FLOAT m[4][4];
    };
};
#pragma GCC diagnostic pop

inline D3DXMATRIX* D3DXMatrixIdentity(D3DXMATRIX* out) {
    for (int row = 0; row < 4; ++row) {
        for (int column = 0; column < 4; ++column) {
            out->m[row][column] = row == column ? 1.0f : 0.0f;
        }
    }
    return out;
}

D3DXMATRIX* WINAPI D3DXMatrixPerspectiveFovLH(D3DXMATRIX* out, FLOAT fovY, FLOAT aspect, FLOAT zNear, FLOAT zFar);
D3DXMATRIX* WINAPI D3DXMatrixOrthoLH(D3DXMATRIX* out, FLOAT width, FLOAT height, FLOAT zNear, FLOAT zFar);

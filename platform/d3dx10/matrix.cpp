// The left-handed perspective and orthographic projections, by their documented formulas.
#include <cmath>

#include <d3dx10math.h>

// Both projections here zero the target and then set just the cells that differ from zero, laid
// out for row vectors; a null target gives null back.
D3DXMATRIX* WINAPI D3DXMatrixPerspectiveFovLH(D3DXMATRIX* out, FLOAT fovY, FLOAT aspect, FLOAT zNear, FLOAT zFar) {
    if (out == nullptr) {
        return nullptr;
    }
    const float yScale = 1.0f / std::tan(fovY / 2.0f);
    const float xScale = yScale / aspect;
    *out = D3DXMATRIX{};
    out->_11 = xScale;
    out->_22 = yScale;
    out->_33 = zFar / (zFar - zNear);
    out->_34 = 1.0f;
    // With zNear 1 and zFar 101, _33 is 1.01 and _43 is -1.01, so after the divide by w depth 1
    // maps to 0 and depth 101 to 1.
    out->_43 = -zNear * zFar / (zFar - zNear);
    return out;
}

D3DXMATRIX* WINAPI D3DXMatrixOrthoLH(D3DXMATRIX* out, FLOAT width, FLOAT height, FLOAT zNear, FLOAT zFar) {
    if (out == nullptr) {
        return nullptr;
    }
    *out = D3DXMATRIX{};
    out->_11 = 2.0f / width;
    out->_22 = 2.0f / height;
    out->_33 = 1.0f / (zFar - zNear);
    out->_43 = zNear / (zNear - zFar);
    out->_44 = 1.0f;
    return out;
}

// The left-handed perspective and orthographic projections, by their documented formulas.
#include <d3dx10math.h>

namespace {

// The tangent from the sine and cosine series, in double, after taking whole
// turns of pi off the angle: float's precision with room to spare, and no maths
// library mapped at start for one call. No angle beyond 2^31 turns has a
// meaningful float tangent; such an angle, infinite or not a number, gives NaN.
double tangent(double x) {
    constexpr double pi = 3.14159265358979323846;
    const double turns = x / pi;
    if (!(turns > -2147483648.0 && turns < 2147483648.0)) {
        return __builtin_nan("");
    }
    const auto whole = static_cast<long long>(turns < 0 ? turns - 0.5 : turns + 0.5);
    const double r = x - static_cast<double>(whole) * pi;  // within [-pi/2, pi/2]
    const double r2 = r * r;
    double term = r, sine = r, cosine = 1.0, even = 1.0;
    for (int n = 1; n <= 13; ++n) {
        even *= -r2 / ((2.0 * n - 1.0) * (2.0 * n));
        cosine += even;
        term *= -r2 / ((2.0 * n) * (2.0 * n + 1.0));
        sine += term;
    }
    return sine / cosine;
}

}  // namespace

D3DXMATRIX* WINAPI D3DXMatrixPerspectiveFovLH(D3DXMATRIX* out, FLOAT fovY, FLOAT aspect, FLOAT zNear, FLOAT zFar) {
    if (out == nullptr) {
        return nullptr;
    }
    const float yScale = static_cast<float>(1.0 / tangent(fovY / 2.0));
    const float xScale = yScale / aspect;
    *out = D3DXMATRIX{};
    out->_11 = xScale;
    out->_22 = yScale;
    out->_33 = zFar / (zFar - zNear);
    out->_34 = 1.0f;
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

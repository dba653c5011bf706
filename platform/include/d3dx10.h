// The D3DX 10 utility library, as far as the program uses it: its matrices.
#pragma once

#include <d3d10.h>
#include <d3dx10math.h>

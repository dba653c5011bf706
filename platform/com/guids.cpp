// Interface identifiers. The values are the stand-in's own; only identity matters.
#include <d3d10.h>

// Defines each interface identifier from a shared pattern in which only the first field varies, as
// a base plus n: 18 gives 0x7e1a0012. Each n must therefore be used once, or two interfaces would
// compare equal.
#define VELMAR_IID(name, n) \
    const IID name = {0x7e1a0000u + (n), 0x5e1d, 0x4a10, {0x9c, 0x31, 0x56, 0x65, 0x6c, 0x6d, 0x61, 0x72}}

VELMAR_IID(IID_IUnknown, 0);
VELMAR_IID(IID_IDXGIObject, 1);
VELMAR_IID(IID_IDXGIFactory, 2);
VELMAR_IID(IID_IDXGIAdapter, 3);
VELMAR_IID(IID_IDXGIOutput, 4);
VELMAR_IID(IID_IDXGISwapChain, 5);
VELMAR_IID(IID_ID3D10DeviceChild, 10);
VELMAR_IID(IID_ID3D10Resource, 11);
VELMAR_IID(IID_ID3D10Texture2D, 12);
VELMAR_IID(IID_ID3D10View, 13);
VELMAR_IID(IID_ID3D10RenderTargetView, 14);
VELMAR_IID(IID_ID3D10DepthStencilView, 15);
VELMAR_IID(IID_ID3D10DepthStencilState, 16);
VELMAR_IID(IID_ID3D10RasterizerState, 17);
VELMAR_IID(IID_ID3D10Device, 18);

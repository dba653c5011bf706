// Operation names, for the call record's readers.
#include "host/calls.h"

namespace velmar::host {

// Turns operations into text and sorts out those whose result the program must test; the names are
// generated from the VELMAR_OPERATIONS list, so they cannot drift from the enum.
const char* opName(Op op) {
    switch (op) {
#define VELMAR_OP_NAME(name) \
    case Op::name: return #name;
        VELMAR_OPERATIONS(VELMAR_OP_NAME)
#undef VELMAR_OP_NAME
        case Op::Count: break;
    }
    return "?";
}

// Kept by hand, unlike the names: a new operation counts as false until listed here.
bool isCreatingOrQuerying(Op op) {
    switch (op) {
        case Op::CreateDXGIFactory:
        case Op::EnumAdapters:
        case Op::EnumOutputs:
        case Op::GetDisplayModeList:
        case Op::GetAdapterDesc:
        case Op::D3D10CreateDeviceAndSwapChain:
        case Op::GetBuffer:
        case Op::CreateTexture2D:
        case Op::CreateRenderTargetView:
        case Op::CreateDepthStencilView:
        case Op::CreateDepthStencilState:
        case Op::CreateRasterizerState: return true;
        default: return false;
    }
}

}  // namespace velmar::host

// The live-object registry: how many stand-in graphics objects exist, by kind.
// After a correct shutdown every count is zero; a missing Release shows as a survivor.
#pragma once

#include <string>

namespace velmar::com {

enum class Kind : int {
    Factory,
    Adapter,
    Output,
    SwapChain,
    Device,
    Texture2D,
    RenderTargetView,
    DepthStencilView,
    DepthStencilState,
    RasterizerState,
    Count
};

const char* kindName(Kind kind);
void objectCreated(Kind kind);
void objectDestroyed(Kind kind);
int liveObjects(Kind kind);
int liveObjects();
// "Texture2D=1 Device=1", or "none".
std::string describeLiveObjects();

}  // namespace velmar::com

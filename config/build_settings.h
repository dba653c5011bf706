// The build settings: fixed when the program is built. A variant build may set
// VELMAR_FULL_SCREEN or VELMAR_VSYNC to 0 or 1; the ordinary build leaves both unset.
#pragma once

#ifndef VELMAR_FULL_SCREEN
#define VELMAR_FULL_SCREEN 0
#endif
#ifndef VELMAR_VSYNC
#define VELMAR_VSYNC 1
#endif

inline constexpr bool kFullScreen = VELMAR_FULL_SCREEN != 0;
inline constexpr bool kVsync = VELMAR_VSYNC != 0;
inline constexpr float kFarPlane = 1000.0f;
inline constexpr float kNearPlane = 0.1f;
inline constexpr int kWindowedWidth = 800;
inline constexpr int kWindowedHeight = 600;

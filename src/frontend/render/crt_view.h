// The machine screen's view: where the 4:3 picture sits in the window and how the view animates (zoom,
// offset, barrel distortion, crop and the monitor frame's fade) towards targets that follow the settings.
// Pure arithmetic; machine_screen_gl.cpp draws with it.
#pragma once

#include <cstdint>

// What the machine-screen step reads each frame (the render loop fills it from the settings and the
// machine's frame-end state).
struct MachineScreenInputs {
  int32_t clientWidth = 0;
  int32_t clientHeight = 0;
  bool showCrtMonitor = false;  // SHOW_CRT_MONITOR
  bool psidMode = false;
  bool spriteTracking = false;  // SPRITE_TRACKING
  bool spriteBoxValid = false;  // the sprite-tracking box of the last frame
  int32_t spriteX0 = 0, spriteX1 = 0, spriteY0 = 0, spriteY1 = 0;
  float* zoom = nullptr;        // ZOOM: kept within 1.05..10.0 (written back) while the monitor is shown
  bool fullVideoSize = false;   // FULL_VIDEO_SIZE
  bool monochromeCrt = false;   // MONOCHROME_CRT
  bool frameLineDoubled = false; // the frame was converted with CRT emulation (line doubling)
  bool ntsc = false;            // kStandardIsNtsc of the configured VIC-II model
  uint32_t visibleLines = 288;  // of the current video standard
  double frameInterval = 1.0 / 50.0; // the frame meter's last interval, seconds
  float psidFade = 0.0f;        // the PSID screen's fade (0 outside PSID mode)
};

struct CrtViewState {
  float offsetX = 0, offsetY = 0, zoom = 1.0f;
  float distortion = 0, perspectiveX = 0, perspectiveY = 0;
  float shaderZoomX = 1.0f, shaderZoomY = 1.0f, crop = 0, monitorOpacity = 0;
  // Targets set at the end of each update for the next frame.
  float distortionTarget = 0, shaderZoomTarget = 1.0f, cropTarget = 0, monitorOpacityTarget = 0;
};

constexpr float kCrtMonitorZoomMin = 1.05f;
constexpr float kCrtMonitorZoomMax = 10.0f;

// Initial view: monitor opacity (and its target) 1.0 when the monitor is shown outside PSID mode.
void crtViewInit(CrtViewState* view, bool monitorShown);
// The largest 4:3 rectangle in the client area.
void crtPictureSize(int32_t clientWidth, int32_t clientHeight, float* width, float* height);
// One frame of animation: offset and zoom targets (sprite tracking, monitor, plain), smoothing by the
// frame interval, and the next frame's targets.
void crtViewUpdate(CrtViewState* view, const MachineScreenInputs* in);
// Whether the monitor frame is drawn this frame.
inline bool crtMonitorShown(const MachineScreenInputs* in) { return in->showCrtMonitor && !in->psidMode; }

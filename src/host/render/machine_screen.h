// The machine-screen step: draws the emulated picture into the window (or a capture target) through the
// CRT program, and with the CRT monitor shown the monitor frame with a blurred reflection of the screen
// on its bezel. Render thread only.
#pragma once

#include <string>

#include "frontend/render/crt_view.h"
#include "frontend/render/gl_layer.h"

constexpr int kMonitorTargetWidth = 695;
constexpr int kMonitorTargetHeight = 599;

// Mask slots, in start-up build order.
enum ShadowMaskSlot : int { kMaskBricks288 = 0, kMaskTriads288 = 1, kMaskBricks240 = 2, kMaskTriads240 = 3 };

struct MachineScreenResources {
  GlContext* context = nullptr;
  TextureRecord* frameTexture = nullptr; // the uploaded frame (416 wide), or none yet
  ShaderProgram crtProgram;
  ShaderProgram bezelProgram;
  ShaderProgram blurProgram;
  TextureRecord masks[4];
  TextureRecord monitorBody, monitorGlow, bezelMap;
  TextureRecord monitorTargets[5];
  FramebufferRecord monitorFramebuffers[5];
  TextureRecord screenTexture;           // window-size capture target
  FramebufferRecord screenFramebuffer;
  FramebufferRecord* renderTarget = nullptr; // set while a rendering draws into its own target
};

// Builds the three programs (the 1.30 CRT source when the context's GLSL version is at least 1.3). A
// program that fails leaves its status text; the others are still built. False when any failed; the
// status texts of the failed ones are joined into failures.
bool machineScreenBuildPrograms(MachineScreenResources* res, std::string* failures);
// Generates and uploads the four shadow masks (legacy: GLU mipmaps, else glGenerateMipmap).
bool machineScreenBuildMasks(MachineScreenResources* res, bool legacyMipmaps);
// Decodes the monitor body, glow and bezel lighting map and builds the five monitor render targets.
bool machineScreenBuildMonitor(MachineScreenResources* res);
void machineScreenRelease(MachineScreenResources* res);

// One frame of the machine screen.
void machineScreenDraw(MachineScreenResources* res, CrtViewState* view, const MachineScreenInputs* in);

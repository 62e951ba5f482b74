// Pictures read back from GL framebuffers: the screenshots' CRT pictures (drawn through the machine
// screen's CRT program into a framebuffer of their own) and the full-featured rendering's target, which
// a rendering draws the machine screen into instead of the window and which is then shown in the window
// as its largest centred 4:3 rectangle. Render thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "frontend/render/gl_layer.h"
#include "host/render/machine_screen.h"

// The framebuffer's pixels (RGBA), rows from the top; false without a framebuffer or a size.
bool readFramebufferPixels(const FramebufferRecord* framebuffer, std::vector<uint8_t>* pixels);

// Installs the CRT picture renderer of the screenshots (gCrtPictureRenderer) on these resources.
void pictureCaptureInstall(GlContext* context, MachineScreenResources* screen);
void pictureCaptureRelease();

// The full-featured rendering's target: W x H with H = VIDEO_RENDERING_HEIGHT rounded down to even and
// W = H x 4 / 3, made again when that changes. False when it cannot be made.
struct RenderingTarget {
  TextureRecord texture;
  FramebufferRecord framebuffer;
};
bool renderingTargetEnsure(RenderingTarget* target, int32_t height);
void renderingTargetRelease(RenderingTarget* target);
// Draws the target's picture into the window's client area (default framebuffer), flipped upright and
// centred as the largest 4:3 rectangle.
void renderingTargetShow(GlContext* context, const RenderingTarget* target, int32_t clientWidth, int32_t clientHeight);

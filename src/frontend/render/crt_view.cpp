/*
 * Places the 4:3 picture in the window and eases the view towards targets each frame.
 * crtViewUpdate first moves offset and zoom towards targets it computes now, and moves distortion,
 * shader zoom, crop and monitor opacity towards targets set on the previous call. It then sets
 * those targets for the next frame, so their changes start one frame later.
 */
#include "frontend/render/crt_view.h"

#include <algorithm>

void crtViewInit(CrtViewState* view, bool monitorShown) {
  *view = CrtViewState{};
  view->monitorOpacity = view->monitorOpacityTarget = monitorShown ? 1.0f : 0.0f;
}

void crtPictureSize(int32_t clientWidth, int32_t clientHeight, float* width, float* height) {
  float p = static_cast<float>(clientWidth);
  // Full width first: a 1000 x 600 client gives q 750 > 600, so the result is 800 x 600.
  float q = p * 3.0f / 4.0f;
  if (q > static_cast<float>(clientHeight)) {
    q = static_cast<float>(clientHeight);
    p = q * 4.0f / 3.0f;
  }
  *width = p;
  *height = q;
}

void crtViewUpdate(CrtViewState* v, const MachineScreenInputs* in) {
  const bool monitor = crtMonitorShown(in);
  float targetX = 0, targetY = 0, targetZoom = 1.0f, rate = 10.0f;
  if (in->spriteTracking) {
    if (in->spriteBoxValid) {
      const float lines = static_cast<float>(in->visibleLines);
      // Box centre as a fraction of the 416-pixel width and of the visible lines, with 0 at the
      // middle.
      targetX = static_cast<float>(in->spriteX0 + in->spriteX1) / 2.0f / 416.0f - 0.5f;
      targetY = static_cast<float>(in->spriteY0 + in->spriteY1) / 2.0f / lines - 0.5f;
      // The tighter axis decides: a box 104 wide and 72 high at 288 lines gives min(4, 4) = 4.
      targetZoom = std::min(416.0f / static_cast<float>(in->spriteX1 - in->spriteX0 + 1),
                            lines / static_cast<float>(in->spriteY1 - in->spriteY0 + 1));
      rate = 1.0f;
    } else {
      // No box: ease slowly back to centre at zoom 1.
      rate = 0.5f;
    }
  } else if (monitor) {
    targetY = -0.009f;
    float zoom = in->zoom ? *in->zoom : kCrtMonitorZoomMin;
    const float clamped = std::clamp(zoom, kCrtMonitorZoomMin, kCrtMonitorZoomMax);
    // The clamped value is written back so the setting stays within range.
    if (in->zoom && clamped != zoom) *in->zoom = clamped;
    targetZoom = clamped;
  }

  const float dt = static_cast<float>(in->frameInterval);
  // At 50 fps and rate 10, k is 0.2, so a fifth of the gap closes each frame; k stops at 1 for
  // long frames.
  const float k = std::min(1.0f, dt * rate);
  v->offsetX += (targetX - v->offsetX) * k;
  v->offsetY += (targetY - v->offsetY) * k;
  v->zoom += (targetZoom - v->zoom) * k;
  // While the monitor is shown these jump straight to their targets.
  const float k2 = monitor ? 1.0f : std::min(1.0f, dt * 5.0f);
  v->distortion += (v->distortionTarget - v->distortion) * k2;
  v->perspectiveX += (0.0f - v->perspectiveX) * k2;
  v->perspectiveY += (0.0f - v->perspectiveY) * k2;
  v->shaderZoomX += (v->shaderZoomTarget - v->shaderZoomX) * k2;
  v->shaderZoomY += (v->shaderZoomTarget - v->shaderZoomY) * k2;
  v->crop += (v->cropTarget - v->crop) * k2;
  v->monitorOpacity += (v->monitorOpacityTarget - v->monitorOpacity) * k2;

  if (monitor) {
    v->distortionTarget = -0.033f;
    v->shaderZoomTarget = 1.05f;
    v->cropTarget = 0.0f;
    v->monitorOpacityTarget = 1.0f;
  } else {
    // Crop takes half the shrink from each side: zoom 12/13 gives crop 1/26.
    v->shaderZoomTarget = in->fullVideoSize ? 1.0f : 12.0f / 13.0f;
    v->distortionTarget = in->frameLineDoubled ? -0.01f : 0.0f;
    v->cropTarget = (1.0f - v->shaderZoomTarget) / 2.0f;
    v->monitorOpacityTarget = 0.0f;
  }
}

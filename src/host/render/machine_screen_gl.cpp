#include <GL/gl.h>

#include "frontend/render/crt_shaders.h"
#include "frontend/render/embedded_assets.h"
#include "host/render/gl_entry_points.h"
#include "host/render/machine_screen.h"
#include "frontend/render/shadow_mask.h"
#include "frontend/ui/overlay_draw.h"

bool machineScreenBuildPrograms(MachineScreenResources* res, std::string* failures) {
  const char* crtSource = res->context && res->context->glslVersion >= 1.3 ? kShaderCrt130 : kShaderCrt120;
  struct Build {
    ShaderProgram* program;
    const char* source;
  } builds[3] = {{&res->crtProgram, crtSource}, {&res->bezelProgram, kShaderBezel}, {&res->blurProgram, kShaderBlur}};
  bool ok = true;
  for (const Build& b : builds) {
    if (!shaderProgramBuild(b.program, b.source, nullptr)) {
      ok = false;
      if (failures) *failures += b.program->status;
    }
  }
  return ok;
}

bool machineScreenBuildMasks(MachineScreenResources* res, bool legacyMipmaps) {
  bool ok = true;
  for (int slot = 0; slot < 4; ++slot) {
    const uint32_t lines = slot < 2 ? 288 : 240;
    uint32_t w = 0, h = 0;
    uint8_t* px = (slot % 2 == 0) ? crtMaskBricks(&w, &h, lines) : crtMaskTriads(&w, &h, lines);
    ok = textureUpload(&res->masks[slot], w, h, w, px, legacyMipmaps ? kMipmapGlu : kMipmapGenerate, GL_RGBA,
                       GL_REPEAT, GL_RGBA, GL_UNSIGNED_BYTE) && ok;
    delete[] px;
  }
  return ok;
}

bool machineScreenBuildMonitor(MachineScreenResources* res) {
  bool ok = textureFromPng(&res->monitorBody, kEmbeddedImages[kImageMonitorBody].bytes,
                           kEmbeddedImages[kImageMonitorBody].size, nullptr);
  ok = textureFromPng(&res->monitorGlow, kEmbeddedImages[kImageMonitorGlow].bytes,
                      kEmbeddedImages[kImageMonitorGlow].size, nullptr) && ok;
  ok = textureFromPng(&res->bezelMap, kEmbeddedImages[kImageBezelMap].bytes, kEmbeddedImages[kImageBezelMap].size,
                      nullptr) && ok;
  for (int i = 0; i < 5; ++i) {
    TextureRecord* t = &res->monitorTargets[i];
    ok = textureCreateEmpty(t, kMonitorTargetWidth, kMonitorTargetHeight, GL_RGBA, GL_REPEAT, GL_RGBA) && ok;
    ok = framebufferCreate(&res->monitorFramebuffers[i], 1, &t, GL_DEPTH_COMPONENT) && ok;
  }
  return ok;
}

void machineScreenRelease(MachineScreenResources* res) {
  releaseShaderProgram(&res->crtProgram);
  releaseShaderProgram(&res->bezelProgram);
  releaseShaderProgram(&res->blurProgram);
  for (TextureRecord& t : res->masks) releaseTexture(&t);
  releaseTexture(&res->monitorBody);
  releaseTexture(&res->monitorGlow);
  releaseTexture(&res->bezelMap);
  for (int i = 0; i < 5; ++i) {
    framebufferRelease(&res->monitorFramebuffers[i]);
    releaseTexture(&res->monitorTargets[i]);
  }
  framebufferRelease(&res->screenFramebuffer);
  releaseTexture(&res->screenTexture);
}

namespace {

const TextureRecord* selectMask(const MachineScreenResources* res, const MachineScreenInputs* in) {
  if (in->monochromeCrt) return &res->masks[in->ntsc ? kMaskBricks240 : kMaskBricks288];
  return &res->masks[in->ntsc ? kMaskTriads240 : kMaskTriads288];
}

// Binds the CRT program with this frame's uniforms; false when there is nothing to draw it with.
bool useCrtProgram(const MachineScreenResources* res, const CrtViewState* v, const MachineScreenInputs* in, float b) {
  const ShaderProgram* p = &res->crtProgram;
  if (!p->program || !res->frameTexture || !res->frameTexture->id) return false;
  shaderProgramUse(p);
  shaderSetInt(p, "texRGBA", 0);
  shaderSetVec2(p, "sizeRGBA", static_cast<float>(res->frameTexture->width),
                static_cast<float>(res->frameTexture->height));
  if (in->monochromeCrt) {
    shaderSetVec4(p, "color", 0.0f, b, 0.0f, 1.0f);  // a green monitor
  } else {
    shaderSetVec4(p, "color", b, b, b, 1.0f);
  }
  shaderSetInt(p, "monochrome", in->monochromeCrt ? 1 : 0);
  shaderSetFloat(p, "distortionCorrection", v->distortion);
  shaderSetFloat(p, "aspectRatio", in->frameLineDoubled ? 0.5f : 1.0f);
  shaderSetFloat(p, "perspectiveCorrectionX", v->perspectiveX);
  shaderSetFloat(p, "perspectiveCorrectionY", v->perspectiveY);
  shaderSetFloat(p, "zoomX", v->shaderZoomX);
  shaderSetFloat(p, "zoomY", v->shaderZoomY);
  shaderSetFloat(p, "crop", v->crop);
  shaderSetInt(p, "bicubicFiltering", in->frameLineDoubled ? 1 : 0);
  shaderSetInt(p, "useShadowMask", in->frameLineDoubled ? 1 : 0);
  const TextureRecord* mask = selectMask(res, in);
  shaderSetInt(p, "texCRT", 1);
  shaderSetVec2(p, "sizeCRT", static_cast<float>(mask->width), static_cast<float>(mask->height));
  shaderSetFloat(p, "shadowMaskWeight", 2.0f);
  if (in->frameLineDoubled) textureBindUnit(mask, 1);
  return true;
}

const float kWhite[4] = {1, 1, 1, 1};
const float kBlack[4] = {0, 0, 0, 1};

}  // namespace

void machineScreenDraw(MachineScreenResources* res, CrtViewState* v, const MachineScreenInputs* in) {
  GlContext* ctx = res->context;
  int32_t clientW = in->clientWidth, clientH = in->clientHeight;
  setViewport(ctx, 0, 0, clientW, clientH);
  const float b = 1.0f - 0.9f * in->psidFade;

  setClearColor(ctx, 0);
  presentPacedFrame(ctx, true, false, 0.0);
  glDisable(GL_DEPTH_TEST);
  glEnable(GL_TEXTURE_2D);

  // Target: a rendering's own framebuffer (its size stands for the client size), else the window.
  auto bindTarget = [&]() {
    if (res->renderTarget && framebufferBind(res->renderTarget)) return;
    bindDefaultFramebuffer(ctx);
  };
  if (res->renderTarget && framebufferBind(res->renderTarget)) {
    clientW = res->renderTarget->width;
    clientH = res->renderTarget->height;
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  } else {
    bindDefaultFramebuffer(ctx);
  }
  if (static_cast<int32_t>(res->screenTexture.width) != clientW ||
      static_cast<int32_t>(res->screenTexture.height) != clientH) {
    if (clientW > 0 && clientH > 0) {
      textureCreateEmpty(&res->screenTexture, static_cast<uint32_t>(clientW), static_cast<uint32_t>(clientH), GL_RGBA,
                         GL_REPEAT, GL_RGBA);
      TextureRecord* t = &res->screenTexture;
      framebufferCreate(&res->screenFramebuffer, 1, &t, GL_DEPTH_COMPONENT);
      bindTarget();
    }
  }

  MachineScreenInputs frameIn = *in;
  frameIn.clientWidth = clientW;
  frameIn.clientHeight = clientH;
  float P = 0, Q = 0;
  crtPictureSize(clientW, clientH, &P, &Q);
  crtViewUpdate(v, &frameIn);
  const bool monitor = crtMonitorShown(in);

  // The picture.
  const float cx = clientW / 2.0f - v->offsetX * P * v->zoom;
  const float cy = clientH / 2.0f - v->offsetY * Q * v->zoom;
  if (useCrtProgram(res, v, in, b)) {
    drawTexturedQuad(res->frameTexture, cx, cy, v->zoom * P, v->zoom * Q, kWhite, kAlignCenterX | kAlignCenterY,
                     false, 0);
    shaderProgramUse(nullptr);
  } else {
    shaderProgramUse(nullptr);
    drawFilledRect(cx, cy, v->zoom * P, v->zoom * Q, kBlack, kAlignCenterX | kAlignCenterY);
  }

  if (monitor && res->monitorFramebuffers[0].framebufferId) {
    // The screen as the monitor shows it, then two rounds of blur for the bezel reflection.
    framebufferBind(&res->monitorFramebuffers[0]);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    if (useCrtProgram(res, v, in, b)) {
      drawTexturedQuad(res->frameTexture, 0.502f * kMonitorTargetWidth, 0.53f * kMonitorTargetHeight,
                       0.89f * kMonitorTargetWidth, 0.78f * kMonitorTargetHeight, kWhite,
                       kAlignCenterX | kAlignCenterY, true, 0);
    }
    const ShaderProgram* blur = &res->blurProgram;
    if (blur->program) {
      glDisable(GL_BLEND);
      shaderProgramUse(blur);
      shaderSetInt(blur, "tex", 0);
      shaderSetVec2(blur, "size", static_cast<float>(kMonitorTargetWidth), static_cast<float>(kMonitorTargetHeight));
      for (int pass = 0; pass < 4; ++pass) {
        framebufferBind(&res->monitorFramebuffers[pass + 1]);
        shaderSetVec2(blur, "dir", pass % 2 == 0 ? 1.0f : 0.0f, pass % 2 == 0 ? 0.0f : 1.0f);
        drawTexturedQuad(&res->monitorTargets[pass], 0, 0, static_cast<float>(kMonitorTargetWidth),
                         static_cast<float>(kMonitorTargetHeight), kWhite, 0, false, 0);
      }
      glEnable(GL_BLEND);
    }
    bindTarget();
    shaderProgramUse(nullptr);

    // The monitor frame around the picture.
    const float fw = v->zoom * 1.125f * P;
    const float fh = fw * static_cast<float>(kMonitorTargetHeight) / static_cast<float>(kMonitorTargetWidth);
    const float fx = clientW / 2.0f - v->zoom * v->offsetX * P - 0.0025f * fw;
    const float fy = clientH / 2.0f - v->zoom * v->offsetY * Q + 0.03f * fh;
    const uint32_t centre = kAlignCenterX | kAlignCenterY;
    glBlendFunc(GL_ONE, GL_ONE);
    const float glow[4] = {0.666f * b, 0.666f * b, 0.666f * b, v->monitorOpacity};
    drawTexturedQuad(&res->monitorGlow, fx, fy, fw, fh, glow, centre, false, 0);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    const float body[4] = {0, 0, 0, v->monitorOpacity};
    drawTexturedQuad(&res->monitorBody, fx, fy, fw, fh, body, centre, false, 0);
    if (res->bezelProgram.program) {
      glBlendFunc(GL_ONE, GL_ONE);
      const ShaderProgram* bezel = &res->bezelProgram;
      shaderProgramUse(bezel);
      shaderSetInt(bezel, "texFrame", 0);
      shaderSetInt(bezel, "texScreen", 1);
      shaderSetVec4(bezel, "color", b, b, b, b);
      textureBindUnit(&res->monitorTargets[4], 1);
      drawTexturedQuad(&res->bezelMap, fx, fy, fw, fh, kWhite, centre, false, 0);
      shaderProgramUse(nullptr);
    }
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glColor4f(1, 1, 1, 1);
  }
  textureBindUnit(nullptr, 1);
  textureBindUnit(nullptr, 0);
}

#include "frontend/render/crt_view.h"

#include <gtest/gtest.h>

namespace {

TEST(CrtView, PictureIsTheLargest4By3Rectangle) {
  struct Case {
    int w, h;
    float p, q;
  } cases[] = {{640, 480, 640, 480}, {1920, 1080, 1440, 1080}, {800, 1000, 800, 600}, {1000, 100, 133.33333f, 100}};
  for (const Case& c : cases) {
    float p = 0, q = 0;
    crtPictureSize(c.w, c.h, &p, &q);
    EXPECT_FLOAT_EQ(p, c.p) << c.w << "x" << c.h;
    EXPECT_FLOAT_EQ(q, c.q) << c.w << "x" << c.h;
  }
}

TEST(CrtView, MonitorZoomIsClampedAndWrittenBack) {
  for (float zoom : {0.45f, 1.05f, 3.0f, 10.0f, 25.0f}) {
    float setting = zoom;
    MachineScreenInputs in;
    in.showCrtMonitor = true;
    in.zoom = &setting;
    in.frameInterval = 1.0;  // the whole way in one frame
    CrtViewState v;
    crtViewInit(&v, true);
    crtViewUpdate(&v, &in);
    const float want = zoom < 1.05f ? 1.05f : zoom > 10.0f ? 10.0f : zoom;
    EXPECT_FLOAT_EQ(setting, want);
    EXPECT_FLOAT_EQ(v.zoom, want);
    EXPECT_FLOAT_EQ(v.offsetY, -0.009f);
  }
  // In PSID mode the monitor is not drawn and ZOOM is left alone.
  float setting = 0.45f;
  MachineScreenInputs in;
  in.showCrtMonitor = true;
  in.psidMode = true;
  in.zoom = &setting;
  CrtViewState v;
  crtViewInit(&v, false);
  crtViewUpdate(&v, &in);
  EXPECT_FLOAT_EQ(setting, 0.45f);
}

TEST(CrtView, TargetsFollowTheSettings) {
  MachineScreenInputs in;
  in.frameInterval = 1.0;
  CrtViewState v;
  crtViewInit(&v, false);
  crtViewUpdate(&v, &in);  // sets the next targets
  EXPECT_FLOAT_EQ(v.shaderZoomTarget, 12.0f / 13.0f);
  EXPECT_FLOAT_EQ(v.cropTarget, (1.0f - 12.0f / 13.0f) / 2.0f);  // 1/26 of each edge
  EXPECT_FLOAT_EQ(v.distortionTarget, 0.0f);
  in.fullVideoSize = true;
  in.frameLineDoubled = true;
  crtViewUpdate(&v, &in);
  EXPECT_FLOAT_EQ(v.shaderZoomX, 12.0f / 13.0f);  // reached the previous target
  EXPECT_FLOAT_EQ(v.shaderZoomTarget, 1.0f);
  EXPECT_FLOAT_EQ(v.cropTarget, 0.0f);
  EXPECT_FLOAT_EQ(v.distortionTarget, -0.01f);
  // Off the monitor, those values move at rate 5 per second.
  in.frameInterval = 0.02;
  crtViewUpdate(&v, &in);
  EXPECT_NEAR(v.shaderZoomX, 12.0f / 13.0f + (1.0f - 12.0f / 13.0f) * 0.1f, 1e-6);
  EXPECT_NEAR(v.distortion, -0.001f, 1e-7);
}

TEST(CrtView, SpriteTrackingFollowsTheBox) {
  MachineScreenInputs in;
  in.spriteTracking = true;
  in.spriteBoxValid = true;
  in.spriteX0 = 100;
  in.spriteX1 = 100;  // one pixel wide
  in.spriteY0 = 50;
  in.spriteY1 = 81;
  in.visibleLines = 288;
  in.frameInterval = 0.25;  // rate 1: a quarter of the way
  CrtViewState v;
  crtViewInit(&v, false);
  crtViewUpdate(&v, &in);
  const float zoom = 288.0f / 32.0f;  // min(416 / 1, 288 / 32)
  EXPECT_NEAR(v.zoom, 1.0f + (zoom - 1.0f) * 0.25f, 1e-5);
  EXPECT_NEAR(v.offsetX, (100.0f / 416.0f - 0.5f) * 0.25f, 1e-6);
  EXPECT_NEAR(v.offsetY, (65.5f / 288.0f - 0.5f) * 0.25f, 1e-6);
  // Without a box the view returns to the centre at rate 0.5.
  in.spriteBoxValid = false;
  const float before = v.zoom;
  crtViewUpdate(&v, &in);
  EXPECT_NEAR(v.zoom, before + (1.0f - before) * 0.125f, 1e-5);
}

}  // namespace

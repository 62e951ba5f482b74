// Drawing in window pixels: while a PixelSpace lives, the projection is an orthographic one of (0, width,
// height, 0) over the current viewport and the model-view matrix the identity; both are restored after.
#pragma once

#include <GL/gl.h>

#include <cstdint>

struct PixelSpace {
  int32_t width = 0, height = 0;
  PixelSpace() {
    GLint vp[4] = {0, 0, 0, 0};
    glGetIntegerv(GL_VIEWPORT, vp);
    width = vp[2];
    height = vp[3];
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glOrtho(0.0, vp[2], vp[3], 0.0, 0.0, 1.0);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
  }
  ~PixelSpace() {
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
  }
  PixelSpace(const PixelSpace&) = delete;
  PixelSpace& operator=(const PixelSpace&) = delete;
};

// Viewport, textures, framebuffers, shader programs and the image loaders of the GL layer.
#include <GL/glu.h>
#include <lodepng.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "host/render/gl_entry_points.h"
#include "frontend/render/gl_layer.h"

// Returns true only when the rectangle changed and was applied. The projection is then rebuilt
// from fieldOfView, the width/height aspect, a near plane of 0.01 and farPlane, and the modelview
// matrix is reset. For example, 1280x720 gives an aspect of about 1.778.
bool setViewport(GlContext* context, int32_t x, int32_t y, int32_t width, int32_t height) {
  if (context->viewportX == x && context->viewportY == y && context->viewportWidth == width &&
      context->viewportHeight == height) {
    return false;
  }
  context->viewportX = x;
  context->viewportY = y;
  context->viewportWidth = width;
  context->viewportHeight = height;
  glViewport(x, y, width, height);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  // A height of 0 is treated as 1 so the aspect stays finite. For example, 800x0 gives an aspect
  // of 800.
  gluPerspective(context->fieldOfView, static_cast<double>(width) / static_cast<double>(height == 0 ? 1 : height),
                 0.01, context->farPlane);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  return true;
}

// Unpacks 0xAARRGGBB into RGBA floats in the range 0 to 1. For example, 0x80FF0000 gives (1, 0, 0,
// about 0.502). The values are only stored here; presentPacedFrame passes them to glClearColor.
void setClearColor(GlContext* context, uint32_t argb) {
  context->clearColor[0] = static_cast<float>((argb >> 16) & 0xFF) * (1.0f / 255.0f);
  context->clearColor[1] = static_cast<float>((argb >> 8) & 0xFF) * (1.0f / 255.0f);
  context->clearColor[2] = static_cast<float>(argb & 0xFF) * (1.0f / 255.0f);
  context->clearColor[3] = static_cast<float>((argb >> 24) & 0xFF) * (1.0f / 255.0f);
}

// When vsync is on and a positive target rate remains, extra swaps repeat the shown picture before
// the clear. pacedSwapCount turns the target and the smoothed swap interval into a count n, and
// the loop swaps n-1 times. The requested buffers are then cleared and the current matrix reset.
void presentPacedFrame(GlContext* context, bool clearColor, bool clearDepth, double targetFps) {
  // A rate of 0 turns off the extra-swap loop for this frame.
  if (!pacingMeasureFrame(context, pacingNow())) targetFps = 0.0;  // the frame is held already
  if (context->vsync && targetFps > 0.0) {
    // A 60 Hz display shows a 30 fps picture twice.
    const int n = pacedSwapCount(targetFps, context->swapMeter.smoothedInterval);
    for (int i = 1; i < n; ++i) {
      // Pushes pending commands before each repeated swap. Each swap's timing then feeds
      // swapMeter, whose smoothed interval sets the next frame's count.
      glFlush();
      glSwapWindowBuffers(context);
      measureSwapInterval(&context->swapMeter, pacingNow());
    }
  }
  if (clearColor || clearDepth) {
    glClearColor(context->clearColor[0], context->clearColor[1], context->clearColor[2], context->clearColor[3]);
    glClear((clearColor ? GL_COLOR_BUFFER_BIT : 0) | (clearDepth ? GL_DEPTH_BUFFER_BIT : 0));
  }
  // Resets whichever matrix is current. setViewport leaves GL_MODELVIEW current.
  glLoadIdentity();
}

// Only units 0 to 3 are accepted. Any other unit returns false without touching GL state.
bool setActiveTextureUnit(GlContext* context, uint32_t unit) {
  if (unit > 3) return false;
  gGl.ActiveTextureARB(GL_TEXTURE0 + unit);
  return true;
}

// ---- Textures ----

bool textureUpload(TextureRecord* texture, uint32_t width, uint32_t height, uint32_t rowLength,
                   const void* pixels, uint32_t mipmapMode, uint32_t format, uint32_t wrap,
                   uint32_t internalFormat, uint32_t pixelType) {
  // An internal format of 0 means the same as the pixel format, for example GL_RGBA for both.
  if (internalFormat == 0) internalFormat = format;
  // Takes the in-place path when the texture exists with the same size and both formats, has no
  // mipmaps, and none are requested. With null pixels, nothing is uploaded and the call still
  // succeeds.
  if (texture->id != 0 && texture->width == width && texture->height == height && texture->format == format &&
      texture->internalFormat == internalFormat && !texture->mipmapped && mipmapMode == kMipmapNone) {
    // Same size and format: update in place (a request for mipmaps builds a new texture that has them).
    if (pixels) {
      glBindTexture(GL_TEXTURE_2D, texture->id);
      // A row length in pixels lets a region of a wider buffer be uploaded, and an alignment of 1
      // accepts rows of any byte width. Both are put back to the GL defaults of 0 and 4
      // afterwards, so later uploads are unaffected.
      glPixelStorei(GL_UNPACK_ROW_LENGTH, static_cast<GLint>(rowLength));
      glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
      glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, static_cast<GLsizei>(width), static_cast<GLsizei>(height), format,
                      pixelType, pixels);
      glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
      glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    }
    return true;
  }
  GLuint id = 0;
  glGenTextures(1, &id);
  if (id == 0) return false;
  glBindTexture(GL_TEXTURE_2D, id);
  // A row length equal to the width is the same as the default of 0.
  glPixelStorei(GL_UNPACK_ROW_LENGTH, static_cast<GLint>(rowLength == width ? 0 : rowLength));
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  bool mipmapped = mipmapMode != kMipmapNone;
  // gluBuild2DMipmaps is used when it is asked for, or when generation was asked for but neither
  // generate-mipmap entry point was loaded. Both cases need pixels; null pixels take the
  // glTexImage2D branch.
  if (pixels && (mipmapMode == kMipmapGlu ||
                 (mipmapMode == kMipmapGenerate && !gGl.GenerateMipmap && !gGl.GenerateMipmapEXT))) {
    gluBuild2DMipmaps(GL_TEXTURE_2D, static_cast<GLint>(internalFormat), static_cast<GLsizei>(width),
                      static_cast<GLsizei>(height), format, pixelType, pixels);
  } else {
    glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(internalFormat), static_cast<GLsizei>(width),
                 static_cast<GLsizei>(height), 0, format, pixelType, pixels);
    if (mipmapMode != kMipmapNone && (gGl.GenerateMipmap || gGl.GenerateMipmapEXT)) {
      // The core entry point is preferred over the EXT one when both are loaded.
      if (gGl.GenerateMipmap) {
        gGl.GenerateMipmap(GL_TEXTURE_2D);
      } else {
        gGl.GenerateMipmapEXT(GL_TEXTURE_2D);
      }
    }
  }
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  // Any mipmap mode other than kMipmapNone selects the trilinear minification filter.
  const GLint filter = mipmapped ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR;
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
  // Magnification has no mip levels; GL_LINEAR is what a mipmapped texture gets there.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, static_cast<GLint>(wrap));
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, static_cast<GLint>(wrap));
  // The old texture goes only once the new one exists.
  if (texture->id != 0) {
    const GLuint old = texture->id;
    glDeleteTextures(1, &old);
  }
  // The record is written only after the new texture exists, so the next call's in-place
  // comparison matches the texture as actually built.
  texture->id = id;
  texture->width = width;
  texture->height = height;
  texture->format = format;
  texture->internalFormat = internalFormat;
  texture->mipmapped = mipmapped ? 1 : 0;
  return true;
}

// Allocates storage without pixel data, using byte components and no mipmaps. A later
// textureUpload with the same size and formats and no mipmaps takes the in-place path.
bool textureCreateEmpty(TextureRecord* texture, uint32_t width, uint32_t height, uint32_t format, uint32_t wrap,
                        uint32_t internalFormat) {
  return textureUpload(texture, width, height, width, nullptr, kMipmapNone, format, wrap, internalFormat,
                       GL_UNSIGNED_BYTE);
}

// A unit of 4 or more leaves the active unit unchanged and binds on whichever unit is active. A
// null texture binds 0, which empties that unit.
void textureBindUnit(const TextureRecord* texture, uint32_t unit) {
  if (unit < 4) gGl.ActiveTextureARB(GL_TEXTURE0 + unit);
  glBindTexture(GL_TEXTURE_2D, texture ? texture->id : 0);
}

// Resets the whole record, so the next textureUpload creates a new texture instead of updating in
// place.
void releaseTexture(TextureRecord* texture) {
  if (texture->id != 0) {
    const GLuint id = texture->id;
    glDeleteTextures(1, &id);
  }
  *texture = TextureRecord{};
}

// ---- Framebuffers ----

bool framebufferCreate(FramebufferRecord* fb, int32_t count, TextureRecord** attachments, uint32_t depthFormat) {
  // Invalid arguments also release any existing framebuffer, so fb holds no object after a failed
  // call.
  if (count < 1 || count > kFramebufferMaxAttachments || !attachments || !attachments[0]) {
    framebufferRelease(fb);
    return false;
  }
  // The reuse test compares the count, the depth format, the size of attachment 0 and the
  // attachment pointers themselves, not the textures' contents. A match returns without any GL
  // call.
  bool same = fb->framebufferId != 0 && fb->attachmentCount == count && fb->depthFormat == depthFormat &&
              fb->width == static_cast<int32_t>(attachments[0]->width) &&
              fb->height == static_cast<int32_t>(attachments[0]->height);
  for (int32_t i = 0; same && i < count; ++i) same = fb->attachments[i] == attachments[i];
  if (same) return true;

  framebufferRelease(fb);
  fb->width = static_cast<int32_t>(attachments[0]->width);
  fb->height = static_cast<int32_t>(attachments[0]->height);
  fb->depthFormat = depthFormat;
  fb->attachmentCount = count;
  GLuint id = 0;
  gGl.GenFramebuffers(1, &id);
  fb->framebufferId = id;
  gGl.BindFramebuffer(GL_FRAMEBUFFER, id);
  GLuint rb = 0;
  gGl.GenRenderbuffers(1, &rb);
  fb->depthRenderbufferId = rb;
  gGl.BindRenderbuffer(GL_RENDERBUFFER, rb);
  // The depth renderbuffer takes the size of attachment 0. Every colour attachment is assumed to
  // share that size.
  gGl.RenderbufferStorage(GL_RENDERBUFFER, depthFormat, fb->width, fb->height);
  gGl.FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, rb);
  for (int32_t i = 0; i < count; ++i) {
    fb->attachments[i] = attachments[i];
    gGl.FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0 + static_cast<GLenum>(i), GL_TEXTURE_2D,
                             attachments[i]->id, 0);
  }
  // fb->drawBuffers supplies the first count colour targets to draw into.
  gGl.DrawBuffers(count, fb->drawBuffers);
  const GLenum status = gGl.CheckFramebufferStatus(GL_FRAMEBUFFER);
  // Both bindings are cleared before the status is acted on, so the default framebuffer is bound
  // whether or not construction succeeded.
  gGl.BindFramebuffer(GL_FRAMEBUFFER, 0);
  gGl.BindRenderbuffer(GL_RENDERBUFFER, 0);
  // An incomplete framebuffer is deleted, so a true result means both IDs are nonzero and
  // framebufferBind will accept fb.
  if (status != GL_FRAMEBUFFER_COMPLETE) {
    framebufferRelease(fb);
    return false;
  }
  return true;
}

// Deletes the GL objects but not the attached textures, which are only forgotten. It does nothing
// to GL when both IDs are already 0.
void framebufferRelease(FramebufferRecord* fb) {
  if (fb->framebufferId != 0) {
    const GLuint id = fb->framebufferId;
    gGl.DeleteFramebuffers(1, &id);
  }
  if (fb->depthRenderbufferId != 0) {
    const GLuint id = fb->depthRenderbufferId;
    gGl.DeleteRenderbuffers(1, &id);
  }
  fb->framebufferId = fb->depthRenderbufferId = 0;
  fb->width = fb->height = 0;
  fb->depthFormat = 0;
  fb->attachmentCount = 0;
  for (TextureRecord*& a : fb->attachments) a = nullptr;
}

bool framebufferBind(const FramebufferRecord* fb) {
  // Sets the viewport to the framebuffer's size without touching the stored viewport fields.
  // bindDefaultFramebuffer uses those fields to restore the window viewport.
  if (fb->framebufferId == 0 || fb->depthRenderbufferId == 0) return false;
  gGl.BindFramebuffer(GL_FRAMEBUFFER, fb->framebufferId);
  glViewport(0, 0, fb->width, fb->height);
  return true;
}

void bindDefaultFramebuffer(GlContext* context) {
  gGl.BindFramebuffer(GL_FRAMEBUFFER, 0);
  glViewport(context->viewportX, context->viewportY, context->viewportWidth, context->viewportHeight);
}

// ---- Shader programs ----

namespace {

// A length of 0 or 1 means no text beyond the terminator, and the result is "<n/a>". The buffer
// has one extra zero byte beyond the reported length.
std::string infoLog(GLhandleARB object) {
  GLint length = 0;
  gGl.GetObjectParameterivARB(object, GL_OBJECT_INFO_LOG_LENGTH_ARB, &length);
  if (length <= 1) return "<n/a>";
  std::vector<char> log(static_cast<size_t>(length) + 1, '\0');
  GLsizei written = 0;
  gGl.GetInfoLogARB(object, length, &written, log.data());
  return written > 0 ? std::string(log.data(), static_cast<size_t>(written)) : std::string("<n/a>");
}

// Deletes each nonzero handle, then zeroes all three fields so a repeated call makes no GL calls.
void deleteObjects(ShaderProgram* program) {
  if (program->program) gGl.DeleteObjectARB(program->program);
  if (program->vertexShader) gGl.DeleteObjectARB(program->vertexShader);
  if (program->fragmentShader) gGl.DeleteObjectARB(program->fragmentShader);
  program->program = program->vertexShader = program->fragmentShader = 0;
}

}  // namespace

// Builds from either or both sources, skipping a stage whose source is null. The vertex stage
// compiles first. The first compile or link failure writes its label and log into status, deletes
// every object and returns false.
bool shaderProgramBuild(ShaderProgram* program, const char* fragmentSource, const char* vertexSource) {
  // Deleting the old objects first keeps a rebuild from leaking them and leaves program at 0 if
  // this build fails.
  deleteObjects(program);
  program->status = "Shader program not created.";
  struct Stage {
    const char* source;
    GLenum type;
    uint32_t* slot;
    const char* label;
  } stages[2] = {{vertexSource, GL_VERTEX_SHADER_ARB, &program->vertexShader, "Vertex shader compile status:\n"},
                 {fragmentSource, GL_FRAGMENT_SHADER_ARB, &program->fragmentShader,
                  "Fragment shader compile status:\n"}};
  for (const Stage& s : stages) {
    if (!s.source) continue;
    const GLhandleARB shader = gGl.CreateShaderObjectARB(s.type);
    *s.slot = shader;
    const GLcharARB* source = s.source;
    gGl.ShaderSourceARB(shader, 1, &source, nullptr);
    gGl.CompileShaderARB(shader);
    GLint compiled = 0;
    gGl.GetObjectParameterivARB(shader, GL_OBJECT_COMPILE_STATUS_ARB, &compiled);
    if (!compiled) {
      program->status = std::string(s.label) + infoLog(shader) + "\n";
      deleteObjects(program);
      return false;
    }
  }
  program->program = gGl.CreateProgramObjectARB();
  if (program->vertexShader) gGl.AttachObjectARB(program->program, program->vertexShader);
  if (program->fragmentShader) gGl.AttachObjectARB(program->program, program->fragmentShader);
  gGl.LinkProgramARB(program->program);
  // A program whose stages compiled can still fail to link (an undefined main, mismatched varyings).
  GLint linked = 0;
  gGl.GetObjectParameterivARB(program->program, GL_OBJECT_LINK_STATUS_ARB, &linked);
  if (!linked) {
    program->status = std::string("Program link status:\n") + infoLog(program->program) + "\n";
    deleteObjects(program);
    return false;
  }
  // On success, status holds this fixed text rather than any compile or link log.
  program->status = "Shader program compiled successfully.";
  return true;
}

void shaderProgramUse(const ShaderProgram* program) {
  gGl.UseProgramObjectARB(program ? program->program : 0);
}

// Uniforms go to the program currently in use, so shaderProgramUse must come first. A name with no
// location yields -1, and GL ignores the update.
void shaderSetFloat(const ShaderProgram* program, const char* name, float value) {
  if (!program->program) return;
  gGl.Uniform1fARB(gGl.GetUniformLocationARB(program->program, name), value);
}

void shaderSetInt(const ShaderProgram* program, const char* name, int32_t value) {
  if (!program->program) return;
  gGl.Uniform1iARB(gGl.GetUniformLocationARB(program->program, name), value);
}

void shaderSetVec2(const ShaderProgram* program, const char* name, float x, float y) {
  if (!program->program) return;
  gGl.Uniform2fARB(gGl.GetUniformLocationARB(program->program, name), x, y);
}

void shaderSetVec4(const ShaderProgram* program, const char* name, float x, float y, float z, float w) {
  if (!program->program) return;
  gGl.Uniform4fARB(gGl.GetUniformLocationARB(program->program, name), x, y, z, w);
}

void releaseShaderProgram(ShaderProgram* program) {
  // Without loaded entry points, such as after releaseGlContext cleared gGl, no GL call is made
  // and only the fields are reset.
  if (gGl.DeleteObjectARB) deleteObjects(program);
  program->program = program->vertexShader = program->fragmentShader = 0;
  program->status = "Shader program not created.";
}

// ---- Image loaders ----

bool textureFromRgba(TextureRecord* texture, uint8_t* pixels, uint32_t width, uint32_t height,
                     PixelCallback callback) {
  // The callback sees each pixel's four bytes, row by row, with the image size, a depth of 32 and
  // its coordinates. Because pixels is writable, it may change them before the bleed and the
  // upload.
  if (callback) {
    for (uint32_t y = 0; y < height; ++y)
      for (uint32_t x = 0; x < width; ++x) callback(pixels + (static_cast<size_t>(y) * width + x) * 4, width, height, 32, x, y);
  }
  // Runs after the callback, so it works on the edited pixels.
  textureColorBleed(pixels, width, height);
  // Images loaded this way always get generated mipmaps, GL_CLAMP wrapping and an RGBA byte
  // format.
  return textureUpload(texture, width, height, width, pixels, kMipmapGenerate, GL_RGBA, GL_CLAMP, GL_RGBA,
                       GL_UNSIGNED_BYTE);
}

bool textureFromPng(TextureRecord* texture, const uint8_t* bytes, size_t size, PixelCallback callback) {
  unsigned char* pixels = nullptr;
  unsigned width = 0, height = 0;
  // lodepng_decode32 yields 8-bit RGBA rows. On a decode error whatever it allocated is released,
  // and freeing a null pointer does nothing.
  if (!bytes || lodepng_decode32(&pixels, &width, &height, bytes, size) != 0) {
    std::free(pixels);
    return false;
  }
  const bool ok = textureFromRgba(texture, pixels, width, height, callback);
  std::free(pixels);
  return ok;
}

bool textureFromTga(TextureRecord* texture, const uint8_t* bytes, size_t size, PixelCallback callback) {
  // The existing texture is released before decoding, so a failed TGA decode leaves the record
  // empty. The PNG path keeps the old texture when decoding fails.
  releaseTexture(texture);
  uint8_t* pixels = nullptr;
  uint32_t width = 0, height = 0;
  if (!tgaDecodeRgba(bytes, size, &pixels, &width, &height)) return false;
  const bool ok = textureFromRgba(texture, pixels, width, height, callback);
  // The TGA buffer is released with delete[], while the PNG buffer from lodepng goes to free.
  delete[] pixels;
  return ok;
}

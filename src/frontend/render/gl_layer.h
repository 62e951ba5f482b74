// The OpenGL layer of the render thread: the context over an SDL window, entry points loaded by name,
// texture, framebuffer and shader-program records, image loaders, viewport set-up, VSync and the
// frame-pacing meters.
//
// Everything here runs on the render/UI thread. The records are plain values; a record whose id is 0
// holds nothing, and releasing it is harmless. The pacing meters, the colour bleed and the VSync
// decision are pure computations (gl_pacing.cpp, texture_bleed.cpp) so that they can be tested without
// a GL context; the rest lives in the *_gl.cpp / *_sdl.cpp files of the host library.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// GL enumerants the callers pass through this layer (values from the OpenGL registry).
constexpr uint32_t kGlAlpha = 0x1906;
constexpr uint32_t kGlRgb = 0x1907;
constexpr uint32_t kGlRgba = 0x1908;
constexpr uint32_t kGlUnsignedByte = 0x1401;
constexpr uint32_t kGlRepeat = 0x2901;
constexpr uint32_t kGlClamp = 0x2900;
constexpr uint32_t kGlClampToEdge = 0x812F;
constexpr uint32_t kGlDepthComponent = 0x1902;
constexpr uint32_t kGlDepthComponent24 = 0x81A6;

// Mipmap modes of textureUpload.
enum TextureMipmapMode : uint32_t {
  kMipmapNone = 0,    // one level, glTexImage2D
  kMipmapGlu = 1,     // gluBuild2DMipmaps
  kMipmapGenerate = 2 // glTexImage2D then glGenerateMipmap (or the EXT form, or GLU when neither exists)
};

// Frame-pacing meter: the swap meter and the frame meter use the same smoothing rule.
struct PacingMeter {
  double lastTime = 0.0;       // seconds on the performance counter
  double deadline = 0.0;       // frame meter only: pacing deadline
  double lastInterval = 1.0 / 60.0;
  double smoothedInterval = 1.0 / 60.0;
  double meanInterval = 1.0 / 60.0;
};

struct GlContext {
  std::string glVersionText;
  double glVersion = 0.0;
  std::string glslVersionText;
  double glslVersion = 0.0;
  int32_t viewportX = 0, viewportY = 0, viewportWidth = 640, viewportHeight = 480;
  float fieldOfView = 65.0f;
  float farPlane = 1000.0f;
  void* window = nullptr;    // SDL_Window*, the surface the context draws to
  void* glContext = nullptr; // SDL_GLContext
  uint8_t vsync = 0;         // VSync as last set and trusted (swaps measurably block)
  PacingMeter swapMeter;
  PacingMeter frameMeter;
  // Frames shown (counted by glPresentFrame, the frame loop's swap; the extra swaps that hold one frame
  // on a faster display are not frames of their own) and the frame the meters last measured: the meters
  // measure once per frame shown, however many drawings of the frame begin with presentPacedFrame.
  uint64_t framesShown = 0;
  uint64_t meteredFrame = ~0ull;
  float clearColor[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  std::string extensions;    // the context's extension names, separated by blanks
  std::string failureText;   // why glContextInit failed last (empty after a success)
};

struct TextureRecord {
  uint32_t id = 0;
  uint32_t width = 0;
  uint32_t height = 0;
  uint8_t mipmapped = 0;
  uint32_t internalFormat = 0;
  uint32_t format = 0;
};

constexpr int kFramebufferMaxAttachments = 31;

struct FramebufferRecord {
  uint32_t framebufferId = 0;
  uint32_t depthRenderbufferId = 0;
  int32_t width = 0;
  int32_t height = 0;
  uint32_t depthFormat = 0;
  int32_t attachmentCount = 0;
  TextureRecord* attachments[32] = {};
  uint32_t drawBuffers[32];
  FramebufferRecord();
};

struct ShaderProgram {
  uint32_t vertexShader = 0;
  uint32_t fragmentShader = 0;
  uint32_t program = 0;
  std::string status = "Shader program not created.";
};

// Per-pixel callback of the image loaders: (pixel address, width, height, bits per pixel, x, y).
using PixelCallback = void (*)(uint8_t* pixel, uint32_t width, uint32_t height, uint32_t bitsPerPixel,
                               uint32_t x, uint32_t y);

// ---- Context (gl_context_sdl.cpp) ----
// Creates the GL context on the SDL window (drops a previous one first), reads the version texts, sets
// the fixed pipeline state and loads the entry points. False, with no context left, when the context
// cannot be created or a required entry point is missing (failureText says which). Then applies VSync
// with glSetSwapInterval.
// Asks SDL for the context's format (32 colour bits RGBA, 24 depth bits, double-buffered). The visual is
// chosen when the window is made, so the window asks before creating it.
void glRequestContextFormat();
bool glContextInit(GlContext* context, void* window, bool vsync);
// Turns VSync on or off. On is trusted only when the swap interval is accepted and swaps then
// measurably block for about a display frame; otherwise the interval is set back to 0, the flag stays
// off (the render loop paces by the clock) and the result is false.
bool glSetSwapInterval(GlContext* context, bool on);
void releaseGlContext(GlContext* context);
// Swaps the window's buffers (SwapBuffers).
void glSwapWindowBuffers(GlContext* context);
// The frame loop's swap: shows the frame drawn and counts it (pacingFrameShown).
void glPresentFrame(GlContext* context);

// ---- Pacing (gl_pacing.cpp, pure) ----
double pacingNow(); // seconds on the performance counter
void measureSwapInterval(PacingMeter* meter, double now);
// Every interval = 1 / fps, every timestamp = now; the next frame's first drawing measures again.
void resetPacingMeters(GlContext* context, double fps);
// The meters at the start of a frame's drawing: the swap meter, then the frame meter, measured at `now`
// by the first call for a frame shown; later calls for the same frame change nothing (the frame loop
// and the machine screen both begin their drawing so). True when it measured.
bool pacingMeasureFrame(GlContext* context, double now);
// The frame drawn has been shown: the next drawing measures the meters again.
void pacingFrameShown(GlContext* context);
// Returns once pacingNow() has reached the deadline (at once when it has): sleeps on the monotonic
// clock until shortly before it and spins only the last half millisecond.
void pacingWaitUntil(double deadline);
// 1 / the frame meter's smoothed interval (0 when it is 0); with step > 0 rounded to a multiple of step.
double displayFrameRate(const GlContext* context, double step);
// Number of swaps that show one frame of targetFps on a display swapping every swapInterval seconds:
// round(target period / swap interval), halves away from zero, at least 1.
int pacedSwapCount(double targetFps, double swapInterval);
// The VSync trust rule: swaps "block" when the median of the measured swap intervals is at least half
// the display's frame period. Under Xvfb setting the interval fails; under SDL's offscreen driver it
// succeeds but swaps return at once; both fall back to clock pacing.
bool vsyncSwapsBlock(const double* intervals, int count, double displayHz);

// ---- Fixed state and matrices (gl_layer_gl.cpp) ----
bool setViewport(GlContext* context, int32_t x, int32_t y, int32_t width, int32_t height);
void setClearColor(GlContext* context, uint32_t argb);
// Updates the meters (once per frame shown: pacingMeasureFrame), makes the extra swaps that hold a frame
// of targetFps on a faster VSync display, clears what is asked and loads the identity model-view matrix.
void presentPacedFrame(GlContext* context, bool clearColor, bool clearDepth, double targetFps);
bool setActiveTextureUnit(GlContext* context, uint32_t unit);

// ---- Textures ----
bool textureUpload(TextureRecord* texture, uint32_t width, uint32_t height, uint32_t rowLength,
                   const void* pixels, uint32_t mipmapMode, uint32_t format, uint32_t wrap,
                   uint32_t internalFormat, uint32_t pixelType);
bool textureCreateEmpty(TextureRecord* texture, uint32_t width, uint32_t height, uint32_t format, uint32_t wrap,
                        uint32_t internalFormat);
void textureBindUnit(const TextureRecord* texture, uint32_t unit);
void releaseTexture(TextureRecord* texture);

// ---- Framebuffers ----
bool framebufferCreate(FramebufferRecord* framebuffer, int32_t count, TextureRecord** attachments,
                       uint32_t depthFormat);
void framebufferRelease(FramebufferRecord* framebuffer);
bool framebufferBind(const FramebufferRecord* framebuffer);
void bindDefaultFramebuffer(GlContext* context);
inline void releaseFramebuffer(FramebufferRecord* framebuffer) { framebufferRelease(framebuffer); }

// ---- Shader programs ----
// Builds a program from a fragment and a vertex source (either may be null). The link status is read:
// a failed link deletes the objects and fails with "Program link status:\n" and the log.
bool shaderProgramBuild(ShaderProgram* program, const char* fragmentSource, const char* vertexSource);
void shaderProgramUse(const ShaderProgram* program); // null or an empty program: the fixed pipeline
void shaderSetFloat(const ShaderProgram* program, const char* name, float value);
void shaderSetInt(const ShaderProgram* program, const char* name, int32_t value);
void shaderSetVec2(const ShaderProgram* program, const char* name, float x, float y);
void shaderSetVec4(const ShaderProgram* program, const char* name, float x, float y, float z, float w);
void releaseShaderProgram(ShaderProgram* program);

// ---- Image loaders ----
// Every pixel with alpha 0 takes, for R, G and B, the integer mean of its opaque neighbours in the 3 x 3
// block around it; neighbours outside the image are skipped (no wrap into the next row, no reads
// before the first row or after the last). Alpha stays 0. Pure (texture_bleed.cpp).
void textureColorBleed(uint8_t* pixels, uint32_t width, uint32_t height);
// Uploads decoded top-down RGBA pixels as the loaders below do: the callback and the colour bleed change
// them in place first, so afterwards they are what the texture holds.
bool textureFromRgba(TextureRecord* texture, uint8_t* pixels, uint32_t width, uint32_t height, PixelCallback callback);
bool textureFromPng(TextureRecord* texture, const uint8_t* bytes, size_t size, PixelCallback callback);
bool textureFromTga(TextureRecord* texture, const uint8_t* bytes, size_t size, PixelCallback callback);
// Decodes a TGA (24 or 32 bits, bottom-up B, G, R (, A)) into top-down RGBA. Pure (texture_bleed.cpp).
bool tgaDecodeRgba(const uint8_t* bytes, size_t size, uint8_t** outPixels, uint32_t* outWidth,
                   uint32_t* outHeight);

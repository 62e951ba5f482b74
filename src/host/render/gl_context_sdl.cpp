// The GL context over an SDL window, VSync through the swap interval, and the buffer swap.
#include <SDL2/SDL.h>

#include <cstdlib>
#include <string>

#include "host/render/gl_entry_points.h"
#include "frontend/render/gl_layer.h"

namespace {

// Returns an empty string when glGetString yields null, so callers can store or parse the result
// without a null check.
std::string glString(GLenum name) {
  const GLubyte* s = glGetString(name);
  return s ? std::string(reinterpret_cast<const char*>(s)) : std::string();
}

// The context's extension names, blank-separated. From 3.0 on the names are listed one by one
// (glGetStringi); older contexts give the whole list at once.
std::string glExtensionList(double version) {
  // The version is the leading number that strtod read from GL_VERSION. For example, "2.1 Mesa"
  // gives 2.1, which skips the indexed listing and goes straight to the single-string query.
  if (version >= 3.0) {
    using GetStringi = const GLubyte* (*)(GLenum, GLuint);
    auto getStringi = reinterpret_cast<GetStringi>(SDL_GL_GetProcAddress("glGetStringi"));
    if (getStringi) {
      GLint count = 0;
      glGetIntegerv(GL_NUM_EXTENSIONS, &count);
      std::string list;
      for (GLint i = 0; i < count; ++i) {
        if (const GLubyte* s = getStringi(GL_EXTENSIONS, static_cast<GLuint>(i))) {
          if (!list.empty()) list += ' ';
          list += reinterpret_cast<const char*>(s);
        }
      }
      // Drops any error flag the indexed queries raised. When no name was gathered, the function
      // falls through to the single-string query.
      glGetError();  // a compatibility context may also answer glGetString below
      if (!list.empty()) return list;
    }
  }
  return glString(GL_EXTENSIONS);
}

// Reports the refresh rate of the display the window is on. It falls back to 60 when the display
// index is negative, the mode query fails, or the driver reports a rate of 0.
double displayRefreshHz(SDL_Window* window) {
  SDL_DisplayMode mode;
  const int display = SDL_GetWindowDisplayIndex(window);
  if (display >= 0 && SDL_GetCurrentDisplayMode(display, &mode) == 0 && mode.refresh_rate > 0) {
    return mode.refresh_rate;
  }
  return 60.0;
}

}  // namespace

void glRequestContextFormat() {
  SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
}

// Releases any earlier context, then creates the new one and makes it current. Next it reads the
// version strings and extension list, sets fixed render state, loads the entry points, and finally
// sets the viewport and swap interval. Every failure leaves failureText set and returns false.
bool glContextInit(GlContext* context, void* window, bool vsync) {
  releaseGlContext(context);
  context->failureText.clear();
  SDL_Window* w = static_cast<SDL_Window*>(window);
  if (!w) {
    context->failureText = "No window to draw in.";
    return false;
  }
  // The attributes affect only the context created after them, so they must be set before
  // SDL_GL_CreateContext.
  glRequestContextFormat();  // the window was created with SDL_WINDOW_OPENGL
  SDL_GLContext gl = SDL_GL_CreateContext(w);
  if (!gl) {
    context->failureText = std::string("Cannot create an OpenGL context: ") + SDL_GetError();
    return false;
  }
  if (SDL_GL_MakeCurrent(w, gl) != 0) {
    context->failureText = std::string("Cannot make the OpenGL context current: ") + SDL_GetError();
    SDL_GL_DeleteContext(gl);
    return false;
  }
  context->window = w;
  context->glContext = gl;
  context->glVersionText = glString(GL_VERSION);
  // strtod reads only the leading number, so "4.6.0 Vendor" gives 4.6 and a string without a
  // number gives 0.
  context->glVersion = std::strtod(context->glVersionText.c_str(), nullptr);
  context->glslVersionText = glString(GL_SHADING_LANGUAGE_VERSION);
  context->glslVersion = std::strtod(context->glslVersionText.c_str(), nullptr);
  context->extensions = glExtensionList(context->glVersion);

  glEnable(GL_DEPTH_TEST);
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glEnable(GL_ALPHA_TEST);
  glAlphaFunc(GL_GREATER, 0.01f);
  glEnable(GL_LINE_SMOOTH);
  glHint(GL_PERSPECTIVE_CORRECTION_HINT, GL_NICEST);
  glHint(GL_LINE_SMOOTH_HINT, GL_NICEST);
  glHint(GL_POLYGON_SMOOTH_HINT, GL_NICEST);
  glHint(GL_GENERATE_MIPMAP_HINT, GL_NICEST);
  // Discards any error flag these fixed-function state calls left, so later error checks start
  // clean.
  glGetError();

  if (!glLoadEntryPoints(context->glVersion, context->extensions.c_str())) {
    // The copy is needed because releaseGlContext clears glVersionText before the message is
    // built.
    const std::string version = context->glVersionText;
    releaseGlContext(context);
    context->failureText = "The display's OpenGL (" + version +
                           ") lacks the shader or framebuffer objects Morvex draws with.";
    return false;
  }
  // Force the first viewport set-up to take effect.
  const int32_t vw = context->viewportWidth, vh = context->viewportHeight;
  // setViewport returns early when the rectangle is unchanged. Setting the stored width to -1
  // makes that check fail for the stored size, so glViewport and the projection are applied on
  // this new context.
  context->viewportWidth = -1;
  setViewport(context, 0, 0, vw, vh);
  // Starts at 0 because glSetSwapInterval raises it to 1 only after it has measured that swaps
  // block.
  context->vsync = 0;
  glSetSwapInterval(context, vsync);
  return true;
}

// Turning the interval off succeeds whenever a context exists. Turning it on succeeds only if SDL
// accepts interval 1 and the timed swaps pass vsyncSwapsBlock. On every failure the interval goes
// back to 0 and vsync stays 0.
bool glSetSwapInterval(GlContext* context, bool on) {
  if (!context->glContext) return false;
  if (!on) {
    SDL_GL_SetSwapInterval(0);
    context->vsync = 0;
    return true;
  }
  if (SDL_GL_SetSwapInterval(1) != 0) {
    context->vsync = 0;
    return false;
  }
  // Trust the interval only when swaps now block for about a display frame; some drivers accept it and
  // still return at once (SDL's offscreen driver, some remote displays).
  SDL_Window* w = static_cast<SDL_Window*>(context->window);
  // Eight gaps between successive swap timestamps are compared by vsyncSwapsBlock with the
  // display's refresh rate.
  constexpr int kSwaps = 8;
  double intervals[kSwaps];
  SDL_GL_SwapWindow(w);  // let a pending frame drain first
  double last = pacingNow();
  for (int i = 0; i < kSwaps; ++i) {
    SDL_GL_SwapWindow(w);
    const double now = pacingNow();
    intervals[i] = now - last;
    last = now;
  }
  if (!vsyncSwapsBlock(intervals, kSwaps, displayRefreshHz(w))) {
    SDL_GL_SetSwapInterval(0);
    context->vsync = 0;
    return false;
  }
  context->vsync = 1;
  return true;
}

// With no context, this only resets the fields. The window pointer is kept. gGl is reset to null
// pointers, so entry points from the released context are no longer reachable.
void releaseGlContext(GlContext* context) {
  if (context->glContext) {
    SDL_GL_MakeCurrent(static_cast<SDL_Window*>(context->window), nullptr);
    SDL_GL_DeleteContext(static_cast<SDL_GLContext>(context->glContext));
  }
  context->glContext = nullptr;
  context->glVersionText.clear();
  context->glslVersionText.clear();
  context->extensions.clear();
  context->glVersion = context->glslVersion = 0.0;
  context->vsync = 0;
  gGl = GlEntryPoints{};
}

void glSwapWindowBuffers(GlContext* context) {
  if (context->window) SDL_GL_SwapWindow(static_cast<SDL_Window*>(context->window));
}

// The swap comes first, so pacingFrameShown runs only after the frame has been handed to SDL.
void glPresentFrame(GlContext* context) {
  glSwapWindowBuffers(context);
  pacingFrameShown(context);
}

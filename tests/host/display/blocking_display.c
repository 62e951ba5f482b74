/* A display whose buffer swaps wait for its refresh, for tests of the swap-paced frame loop. Preloaded
 * into the program (LD_PRELOAD) under Xvfb, whose own swaps never wait:
 *   - SDL_GL_SetSwapInterval(0 or 1) always succeeds (the real call is asked for 0, so the server never
 *     waits by itself), and SDL_GL_GetSwapInterval reports what was set;
 *   - SDL_GL_SwapWindow swaps, and with interval 1 then returns only at the display's next refresh: the
 *     refreshes fall on a fixed grid of MORVEX_TEST_DISPLAY_HZ per second (default 60) on the monotonic
 *     clock, so a frame that misses one waits for the next, as on a real display;
 *   - the display modes report that refresh rate;
 *   - with MORVEX_TEST_NO_GL_CONTEXT=1, SDL_GL_CreateContext fails (a display without usable OpenGL).
 * At exit, with MORVEX_TEST_DISPLAY_LOG=<file>, it appends "swaps <n> waited <m>" to that file. */
#define _GNU_SOURCE
#include <SDL2/SDL.h>
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

static int gInterval = 0;
static double gHz = 0.0;
static double gGridStart = -1.0;
static unsigned long long gSwaps = 0, gWaited = 0;

static double displayHz(void) {
  if (gHz <= 0.0) {
    const char* text = getenv("MORVEX_TEST_DISPLAY_HZ");
    gHz = text ? atof(text) : 0.0;
    if (gHz <= 0.0) gHz = 60.0;
  }
  return gHz;
}

static double nowSeconds(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (double)t.tv_sec + (double)t.tv_nsec * 1e-9;
}

static void* realFunction(const char* name) {
  void* f = dlsym(RTLD_NEXT, name);
  if (!f) {
    fprintf(stderr, "blocking_display: %s not found\n", name);
    abort();
  }
  return f;
}

static void writeLog(void) {
  const char* path = getenv("MORVEX_TEST_DISPLAY_LOG");
  if (!path || !*path) return;
  FILE* f = fopen(path, "a");
  if (!f) return;
  fprintf(f, "swaps %llu waited %llu\n", gSwaps, gWaited);
  fclose(f);
}

int SDL_GL_SetSwapInterval(int interval) {
  static int (*real)(int) = NULL;
  if (!real) real = (int (*)(int))realFunction("SDL_GL_SetSwapInterval");
  if (interval != 0 && interval != 1) return real(interval);
  real(0);
  gInterval = interval;
  return 0;
}

int SDL_GL_GetSwapInterval(void) { return gInterval; }

void SDL_GL_SwapWindow(SDL_Window* window) {
  static void (*real)(SDL_Window*) = NULL;
  if (!real) {
    real = (void (*)(SDL_Window*))realFunction("SDL_GL_SwapWindow");
    atexit(writeLog);
  }
  real(window);
  ++gSwaps;
  if (gInterval == 0) return;
  const double period = 1.0 / displayHz();
  const double now = nowSeconds();
  if (gGridStart < 0.0) gGridStart = now;
  /* The next refresh after now. */
  const double k = (double)(long long)((now - gGridStart) / period) + 1.0;
  const double next = gGridStart + k * period;
  struct timespec until;
  until.tv_sec = (time_t)next;
  until.tv_nsec = (long)((next - (double)until.tv_sec) * 1e9);
  if (until.tv_nsec >= 1000000000L) {
    until.tv_sec += 1;
    until.tv_nsec -= 1000000000L;
  }
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, NULL) != 0) {
  }
  ++gWaited;
}

static void reportRefresh(SDL_DisplayMode* mode) {
  if (mode) mode->refresh_rate = (int)(displayHz() + 0.5);
}

int SDL_GetCurrentDisplayMode(int displayIndex, SDL_DisplayMode* mode) {
  static int (*real)(int, SDL_DisplayMode*) = NULL;
  if (!real) real = (int (*)(int, SDL_DisplayMode*))realFunction("SDL_GetCurrentDisplayMode");
  const int result = real(displayIndex, mode);
  if (result == 0) reportRefresh(mode);
  return result;
}

int SDL_GetDesktopDisplayMode(int displayIndex, SDL_DisplayMode* mode) {
  static int (*real)(int, SDL_DisplayMode*) = NULL;
  if (!real) real = (int (*)(int, SDL_DisplayMode*))realFunction("SDL_GetDesktopDisplayMode");
  const int result = real(displayIndex, mode);
  if (result == 0) reportRefresh(mode);
  return result;
}

int SDL_GetWindowDisplayMode(SDL_Window* window, SDL_DisplayMode* mode) {
  static int (*real)(SDL_Window*, SDL_DisplayMode*) = NULL;
  if (!real) real = (int (*)(SDL_Window*, SDL_DisplayMode*))realFunction("SDL_GetWindowDisplayMode");
  const int result = real(window, mode);
  if (result == 0) reportRefresh(mode);
  return result;
}

SDL_GLContext SDL_GL_CreateContext(SDL_Window* window) {
  static SDL_GLContext (*real)(SDL_Window*) = NULL;
  if (!real) real = (SDL_GLContext (*)(SDL_Window*))realFunction("SDL_GL_CreateContext");
  const char* fail = getenv("MORVEX_TEST_NO_GL_CONTEXT");
  if (fail && fail[0] == '1') {
    /* Looked up, not linked: the library stays free of SDL itself. */
    int (*setError)(const char*, ...) = (int (*)(const char*, ...))realFunction("SDL_SetError");
    setError("the test display offers no OpenGL context");
    return NULL;
  }
  return real(window);
}

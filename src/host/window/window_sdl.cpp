/*
 * Runs the program's SDL window on the main thread and connects it to the emulation through shared
 * atomics and callbacks. windowCreate starts SDL video, creates a hidden OpenGL window sized from
 * the saved rectangle or the desktop, and installs the icon and the X11 display-loss handlers. It
 * also registers the mouse-capture and joystick-reader callbacks that the emulation thread calls.
 * windowPumpEvents must run repeatedly on the main thread: it drains SDL events into the input
 * routing and the joystick slots, runs the calls other threads posted, then records the window
 * rectangle and the cursor's visibility. windowDestroy undoes windowCreate, unless the display
 * connection was lost.
 */
#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>
#include <dlfcn.h>
#include <lodepng.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/config/settings.h"
#include "platform/platform_time.h"
#include "app/startup/startup.h"
#include "app/window/main_thread_calls.h"
#include "app/window/media_request.h"
#include "host/window/window.h"
#include "app/window/window_input.h"
#include "app/window/window_state.h"
#include "foundation/console_lines.h"
#include "frontend/render/embedded_assets.h"
#include "frontend/render/gl_layer.h"
#include "machine/emulation/emulation_thread.h"
#include "machine/input/host_keys.h"
#include "machine/emulation/front_end_flags.h"

namespace {

// gMainWindow is stored untyped; this is null before windowCreate and after windowDestroy, so
// callers test it before use.
SDL_Window* window() { return static_cast<SDL_Window*>(gMainWindow); }

// Mirrors the last state given to SDL_ShowCursor, so setCursorShown reaches SDL only when the
// state changes.
bool gCursorShown = true;

// Host joysticks 0 and 1: the main thread opens them and keeps their state from SDL's events; the
// emulation thread reads the snapshot at each frame end.
struct HostJoystickSlot {
  SDL_Joystick* joystick = nullptr;  // main thread only
  SDL_JoystickID instance = -1;      // main thread only
  // Set with release only after the axes and buttons were reset, so a reader whose acquire load
  // sees 1 also sees the reset values.
  std::atomic<uint8_t> present{0};
  // Stored as SDL's signed axis value plus 32768, giving 0..65535: -32768 becomes 0, 0 becomes
  // 32768, 32767 becomes 65535.
  std::atomic<uint32_t> axes[6] = {32767, 32767, 32767, 32767, 32767, 32767};  // X, Y, Z, R, U, V
  // Bit n is set while button n is held; only buttons 0..31 fit.
  std::atomic<uint32_t> buttons{0};
};
// Only the first two joysticks get a slot; when both slots are taken, joystickAdded opens nothing
// and joystickSlot ignores the device's events.
HostJoystickSlot gJoysticks[2];

// Installed as gHostJoystickReader. It returns false for ids of 2 and above or for an empty slot.
// Each field is loaded separately, so the axes and buttons can come from different SDL events.
bool readHostJoystick(uint32_t id, HostJoystickState* state) {
  if (id >= 2 || !gJoysticks[id].present.load(std::memory_order_acquire)) return false;
  const HostJoystickSlot& slot = gJoysticks[id];
  state->x = slot.axes[0].load(std::memory_order_relaxed);
  state->y = slot.axes[1].load(std::memory_order_relaxed);
  state->z = slot.axes[2].load(std::memory_order_relaxed);
  state->r = slot.axes[3].load(std::memory_order_relaxed);
  state->u = slot.axes[4].load(std::memory_order_relaxed);
  state->v = slot.axes[5].load(std::memory_order_relaxed);
  state->buttons = slot.buttons.load(std::memory_order_relaxed);
  return true;
}

// The window's icon: the embedded 64 x 64 picture (a window without it keeps the system's).
void setWindowIcon(SDL_Window* window) {
  unsigned char* pixels = nullptr;
  unsigned width = 0, height = 0;
  // Decodes to 8-bit RGBA; on failure, whatever buffer lodepng returned is freed and the system
  // icon stays.
  if (lodepng_decode32(&pixels, &width, &height, kWindowIconImage.bytes, kWindowIconImage.size) != 0 || !pixels) {
    std::free(pixels);
    return;
  }
  // The surface borrows the pixel buffer with a pitch of width × 4 bytes, so the buffer is freed
  // only after the surface.
  if (SDL_Surface* icon = SDL_CreateRGBSurfaceWithFormatFrom(pixels, static_cast<int>(width), static_cast<int>(height),
                                                             32, static_cast<int>(width * 4), SDL_PIXELFORMAT_RGBA32)) {
    SDL_SetWindowIcon(window, icon);
    SDL_FreeSurface(icon);
  }
  std::free(pixels);
}

// Matches by SDL instance id, the id later joystick events carry, not the device index used to
// open the joystick.
HostJoystickSlot* joystickSlot(SDL_JoystickID instance) {
  for (HostJoystickSlot& slot : gJoysticks) {
    if (slot.joystick && slot.instance == instance) return &slot;
  }
  return nullptr;
}

// Takes the first free slot. If SDL_JoystickOpen fails, no other slot is tried and the device
// stays unused.
void joystickAdded(int deviceIndex) {
  for (HostJoystickSlot& slot : gJoysticks) {
    if (slot.joystick) continue;
    slot.joystick = SDL_JoystickOpen(deviceIndex);
    if (!slot.joystick) return;
    slot.instance = SDL_JoystickInstanceID(slot.joystick);
    for (auto& axis : slot.axes) axis.store(32767);
    slot.buttons.store(0);
    slot.present.store(1, std::memory_order_release);
    return;
  }
}

void joystickRemoved(SDL_JoystickID instance) {
  if (HostJoystickSlot* slot = joystickSlot(instance)) {
    // Cleared before the close, so the emulation thread stops reading the slot before it is freed
    // and reused.
    slot->present.store(0, std::memory_order_release);
    SDL_JoystickClose(slot->joystick);
    slot->joystick = nullptr;
    // With the joystick and instance cleared, joystickSlot no longer matches this device's late
    // events.
    slot->instance = -1;
  }
}
// The main thread's copy of SDL's relative mouse mode, set by the MouseCapture call and passed
// with every motion event.
bool gRelativeMouse = false;

// The X server going away (closed, crashed, the session ended): Xlib calls its I/O error handler and then
// its exit handler, whose default ends the process at once, without the settings, the exit state or a
// running recording. Here the program is told to end instead, and the exit handler returns: Xlib marks
// the connection dead, later calls on it fail, and the shutdown runs as after a close. The handlers are
// looked up in the Xlib that SDL loaded (an Xlib without exit handlers keeps its default).
std::atomic<uint8_t> gDisplayLost{0};

// Only flags are set here; the connection is already dead, so nothing touches Xlib.
int onDisplayIoError(void*) {
  gDisplayLost.store(1, std::memory_order_release);
  gAppRunning.store(0, std::memory_order_release);
  return 0;
}

// Xlib's other threads may wait for the dead connection for good: the program's end is taken from here
// (the hook never returns); without a hook Xlib ends the process as it would.
void onDisplayIoErrorExit(void*, void*) {
  gDisplayLost.store(1, std::memory_order_release);
  gAppRunning.store(0, std::memory_order_release);
  // The hook may save state before the process ends; _exit then skips atexit handlers and stdio
  // flushing, with exit status 1.
  if (gWindowDisplayLostHook) gWindowDisplayLostHook();
  _exit(1);
}

void installDisplayLossHandlers(SDL_Window* w) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  // Only X11 windows with a display get the handlers; other video backends return here.
  if (!SDL_GetWindowWMInfo(w, &info) || info.subsystem != SDL_SYSWM_X11 || !info.info.x11.display) return;
  // RTLD_NOLOAD gives a handle only to the Xlib already in the process, so no second copy is
  // loaded; the dlclose below drops just this extra reference.
  void* xlib = dlopen("libX11.so.6", RTLD_NOW | RTLD_NOLOAD);
  if (!xlib) return;
  using IoErrorHandler = int (*)(void*);
  using ExitHandler = void (*)(void*, void*);
  const auto setExitHandler = reinterpret_cast<void (*)(void*, ExitHandler, void*)>(dlsym(xlib, "XSetIOErrorExitHandler"));
  const auto setIoHandler = reinterpret_cast<IoErrorHandler (*)(IoErrorHandler)>(dlsym(xlib, "XSetIOErrorHandler"));
  // Both functions are required, so the I/O handler is never installed without the exit handler.
  if (setExitHandler && setIoHandler) {
    setIoHandler(onDisplayIoError);
    setExitHandler(info.info.x11.display, onDisplayIoErrorExit, nullptr);
  }
  dlclose(xlib);
}

void setCursorShown(bool shown) {
  if (shown == gCursorShown) return;
  gCursorShown = shown;
  SDL_ShowCursor(shown ? SDL_ENABLE : SDL_DISABLE);
}

// The emulation thread asks for raw mouse movement while the 1351 emulation is on; SDL's relative mode
// must be switched on the main thread.
void requestMouseCapture(bool capture) { mainThreadPost(MainThreadCallKind::MouseCapture, capture ? 1 : 0); }

void handleWindowEvent(const SDL_WindowEvent& e) {
  switch (e.event) {
    case SDL_WINDOWEVENT_SIZE_CHANGED:
      // data1 and data2 carry the new client width and height.
      gClientWidth.store(e.data1, std::memory_order_relaxed);
      gClientHeight.store(e.data2, std::memory_order_relaxed);
      break;
    case SDL_WINDOWEVENT_MINIMIZED:
      windowSetMinimized(true);
      break;
    case SDL_WINDOWEVENT_RESTORED:
    case SDL_WINDOWEVENT_MAXIMIZED:
    case SDL_WINDOWEVENT_SHOWN:
      windowSetMinimized(false);
      break;
    case SDL_WINDOWEVENT_FOCUS_GAINED:
      gWindowActive.store(1, std::memory_order_relaxed);
      windowRouteActivate(true);
      break;
    case SDL_WINDOWEVENT_FOCUS_LOST:
      gWindowActive.store(0, std::memory_order_relaxed);
      windowRouteActivate(false);
      hostKeysFocusLost(&gHostKeyState);
      break;
    case SDL_WINDOWEVENT_LEAVE:
      // -1, -1 marks the pointer as outside the window, and both buttons read as released.
      gMouseX.store(-1, std::memory_order_relaxed);
      gMouseY.store(-1, std::memory_order_relaxed);
      gMouseButtonLeft.store(0, std::memory_order_relaxed);
      gMouseButtonRight.store(0, std::memory_order_relaxed);
      break;
    case SDL_WINDOWEVENT_CLOSE:
      // Closing the window ends the program the same way SDL_QUIT does.
      gAppRunning.store(0, std::memory_order_release);
      break;
    default:
      break;
  }
}

void handleEvent(const SDL_Event& e) {
  switch (e.type) {
    case SDL_QUIT:
      gAppRunning.store(0, std::memory_order_release);
      break;
    case SDL_WINDOWEVENT:
      handleWindowEvent(e.window);
      break;
    case SDL_KEYDOWN:
    case SDL_KEYUP:
      // The repeat flag lets the key routing tell auto-repeat from a fresh press.
      windowRouteKey(static_cast<uint16_t>(e.key.keysym.scancode), e.type == SDL_KEYDOWN, e.key.repeat != 0);
      break;
    case SDL_TEXTINPUT:
      windowRouteText(e.text.text);
      break;
    case SDL_MOUSEMOTION:
      // Both the absolute position and the relative deltas are passed; gRelativeMouse tells which
      // one applies.
      windowMouseMotion(e.motion.x, e.motion.y, e.motion.xrel, e.motion.yrel, gRelativeMouse);
      break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
      // Only the left and right buttons are forwarded, as index 0 and 1; other buttons are
      // dropped.
      if (e.button.button == SDL_BUTTON_LEFT || e.button.button == SDL_BUTTON_RIGHT) {
        windowMouseButton(e.button.button == SDL_BUTTON_LEFT ? 0 : 1, e.type == SDL_MOUSEBUTTONDOWN, e.button.clicks,
                          e.button.x, e.button.y);
      }
      break;
    case SDL_JOYDEVICEADDED:
      joystickAdded(e.jdevice.which);
      break;
    case SDL_JOYDEVICEREMOVED:
      joystickRemoved(e.jdevice.which);
      break;
    case SDL_JOYAXISMOTION:
      // Axes 6 and up have no field and are ignored. Example: SDL value -16384 is stored as 16384.
      if (HostJoystickSlot* slot = joystickSlot(e.jaxis.which); slot && e.jaxis.axis < 6) {
        slot->axes[e.jaxis.axis].store(static_cast<uint32_t>(static_cast<int32_t>(e.jaxis.value) + 32768));
      }
      break;
    case SDL_JOYBUTTONDOWN:
    case SDL_JOYBUTTONUP:
      // Buttons 32 and up are ignored, since shifting 1u by 32 or more is undefined.
      if (HostJoystickSlot* slot = joystickSlot(e.jbutton.which); slot && e.jbutton.button < 32) {
        const uint32_t bit = 1u << e.jbutton.button;
        if (e.type == SDL_JOYBUTTONDOWN) {
          // The read-modify-write keeps other buttons' bits intact while the emulation thread
          // reads the word.
          slot->buttons.fetch_or(bit);
        } else {
          slot->buttons.fetch_and(~bit);
        }
      }
      break;
    case SDL_DROPBEGIN:
      windowDropBegin();
      break;
    case SDL_DROPFILE:
      windowDropFile(e.drop.file);
      // SDL allocates the dropped path, and it is freed right after windowDropFile returns, so
      // that call cannot keep the pointer.
      SDL_free(e.drop.file);
      break;
    case SDL_DROPTEXT:
      // Dropped text is not used, but SDL's string must still be freed.
      SDL_free(e.drop.file);
      break;
    case SDL_DROPCOMPLETE:
      windowDropComplete();
      // Raises the window after a drop so it takes focus back from the file manager.
      if (window()) SDL_RaiseWindow(window());
      break;
    default:
      break;
  }
}

// Runs on the main thread the requests other threads posted, in the order windowPumpEvents takes
// them.
void runMainThreadCall(const MainThreadCall& call) {
  switch (call.kind) {
    case MainThreadCallKind::ToggleFullscreen:
      // The value is a monitor index; -1 toggles on the current display.
      toggleFullscreen(call.value);
      break;
    case MainThreadCallKind::SetClipboardText:
      SDL_SetClipboardText(call.text.c_str());
      break;
    case MainThreadCallKind::MessageBox:
      showMessageBox(call.text);
      break;
    case MainThreadCallKind::ShowWindow:
      if (window()) SDL_ShowWindow(window());
      break;
    case MainThreadCallKind::RaiseWindow:
      if (window()) SDL_RaiseWindow(window());
      break;
    case MainThreadCallKind::MouseCapture:
      gRelativeMouse = call.value != 0;
      SDL_SetRelativeMouseMode(gRelativeMouse ? SDL_TRUE : SDL_FALSE);
      if (!gRelativeMouse) {
        // The raw deltas are zeroed on release, so leftover movement is not applied after capture
        // ends.
        gRawMouseDeltaX.store(0, std::memory_order_relaxed);
        gRawMouseDeltaY.store(0, std::memory_order_relaxed);
      }
      break;
    case MainThreadCallKind::KeepDisplayAwake:
      if (call.value) {
        SDL_DisableScreenSaver();
      } else {
        SDL_EnableScreenSaver();
      }
      break;
    case MainThreadCallKind::GetClipboardText:
      mainThreadAnswer(call, clipboardGetText());
      break;
  }
}

bool messageBoxesPossible() {
  const char* off = getenv("MORVEX_NO_MESSAGE_BOXES");
  // Any non-empty value other than "0" turns message boxes off: "1" disables them, "0" keeps them.
  if (off && off[0] && strcmp(off, "0") != 0) return false;
  const char* driver = getenv("SDL_VIDEODRIVER");
  // The offscreen and dummy drivers have no screen to show a box on.
  if (driver && (strcmp(driver, "offscreen") == 0 || strcmp(driver, "dummy") == 0)) return false;
  const char* display = getenv("DISPLAY");
  const char* wayland = getenv("WAYLAND_DISPLAY");
  // A box needs a non-empty DISPLAY or WAYLAND_DISPLAY.
  return (display && display[0]) || (wayland && wayland[0]);
}

}  // namespace

// The text always goes to stderr, ending with a newline; the box is shown in addition when
// possible. window() may still be null, in which case SDL shows the box without a parent.
void showMessageBox(const std::string& text) {
  fprintf(stderr, "%s", text.c_str());
  if (text.empty() || text.back() != '\n') fputc('\n', stderr);
  fflush(stderr);
  if (messageBoxesPossible()) SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_WARNING, "Morvex", text.c_str(), window());
}

std::string clipboardGetText() {
  char* text = SDL_GetClipboardText();
  // A null clipboard result becomes an empty string.
  std::string result = text ? text : "";
  SDL_free(text);
  return result;
}

// Builds the display part of error messages. Example: driver x11 with DISPLAY ":0" gives video
// driver "x11", DISPLAY ":0".
std::string windowDisplayDescription() {
  std::string text;
  // Before SDL video is initialized, the driver named in SDL_VIDEODRIVER is reported instead.
  const char* driver = SDL_WasInit(SDL_INIT_VIDEO) ? SDL_GetCurrentVideoDriver() : getenv("SDL_VIDEODRIVER");
  if (driver && driver[0]) text = std::string("video driver \"") + driver + "\"";
  for (const char* name : {"WAYLAND_DISPLAY", "DISPLAY"}) {
    const char* value = getenv(name);
    if (!value || !value[0]) continue;
    if (!text.empty()) text += ", ";
    text += std::string(name) + " \"" + value + "\"";
  }
  return text.empty() ? "no display set (DISPLAY and WAYLAND_DISPLAY are empty)" : text;
}

bool windowCreate(std::string* error) {
  // Keeps SDL from installing its own SIGINT and SIGTERM handlers.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  // On failure *error is filled, so error must not be null.
  if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
    *error = "Cannot open the display (" + windowDisplayDescription() + "): " + SDL_GetError() +
             "\nMorvex needs a desktop session with OpenGL, or SDL_VIDEODRIVER=offscreen without one.";
    return false;
  }
  const char* driver = SDL_GetCurrentVideoDriver();
  if (driver && (strcmp(driver, "offscreen") == 0 || strcmp(driver, "dummy") == 0)) {
    consoleEcho(&gConsoleLines, "Video driver \"%s\": the window is invisible.\n", driver);
  }
  // The visual is chosen when the window is made: ask for the context's format here already.
  glRequestContextFormat();

  const MainWindowRect& rect = gMainWindowRect;
  // Example: a saved rectangle {100, 50, 740, 530} gives 640 × 480.
  int width = rect.right - rect.left, height = rect.bottom - rect.top;
  if (width <= 0 || height <= 0) {
    // No window rectangle in the configuration: the primary screen's size.
    SDL_DisplayMode mode;
    // Display 0's desktop mode; if it cannot be read, 640 × 480.
    if (SDL_GetDesktopDisplayMode(0, &mode) == 0 && mode.w > 0 && mode.h > 0) {
      width = mode.w;
      height = mode.h;
    } else {
      width = 640;
      height = 480;
    }
  }
  // The window stays hidden until SDL_ShowWindow, which the ShowWindow main-thread call runs.
  SDL_Window* w = SDL_CreateWindow("Morvex", rect.left, rect.top, width, height,
                                   SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_HIDDEN);
  if (!w) {
    *error = "Cannot create an OpenGL window on the display (" + windowDisplayDescription() + "): " + SDL_GetError();
    // Undoes the SDL_Init above, so a failed create leaves SDL shut down.
    SDL_Quit();
    return false;
  }
  // Stored before the handlers and the icon, so window() returns it from here on.
  gMainWindow = w;
  installDisplayLossHandlers(w);
  setWindowIcon(w);
  // Typed characters (SDL_TEXTINPUT) feed the prompts' text input field.
  SDL_StartTextInput();
  // The display stays on while the program runs.
  SDL_DisableScreenSaver();
  // Reads back the size and position the window manager actually gave, and stores them as the
  // saved rectangle.
  SDL_GetWindowSize(w, &width, &height);
  int x = 0, y = 0;
  SDL_GetWindowPosition(w, &x, &y);
  gMainWindowRect = {x, y, x + width, y + height};
  gClientWidth.store(width);
  gClientHeight.store(height);
  // Starting the countdown now shows the cursor for a while after the window opens.
  gCursorCountdownStart.store(platformTickMs());
  gHostMouseCapture = requestMouseCapture;
  // Joysticks are optional: without the subsystem the ports read as centred and released.
  if (SDL_InitSubSystem(SDL_INIT_JOYSTICK) == 0) gHostJoystickReader = readHostJoystick;
  // -1 on a window that is not yet full screen enters full-desktop mode on its current display.
  if (gFullscreen) toggleFullscreen(-1);
  return true;
}

void (*gWindowDisplayLostHook)() = nullptr;

bool windowDisplayLost() { return gDisplayLost.load(std::memory_order_acquire) != 0; }

void windowDestroy() {
  // A connection that is gone cannot be closed in order: the process ends without it.
  if (windowDisplayLost()) {
    // The window is not destroyed and SDL_Quit is not called on a lost connection.
    gMainWindow = nullptr;
    return;
  }
  // The callbacks are cleared before the joysticks close, so the emulation thread stops using them
  // first.
  gHostMouseCapture = nullptr;
  gHostJoystickReader = nullptr;
  for (HostJoystickSlot& slot : gJoysticks) {
    slot.present.store(0);
    if (slot.joystick) SDL_JoystickClose(slot.joystick);
    slot.joystick = nullptr;
  }
  if (window()) SDL_DestroyWindow(window());
  gMainWindow = nullptr;
  SDL_Quit();
}

void toggleFullscreen(int32_t monitorIndex) {
  SDL_Window* w = window();
  if (!w) return;
  // Compares against the whole FULLSCREEN_DESKTOP mask, since it includes the plain FULLSCREEN
  // bit; exclusive full screen alone does not count.
  const bool full = (SDL_GetWindowFlags(w) & SDL_WINDOW_FULLSCREEN_DESKTOP) == SDL_WINDOW_FULLSCREEN_DESKTOP;
  // Cases: -1 while full goes back to windowed. -1 while windowed enters full screen where the
  // window is. A valid index leaves full screen if needed, moves the window to that display's
  // origin and enters full screen there. An out-of-range index enters full screen on the current
  // display.
  if (full && monitorIndex < 0) {
    SDL_SetWindowFullscreen(w, 0);
    gFullscreenActive = 0;
  } else {
    if (monitorIndex >= 0 && monitorIndex < SDL_GetNumVideoDisplays()) {
      SDL_Rect bounds;
      if (SDL_GetDisplayBounds(monitorIndex, &bounds) == 0) {
        if (full) SDL_SetWindowFullscreen(w, 0);
        SDL_SetWindowPosition(w, bounds.x, bounds.y);
      }
    }
    // gFullscreenActive is set only when SDL succeeds.
    if (SDL_SetWindowFullscreen(w, SDL_WINDOW_FULLSCREEN_DESKTOP) == 0) gFullscreenActive = 1;
  }
  // Raised on every call, even when SDL changed nothing.
  gFullscreenChanged.store(1, std::memory_order_release);
}

void windowPumpEvents() {
  SDL_Event e;
  while (SDL_PollEvent(&e)) handleEvent(e);
  MainThreadCall call;
  while (mainThreadTake(&call)) runMainThreadCall(call);

  SDL_Window* w = window();
  if (!w) return;
  const uint32_t flags = SDL_GetWindowFlags(w);
  // The FULLSCREEN bit is also set in desktop mode, so the saved rectangle keeps only windowed,
  // non-minimized geometry.
  if (!(flags & (SDL_WINDOW_MINIMIZED | SDL_WINDOW_FULLSCREEN))) {
    int x = 0, y = 0, width = 0, height = 0;
    SDL_GetWindowPosition(w, &x, &y);
    SDL_GetWindowSize(w, &width, &height);
    gMainWindowRect = {x, y, x + width, y + height};
  }
  // Cursor: hidden in full screen while the mouse drives the 1351; otherwise shown for a while after
  // each movement.
  if (gFullscreenActive && gMouseEmulation && !gVirtualKeyboardVisible) {
    setCursorShown(false);
  } else {
    // Outside the 1351 full-screen case, the cursor shows while the countdown started by the last
    // movement is running.
    setCursorShown(cursorCountdownRunning(platformTickMs()));
  }
}

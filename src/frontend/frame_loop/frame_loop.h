// The render/UI thread's frame loop: pacing, the render side of the frame hand-off, frame blending, the
// upload and the drawing order. The GL-free parts (decisions and pixel work) live in frame_loop.cpp so
// that tests run them without a context; render_thread_gl.cpp is the thread itself.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

struct ThreadRecord;
// Never destroyed: when the X server goes away, Xlib ends the process from inside the main thread's event
// poll while this thread may wait on the display's lock; an exit-time destructor joining it would hang.
extern ThreadRecord& gRenderThread;

extern uint8_t gAppliedVsync;                  // effective VSync last given to glSetSwapInterval
extern double gFramesPerSecond;                // target C64 rate (nominal x 0.5 / 1 / 2)
extern double gFramesPerSecondSmoothed;        // the target followed smoothly
extern double gDisplayFrameRate;               // rate at which frames are requested
extern std::atomic<uint32_t> gHandoffRasterLine;  // VIC-II raster line at the hand-off
extern std::atomic<uint64_t> gFramesShown;     // swaps of the frame loop since start (for measurements)

// Thread body; the argument is ignored.
void renderThreadMain(void* argument);

// Nominal frame rate of the current video standard: clock / (lines x cycles per line).
double nominalFrameRate();
// Visible lines of the current video standard (288 PAL, 240 NTSC).
uint32_t visibleLineCount();

// Inputs of the per-frame pacing decision.
struct PacingInputs {
  bool vsyncSetting = false;      // VSYNC
  bool vsyncTrusted = false;      // the swap interval was accepted and swaps block
  bool warp = false, gameplayRendering = false, sidVideo = false, typingWithBusyDrive = false;
  bool minimized = false, speedOverride = false, interpolation = false;
};
// The rates and the clock the pacing decision reads.
struct PacingRates {
  double nominal = 50.0;          // nominal C64 frame rate of the video standard
  double smoothed = 50.0;         // gFramesPerSecondSmoothed (the speed override's target, followed)
  double measured = 0.0;          // the loop rate the frame meter measured (displayFrameRate)
  double lastDisplayRate = 50.0;  // gDisplayFrameRate before this pass
  uint32_t cyclesPerFrame = 312 * 63;  // cycles of one C64 frame
  bool paused = false;            // no frame is requested
  double sinceLastPass = 0.0;     // clock pacing: real seconds since the time the previous pass stood for
  double cycleCarry = 0.0;        // clock pacing: the fraction of a cycle the previous budgets left over
  // Paced by the swap with blending: the frame meter's last interval (the real time of the previous
  // pass), and the real time the passes have not yet asked of the C64 (carried over, see below).
  double frameSeconds = 0.0;
  double owedSeconds = 0.0;
};
// Passes that come late ask at most this many C64 frames of cycles: after a stall the machine does not
// race to catch up with all of it.
constexpr double kPacingMaxFramesPerPass = 4.0;

struct PacingDecision {
  bool effectiveVsync = false;  // the swap interval to apply
  bool byClock = false;         // the loop waits on the clock (VSync not in effect or not honoured)
  double displayRate = 50.0;    // new gDisplayFrameRate
  // Paced by the swap or free-running: emulationSetCycleBudget's arguments (frame mode or the Part's
  // budget mode, as the emulation thread decides from them).
  double c64Rate = 50.0, requestRate = 50.0;
  bool interpolate = false;
  // Paced by the clock: how long to wait from now (0 when the pass is late), the real time this pass
  // stands for (the previous pass's time moves on by it), and the cycles the request runs: the C64
  // time of that real time, at most kPacingMaxFramesPerPass frames, with the rounding carried over.
  double waitSeconds = 0.0;
  double passSeconds = 0.0;
  uint32_t budgetCycles = 0;
  double cycleCarry = 0.0;
  double cyclesPerAudioSample = 0.0;  // emulated cycles per output sample at 45454 Hz
  double owedSeconds = 0.0;           // paced by the swap with blending: the new owed real time
};
// The per-pass pacing decision. Paced by the swap (VSync in effect and honoured) or free-running, the
// loop does not wait and the request rate is the measured loop rate (blending) or the nominal rate. With
// blending each pass asks for one smoothed loop period of C64 time, and the smoothing follows a change of
// the frame rate (a display that misses refreshes on a loaded machine) only over some 20 frames, while
// C64 time, and the sound with it, would fall behind real time or run ahead of it by up to 20 times the
// change (more than the sound ring holds): half of the real time the passes stood for and did not ask
// for yet is added to each pass's period (a stall counts as four C64 frames at most). Paced
// by the clock, the loop waits for the period of the target rate (nominal, or the speed override's), and
// a pass that comes late asks the cycles of the real time that passed, so emulated time and sound follow
// real time whatever the frame rate; only frames shown drop.
PacingDecision framePacingDecide(const PacingInputs& in, const PacingRates& rates);

// The effective VSync E of a frame.
bool frameEffectiveVsync(const PacingInputs& in);
// True when the frame is paced by the swap (VSync in effect and trusted) or runs free; false when the
// loop waits on the clock. VSync that the display does not honour never counts as pacing.
bool frameSwapPaced(const PacingInputs& in);
// True in the free-running modes (warp, renderings, typing with a busy drive).
bool frameFreeRunning(const PacingInputs& in);

// Takes the finished frame into display: pixels of 32 bits. With blend, each of R, G, B is
// (front x (255 - w) + back x w) >> 8 with w = rasterLine x 255 / (linesPerFrame - 1), alpha 255;
// without, the back buffer is copied.
void frameTake(uint32_t* display, const uint32_t* front, const uint32_t* back, uint32_t pixels, bool blend,
               uint32_t rasterLine, uint32_t linesPerFrame);

// Trace mode: marks how far the beam has drawn the frame. writePosition counts the pixels of the 416-wide
// colour-index frame already output. Drawn pixels get blue 255, the others are halved (every byte
// shifted right by one). With doubling each frame line is two display rows: the rows of the lines
// before the beam's line are drawn, and of the beam's line pair the first writePosition mod 416 pixels
// of both rows.
void frameMarkBeam(uint32_t* pixels, uint32_t rows, uint32_t writePosition, bool doubled);

// Speed in percent of the nominal rate, rounded half up.
int frameSpeedPercent(double frameRate, double nominalRate);
// Colour of the load line: green below 50, yellow at 75, red from 75 to 100 (RGB 0..1).
void frameLoadColour(double load, float rgb[3]);

// ---- Start-up and shutdown services of the render/UI thread ----------------------------------------------

// The about screen's text: what the program is, the disclaimer and the acknowledgments.
void frameWriteAboutText();
// The last-exit state file: the data folder + "Morvex.MorvexState".
std::string lastExitStatePath();
// Start-up services once the renderer is ready, in this order: the forbidden-ADSR list
// (LIST_OF_FORBIDDEN_ADSR_VALUES, normalised in place), "[1541] Emulation started.", SID #1's model
// name as the first on-screen message, the power-on
// snapshot, the last-exit state as the first media request when none is pending, and drive 8 serving
// the data subfolder "IEC_Files". The emulation thread is parked meanwhile.
void frameStartupServices();
// Requests the last-exit state when no media request is pending (no file on the command line, none
// handed over). True when it was requested.
bool frameRequestLastExitState();
// True while the request of the last-exit state (frameRequestLastExitState) is still pending: the machine
// has not been given it yet.
bool frameLastExitStateAwaited();
// Shutdown: unless a tune plays or the last-exit state is still awaited (a quit right after the start
// would write a blank machine over it), snapshots the machine (once the emulation thread is parked) and
// writes it as the last-exit state, then prints "State saved (...)"; a failed write prints "Cannot save
// state to file ..." and leaves the old file as it was. True when the file was written.
bool frameSaveLastExitState();
// The render/UI thread's shutdown, after its loop, in this order: a sound recording or rendering still
// running is finished; a gameplay recording is saved with the messages of ALT+R; a replay is ended (its
// machine restored); a screenshot still being written is waited for and its result said; the last-exit
// state is saved (frameSaveLastExitState). A call while another thread runs them returns at once.
void frameShutdownServices();
// True once frameShutdownServices has finished at least once.
bool frameShutdownServicesDone();

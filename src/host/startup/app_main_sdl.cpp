// The program's start-up, message loop and shutdown (main thread).
#include <SDL2/SDL.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>
#include <sys/stat.h>

#include <cstdio>
#include <ctime>
#include <string>

#include "host/audio/audio_stream.h"
#include "app/config/config_keys.h"
#include "app/config/settings.h"
#include "app/crash/crash_dump.h"
#include "app/instance/instance_pipe.h"
#include "platform/platform_time.h"
#include "host/startup/app_main.h"
#include "app/startup/startup.h"
#include "app/window/media_request.h"
#include "host/window/window.h"
#include "foundation/config_store.h"
#include "foundation/console_lines.h"
#include "foundation/file_buffer.h"
#include "foundation/thread_record.h"
#include "frontend/frame_loop/frame_loop.h"
#include "machine/emulation/debug_cart.h"
#include "machine/emulation/emulation_thread.h"
#include "machine/vic/vic_ii.h"
#include "media/drive/drive1541.h"
#include "media/player/sid_tune.h"

namespace {

// SIGINT, SIGTERM, SIGHUP (the terminal closed) and SIGXFSZ (a file grew past the size limit) end the
// program the normal way, so the configuration, the exit state and a running recording are still
// written (a write that meets the size limit then fails and says so). A lock-free atomic store is safe
// in a signal handler.
void quitOnSignal(int) { gAppRunning.store(0, std::memory_order_release); }

void installQuitSignals() {
  struct sigaction action = {};
  action.sa_handler = quitOnSignal;
  // Interrupted calls resume; the program's own loops retry on EINTR all the same.
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGXFSZ}) sigaction(signal, &action, nullptr);
}

// Standard output may be a pipe whose reader has gone: the writes fail (EPIPE), the program goes on.
void ignoreBrokenPipes() {
  struct sigaction action = {};
  action.sa_handler = SIG_IGN;
  sigemptyset(&action.sa_mask);
  sigaction(SIGPIPE, &action, nullptr);
}

std::string gConfigPath;  // the configuration file, read at start and written at the end

// The end of the program once the window system's connection is gone (called from inside Xlib on the
// thread that met the loss; never returns). The render/UI thread ends its loop and runs its shutdown
// services unless it waits inside Xlib for good; then they run here (they touch no window). The rest
// is the normal shutdown less the window: the emulation thread stopped, the audio closed, the
// configuration written, the exit code.
[[noreturn]] void endAfterDisplayLoss() {
  static std::atomic<uint8_t> entered{0};
  if (entered.exchange(1)) {
    for (;;) pause();  // another thread ends the process
  }
  gAppRunning.store(0, std::memory_order_release);
  consoleEcho(&gConsoleLines, "The display connection was lost: ending.\n");
  const bool onRenderThread = gRenderThread.hasHandle && pthread_equal(pthread_self(), gRenderThread.handle);
  if (!onRenderThread) {
    for (int i = 0; i < 3000 && !gRenderThread.finished.load(std::memory_order_acquire); ++i) platformSleepMs(1);
  }
  if (!frameShutdownServicesDone()) frameShutdownServices();
  stopPipeServer(&gPipeServer);
  stopEmulationThread();
  audioCloseStreams();
  if (!configSaveFile(&gConfigStore, gConfigPath, gPsidMode != 0)) {
    consoleEcho(&gConsoleLines, "Cannot write %s\n", gConfigPath.c_str());
  }
  fflush(stdout);
  fflush(stderr);
  _exit(gDebugCartExitCode.load());
}

// "Build: (UTC) ..." from the time the program file was linked (its modification time).
std::string formatBuildText() {
  struct stat info;
  if (stat("/proc/self/exe", &info) != 0) return "Build: (UTC) unknown";
  struct tm utc;
  gmtime_r(&info.st_mtime, &utc);
  char text[64];
  snprintf(text, sizeof(text), "Build: (UTC) %u-%02u-%02u %02u:%02u:%02u", utc.tm_year + 1900, utc.tm_mon + 1,
           utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec);
  return text;
}

}  // namespace

int appMain(int argc, char** argv) {
  // The program's folder; MORVEX_BASE_FOLDER points it elsewhere.
  const char* baseOverride = getenv("MORVEX_BASE_FOLDER");
  if (baseOverride != nullptr && baseOverride[0] != '\0') {
    fileSetBaseFolder(baseOverride);
  } else {
    fileSetBaseFolderFromExecutable();
  }
  installCrashHandler(gBaseFolder);
  ignoreBrokenPipes();

  gConfigPath = configFilePath();
  const std::string& configPath = gConfigPath;
  configLoadFile(&gConfigStore, configPath);
  for (const std::string& message : gConfigStore.messages) consoleEcho(&gConsoleLines, "%s\n", message.c_str());

  // "--help" is not a file to hand to another instance: it is answered before the hand-over.
  if (commandLineWantsHelp(argc, argv)) {
    parseCommandLine(argc, argv);
    return kExitHelp;
  }

  // The file to open: a path the media request cannot hold whole is refused, never cut short (a shortened
  // path may name another file). The program then starts as without one.
  const char* file = commandLineInputFile(argc, argv);
  std::string fileRefusal;
  if (file && !commandLineFileAccepted(file, &fileRefusal)) file = nullptr;

  // Single instance: when another instance serves this data folder, hand it the file and end. Every file
  // handed over is taken by the running instance or this one says why not and ends with a failure. When
  // the running instance has just gone, this one takes its place.
  const std::string socketName = pipeSocketName(kInstanceName, dataFolderPath());
  for (int attempt = 0; !startPipeServer(&gPipeServer, socketName, file); ++attempt) {
    const char* given = commandLineInputFile(argc, argv);
    if (!given) return kExitOtherInstance;
    std::string reply;
    // The first instance runs in its own working folder: a relative path is resolved here.
    const std::string path = instanceAbsolutePath(given);
    const PipeHandOver result = pipeClientHandOver(socketName, path, &reply, kPipeBusyTimeoutMs);
    if (result == PipeHandOver::kNoServer && attempt < 3) continue;
    if (!reply.empty()) printf("%s\n", reply.c_str());
    if (result == PipeHandOver::kServed) return kExitOtherInstance;
    if (result != PipeHandOver::kRefused) fprintf(stderr, "%s\n", pipeHandOverFailureText(result, path).c_str());
    return kExitHandOverFailed;
  }
  if (!fileRefusal.empty()) consoleEcho(&gConsoleLines, "%s\n", fileRefusal.c_str());

  // From here on a quit signal ends the program through its shutdown: nothing before it needs saving.
  installQuitSignals();

  // The window rectangle stays empty (the primary screen's size) unless all four keys give one.
  gMainWindowRect = {0, 0, 0, 0};
  configReadKeys(&gConfigStore);
  gFullscreenActive = 0;
  gVideoStandard = static_cast<uint8_t>(gVicIiModel == 1 ? 1 : 0);
  parseCommandLine(argc, argv);

  const std::string romFolder = dataSubfolderPath("ROM_Files");
  std::string romError;
  if (!startupLoadRoms(romFolder, &romError)) {
    stopPipeServer(&gPipeServer);
    showMessageBox(romError);
    return kExitRomMissing;
  }
  if (!gDrive1541RomLoaded) consoleEcho(&gConsoleLines, "'romfiles/1541.bin' not loaded, so real drive emulation disabled.\n");

  consoleEcho(&gConsoleLines, "Starting Morvex - a Commodore 64 emulator by the Morvex developers\n");
  gBuildText = formatBuildText();
  consoleEcho(&gConsoleLines, "%s\n\n", gBuildText.c_str());
  consoleEcho(&gConsoleLines, "Loading ROM files... SUCCEEDED.\n");

  gWindowDisplayLostHook = endAfterDisplayLoss;
  std::string displayError;
  if (!windowCreate(&displayError)) {
    stopPipeServer(&gPipeServer);
    showMessageBox(displayError);
    return kExitDisplayFailed;
  }
  audioOpenStreams();

  restartEmulationThread();
  setThreadRecordFunction(&gRenderThread, renderThreadMain, nullptr);
  startThreadRecord(&gRenderThread, false);

  while (gAppRunning.load(std::memory_order_acquire)) {
    platformSleepMs(1);
    windowPumpEvents();
  }
  gAppRunning.store(0, std::memory_order_release);

  stopPipeServer(&gPipeServer);
  stopThreadRecord(&gRenderThread);
  stopEmulationThread();
  audioCloseStreams();
  // The render thread could not draw: said in a message box (over the window, which still exists).
  const bool displayFailed = gDisplayFailed.load(std::memory_order_acquire) != 0;
  if (displayFailed) showMessageBox(gDisplayFailureText);
  windowDestroy();

  if (!configSaveFile(&gConfigStore, configPath, gPsidMode != 0)) {
    consoleEcho(&gConsoleLines, "Cannot write %s\n", configPath.c_str());
  }
  return displayFailed ? kExitDisplayFailed : gDebugCartExitCode.load();
}

// Morvex: a cycle-exact Commodore 64 emulator.
//
// Until the window exists the program runs the configuration part of its start-up and shutdown: it
// finds its folder, reads MorvexData/Morvex.cfg, prints its banner and the settings in effect, and
// writes the configuration back.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/config/config_keys.h"
#include "app/config/settings.h"
#include "foundation/config_store.h"
#include "foundation/console_lines.h"
#include "foundation/file_buffer.h"
#include "foundation/text_utils.h"
#include "sid/sid_chip.h"

namespace {

void printConfigurationSummary(const std::string& path, bool loaded) {
  consoleEcho(&gConsoleLines, "Configuration: %s%s\n", path.c_str(), loaded ? "" : " (not found, defaults in use)");
  for (const std::string& message : gConfigStore.messages) consoleEcho(&gConsoleLines, "  %s\n", message.c_str());
  consoleEcho(&gConsoleLines, "  VIC-II model: %s\n", gVicIiModel == 0 ? "6569R3 (PAL)" : "6567R8 (NTSC)");
  consoleEcho(&gConsoleLines, "  SID model: %d (preferred 6581 model %d)\n", gSidModel, gPreferred6581SidModel);
  consoleEcho(&gConsoleLines, "  Full screen: %u, VSync: %u, zoom: %s\n", gFullscreen, gVsync,
              formatFloat(gZoom, 1, -1, 0, false).c_str());
  consoleEcho(&gConsoleLines, "  Sound buffers: %d x %d ms\n", gSoundBufferCount, gSoundBufferSizeInMsecs);
  consoleEcho(&gConsoleLines, "  Debug cartridge: %s\n", gDebugCartEnabled ? "enabled" : "disabled");
  consoleEcho(&gConsoleLines, "  Window: %d,%d %dx%d\n", gMainWindowRect.left, gMainWindowRect.top,
              gMainWindowRect.right - gMainWindowRect.left, gMainWindowRect.bottom - gMainWindowRect.top);
}

}  // namespace

int main(int argc, char** argv) {
  (void)argc;
  (void)argv;

  // MORVEX_BASE_FOLDER points the program at another folder (tests run it in a temporary one).
  const char* baseOverride = getenv("MORVEX_BASE_FOLDER");
  if (baseOverride != nullptr && baseOverride[0] != '\0') {
    fileSetBaseFolder(baseOverride);
  } else {
    fileSetBaseFolderFromExecutable();
  }

  const std::string configPath = configFilePath();
  bool loaded = configLoadFile(&gConfigStore, configPath);

  // Stands for the primary screen until the window layer reports its size.
  gMainWindowRect = {0, 0, 1280, 720};
  configReadKeys(&gConfigStore);
  // No window yet: the full-screen state stays what the configuration asked for.
  gFullscreenActive = gFullscreen;

  consoleEcho(&gConsoleLines, "Starting Morvex - a Commodore 64 emulator by the Morvex developers\n");
  printConfigurationSummary(configPath, loaded);

  // The emulation never ran, so SID 1 still has to be given the configured model that SID_MODEL records.
  SidChip& sid1 = sidChip(0);
  sid1.config.bytes[0] = static_cast<uint8_t>((sid1.config.bytes[0] & ~7) | (gSidModel & 7));

  if (!configSaveFile(&gConfigStore, configPath, false)) {
    fprintf(stderr, "Cannot write %s\n", configPath.c_str());
  }
  return 0;
}

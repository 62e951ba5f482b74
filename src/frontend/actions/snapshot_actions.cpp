// The user's state and gameplay actions.
#include "frontend/actions/snapshot_actions.h"

#include <string>

#include "app/recording/recording.h"
#include "app/snapshot/gameplay.h"
#include "app/snapshot/state_snapshot.h"
#include "foundation/console_lines.h"
#include "frontend/actions/recording_actions.h"
#include "frontend/ui/osd_message.h"
#include "machine/emulation/emulation_thread.h"
#include "media/autostart/prg_autostart.h"
#include "machine/emulation/front_end_flags.h"
#include "media/player/sid_tune.h"

namespace {

// The recorder's notice hooks take a plain function of the text; this one just shows it on screen.
void postNotice(const char* text) { postOsdMessage(text); }

}  // namespace

void snapshotActionsInstall() {
  gGameplayNotice = postNotice;
  gRecordingNotice = postNotice;
}

void actionSaveState() {
  std::string path;
  // Each result of stateSaveUserFile gets its own message; the file name starts from the prefix of
  // the last medium.
  switch (stateSaveUserFile(gOutputNamePrefix.c_str(), &path)) {
    case StateSaveResult::kSaved: postOsdMessage("State saved"); break;
    case StateSaveResult::kPsidMode: postOsdMessage("State saver disabled in PSID mode"); break;
    case StateSaveResult::kRecording: postOsdMessage("State saver disabled while gameplay recording"); break;
    case StateSaveResult::kReplaying: postOsdMessage("State saver disabled while gameplay replaying"); break;
    case StateSaveResult::kWriteFailed: postOsdMessage("Cannot save state"); break;
  }
}

void actionSaveGameplayRecording() {
  std::string path;
  // The console line names the file written; the on-screen message stays short.
  if (saveGameplayRecording(gOutputNamePrefix.c_str(), &path)) {
    consoleEcho(&gConsoleLines, "Morvex gameplay saved to file \"%s\".\n", path.c_str());
    postOsdMessage("Gameplay recording saved");
  } else {
    postOsdMessage("Cannot save gameplay recording");
  }
}

void actionToggleGameplayRecording() {
  // These checks come before the recording test, so while a rendering or sound recording runs a
  // gameplay recording is neither started nor saved.
  if (gVideoRenderingActive || gSoundRecordingOpen || gGameplayRenderActive) return;
  if (gameplayIsRecording()) {
    actionSaveGameplayRecording();
    return;
  }
  // PSID mode refuses only a new recording; a running one is still saved above.
  if (gPsidMode) return;
  if (startGameplayRecording(false)) {
    postOsdMessage("Recording gameplay...");
    // Starting closes the menu and unpauses the machine so play is recorded at once.
    gMenuOpen = 0;
    gPaused.store(0, std::memory_order_relaxed);
  } else {
    // A rendering asked for with the replay does not outlive a replay that could not start.
    gGameplayRenderActive = 0;
  }
}

void actionToggleGameplayReplay() {
  if (gSoundRecordingOpen) return;
  if (gameplayIsReplaying()) {
    // Read before the replay stops, so the message tells whether a rendering or a plain replay
    // ended.
    const bool rendering = gGameplayRenderActive;
    if (stopGameplayReplay(false)) {
      postOsdMessage(rendering ? "Gameplay rendering stopped" : "Gameplay replaying stopped");
    } else {
      postOsdMessage("Cannot restore the machine from before the replay");
    }
    return;
  }
  if (startGameplayReplay(false)) {
    renderingStartWithReplay();
    postOsdMessage(gGameplayRenderActive ? "Rendering gameplay..." : "Replaying gameplay...");
    emulationClearPendingLoad();
    // As when a recording starts, the menu closes and the machine runs.
    gMenuOpen = 0;
    gPaused.store(0, std::memory_order_relaxed);
  }
}

// The user's state and gameplay actions, one function each for the hotkeys and the menu items that share
// them (render/UI thread). Each shows its on-screen message only after the operation succeeded, and the
// failure otherwise.
#pragma once

// ALT+CTRL+S: saves the state into "States" ("State saved"; "Cannot save state" when the file cannot be
// written; refused in PSID mode and while a gameplay recording or replay runs).
void actionSaveState();
// ALT+R: starts a gameplay recording, or saves the running one into "Gameplays".
void actionToggleGameplayRecording();
// Saves the recording (stopping it first when it runs) as ALT+R does, with its messages.
void actionSaveGameplayRecording();
// ALT+CTRL+R: starts replaying the recording held, or stops the running replay.
void actionToggleGameplayReplay();
// Installs the recorder's on-screen notices (the end of a replay).
void snapshotActionsInstall();

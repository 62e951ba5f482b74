// The keys of Morvex.cfg: reading them from the store into the settings (settings.h) at start-up, and
// writing the live settings back into the store at exit.
#pragma once

#include <string>

#include "foundation/config_store.h"

// The configuration file: dataFolderPath() + "Morvex.cfg".
std::string configFilePath();
// Start-up: reads the whole file and parses it into the store. A missing, empty or unreadable file
// leaves the store with its empty root group (every key keeps its default); returns false then.
bool configLoadFile(ConfigStore* store, const std::string& path);
// Every key of the root group into its setting, converted and clamped. Nothing when there is no root.
void configReadKeys(ConfigStore* store);
// Clears the store and sets every key from the live settings, in the file's order. SID_MODEL is left
// out while the PSID player mode is on.
void configWriteKeys(ConfigStore* store, bool psidPlayerMode);
// Exit: configWriteKeys, then configSave to the path (never scrambled).
bool configSaveFile(ConfigStore* store, const std::string& path, bool psidPlayerMode);

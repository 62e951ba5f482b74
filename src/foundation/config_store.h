// The configuration store: named groups of text keys and text values, filled by parsing Morvex.cfg and
// written back as text. Used by the main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

constexpr size_t kConfigValueMax = 4095;  // longer values are cut when set

struct ConfigGroup {
  std::string name;                  // empty for the root group
  std::vector<std::string> keys;
  std::vector<std::string> values;   // values[i] belongs to keys[i]
};

struct ConfigStore {
  // Group 0 is the root group (empty name). A deque keeps pointers to groups and their values valid
  // while other groups are added.
  std::deque<ConfigGroup> groups;
  std::vector<std::string> messages;  // diagnostics of the last parse, without newlines

  ConfigStore();
};

extern ConfigStore gConfigStore;

// The index of the group with this name, appending an empty one when there is none.
int configAddGroup(ConfigStore* store, const std::string& name);
// -1 when there is no such group / key (exact, case-sensitive match).
int configFindGroup(const ConfigStore* store, const std::string& name);
int configFindKey(const ConfigGroup* group, const std::string& key);
// The group with the empty name, or null.
ConfigGroup* configRootGroup(ConfigStore* store);
// The key's value, or null when absent. Valid until the group changes or the store is cleared.
const char* configGetValue(const ConfigGroup* group, const char* key);
// printf-style value (cut to 4095 bytes); replaces an existing value or appends the key. Returns true.
bool configSetValue(ConfigGroup* group, const char* key, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
// Removes all groups and messages and re-creates the empty root group.
void configClear(ConfigStore* store);
// Clears the store and parses the text (not terminated). False when text is null or length is 0.
bool configParse(ConfigStore* store, const uint8_t* text, size_t length);
// The store as text ("[name]" headers, "key=value" lines, CR LF), optionally scrambled; written to a
// temporary file that replaces the path only when complete. True when the new file is in place.
bool configSave(const ConfigStore* store, const char* path, bool scramble);
// The text configSave writes (unscrambled).
std::string configFormat(const ConfigStore* store);

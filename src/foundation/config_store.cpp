/*
 * Holds settings as ordered groups of parallel key and value vectors, with group 0 the unnamed
 * root that every clear re-creates. configParse rebuilds the store from text line by line,
 * recording syntax errors, redefined groups and redefined keys as messages rather than failing.
 * configFormat and configSave write it back in group order, root first without a header.
 */
#include "foundation/config_store.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "foundation/file_buffer.h"

ConfigStore gConfigStore;

ConfigStore::ConfigStore() { groups.emplace_back(); }

int configAddGroup(ConfigStore* store, const std::string& name) {
  int index = configFindGroup(store, name);
  if (index >= 0) return index;
  store->groups.emplace_back();
  store->groups.back().name = name;
  return static_cast<int>(store->groups.size()) - 1;
}

int configFindGroup(const ConfigStore* store, const std::string& name) {
  for (size_t i = 0; i < store->groups.size(); i++) {
    if (store->groups[i].name == name) return static_cast<int>(i);
  }
  return -1;
}

int configFindKey(const ConfigGroup* group, const std::string& key) {
  for (size_t i = 0; i < group->keys.size(); i++) {
    if (group->keys[i] == key) return static_cast<int>(i);
  }
  return -1;
}

ConfigGroup* configRootGroup(ConfigStore* store) {
  // Groups are only added through configAddGroup, which returns the existing index for a known
  // name, so there is one empty-named group; the parser treats "[]" as a redefinition of it.
  int index = configFindGroup(store, std::string());
  return index < 0 ? nullptr : &store->groups[static_cast<size_t>(index)];
}

const char* configGetValue(const ConfigGroup* group, const char* key) {
  int index = configFindKey(group, key);
  return index < 0 ? nullptr : group->values[static_cast<size_t>(index)].c_str();
}

bool configSetValue(ConfigGroup* group, const char* key, const char* format, ...) {
  char buffer[kConfigValueMax + 1];
  va_list args;
  va_start(args, format);
  // vsnprintf cuts the value at kConfigValueMax bytes; an encoding error stores an empty value
  // instead.
  int n = vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  if (n < 0) buffer[0] = '\0';
  int index = configFindKey(group, key);
  if (index >= 0) {
    // An existing key keeps its position and only its value changes; new keys go to the end, so
    // saved order follows first setting.
    group->values[static_cast<size_t>(index)] = buffer;
  } else {
    group->keys.emplace_back(key);
    group->values.emplace_back(buffer);
  }
  return true;
}

void configClear(ConfigStore* store) {
  store->groups.clear();
  store->messages.clear();
  store->groups.emplace_back();
}

namespace {

bool isNameByte(uint8_t ch) {
  return (ch >= '0' && ch <= '9') || (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || ch == '_';
}

void addMessage(ConfigStore* store, const char* format, ...) __attribute__((format(printf, 2, 3)));
void addMessage(ConfigStore* store, const char* format, ...) {
  char buffer[64];
  va_list args;
  va_start(args, format);
  vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  store->messages.emplace_back(buffer);
}

void addSkippedMessage(ConfigStore* store, uint32_t* skipped) {
  if (*skipped == 0) return;
  addMessage(store, "%u variable%s skipped due to group redefinition.", *skipped, *skipped >= 2 ? "s" : "");
  *skipped = 0;
}

}  // namespace

bool configParse(ConfigStore* store, const uint8_t* text, size_t length) {
  configClear(store);
  if (text == nullptr || length == 0) return false;

  size_t current = 0;  // index of the current group
  uint32_t line = 1;
  bool skipMode = false;
  uint32_t skipped = 0;
  size_t pos = 0;

  for (;;) {
    // Blanks, control bytes and bytes 0x80-0xFF before a line disappear; every line feed still counts.
    while (pos < length && static_cast<int8_t>(text[pos]) <= 0x20) {
      if (text[pos] == '\n') line++;
      pos++;
    }
    if (pos >= length) break;

    bool groupLine = text[pos] == '[';
    if (groupLine) pos++;

    std::string lineText, name, value;
    bool seenEquals = false;
    bool nameValid = true;
    uint32_t closeCount = 0;
    bool closeWasLast = false;  // the last name byte read was ']'
    // Bytes below 0x20, carriage returns included, are dropped, so CR LF files parse like LF
    // files. Everything after the first '=' is value, '=' and ']' included, cut at
    // kConfigValueMax.
    while (pos < length && text[pos] != '\n') {
      uint8_t ch = text[pos++];
      if (ch < 0x20) continue;
      lineText.push_back(static_cast<char>(ch));
      if (seenEquals) {
        if (value.size() < kConfigValueMax) value.push_back(static_cast<char>(ch));
      } else if (ch == '=') {
        seenEquals = true;
      } else if (ch == ']') {
        closeCount++;
        closeWasLast = true;
      } else {
        name.push_back(static_cast<char>(ch));
        closeWasLast = false;
        if (!isNameByte(ch)) nameValid = false;
      }
    }

    // A group line needs one ']' as its last name byte: "[video]" is valid, "[video", "[vi]deo]"
    // and "[video]x" are not. Key lines allow no ']' before '='. Names take only digits, letters
    // and '_', so "width = 640" fails on the space in "width "; a line without '=' is a key with
    // an empty value.
    bool valid = nameValid && (groupLine ? (closeCount == 1 && closeWasLast) : closeCount == 0);
    if (!valid) {
      const std::string& group = store->groups[current].name;
      std::string where = current == 0 ? std::string("root") : "[" + group + "]";
      char head[64];
      snprintf(head, sizeof head, "Syntax error on line %u in group ", line);
      store->messages.push_back(head + where + ": " + lineText);
    } else if (groupLine) {
      addSkippedMessage(store, &skipped);
      // A redefined group switches to skip mode: its key lines are counted, not stored, and
      // reported once as a count at the next valid header or at the end.
      if (configFindGroup(store, name) >= 0) {
        char head[64];
        snprintf(head, sizeof head, "Group redefinition on line %u: [", line);
        store->messages.push_back(head + name + "]");
        skipMode = true;
      } else {
        current = static_cast<size_t>(configAddGroup(store, name));
        skipMode = false;
      }
    } else if (skipMode) {
      skipped++;
    } else {
      ConfigGroup& group = store->groups[current];
      // The first definition of a key wins; later ones are reported and dropped.
      if (configFindKey(&group, name) >= 0) {
        char head[64];
        snprintf(head, sizeof head, "Variable redefinition on line %u: ", line);
        store->messages.push_back(head + lineText);
      } else {
        group.keys.push_back(name);
        group.values.push_back(value);
      }
    }

    // Counting here and in the leading skip keeps line numbers right for blank lines too.
    if (pos < length) {  // the line ended at a line feed
      pos++;
      line++;
    }
  }
  addSkippedMessage(store, &skipped);
  // Returns true even when messages were recorded; diagnostics are read from messages.
  return true;
}

std::string configFormat(const ConfigStore* store) {
  std::string text;
  for (const ConfigGroup& group : store->groups) {
    // The root group has the empty name and so gets no header, which keeps its keys ahead of the
    // first header when the text is parsed again.
    if (!group.name.empty()) text += "[" + group.name + "]\r\n";
    for (size_t i = 0; i < group.keys.size(); i++) {
      text += group.keys[i];
      text += '=';
      text += group.values[i];
      text += "\r\n";
    }
  }
  return text;
}

bool configSave(const ConfigStore* store, const char* path, bool scramble) {
  std::string text = configFormat(store);
  if (scramble) {
    for (size_t i = 0; i < text.size(); i++) {
      // Each byte is XORed with a value derived from its index with the top bit set; running the
      // same loop again gives the text back.
      text[i] = static_cast<char>(static_cast<uint8_t>(text[i]) ^ static_cast<uint8_t>((i - 62) | 0x80));
    }
  }
  return writeFileReplacing(path, text.data(), text.size());
}

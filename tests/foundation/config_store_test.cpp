/*
 * Tests a store of key/value lines grouped under named headers. configParse fills the groups from
 * a byte buffer and gathers diagnostics in messages, configSetValue and configGetValue edit one
 * group, and configSave writes the store back out. The two helpers wrap parsing and lookup so each
 * test can read a value by group name and key. "<no group>" and "<absent>" tell apart the two ways
 * a lookup can fail. The cases cover accepted and rejected line syntax, diagnostics with their
 * line numbers, value formatting and its length cap, a round trip through a saved file, and the
 * scrambled save form.
 */
#include "foundation/config_store.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/temp_folder.h"

namespace {

using Strings = std::vector<std::string>;

// An ASSERT inside a helper returns only from the helper, but gtest still records the failed parse
// against the calling test.
void parse(ConfigStore* store, const std::string& text) {
  ASSERT_TRUE(configParse(store, reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

// configFindGroup gives -1 for an unknown group, and configGetValue gives null for a key missing
// from an existing group; the two distinct strings let tests compare either outcome directly.
std::string value(ConfigStore* store, const char* group, const char* key) {
  int index = configFindGroup(store, group);
  if (index < 0) return "<no group>";
  const char* v = configGetValue(&store->groups[static_cast<size_t>(index)], key);
  return v != nullptr ? std::string(v) : std::string("<absent>");
}

// A new store already holds the root group, named by the empty string. A null buffer or a zero
// length makes configParse fail without adding a group.
TEST(ConfigStore, StartsWithTheEmptyRootGroup) {
  ConfigStore store;
  ASSERT_EQ(store.groups.size(), 1u);
  EXPECT_EQ(store.groups[0].name, "");
  EXPECT_EQ(configRootGroup(&store), &store.groups[0]);
  EXPECT_FALSE(configParse(&store, nullptr, 5));
  EXPECT_FALSE(configParse(&store, reinterpret_cast<const uint8_t*>("A=1"), 0));
  EXPECT_EQ(store.groups.size(), 1u);
}

// CR, LF, spaces and tabs alone produce no keys and no messages.
TEST(ConfigStore, BlankLinesOnly) {
  ConfigStore store;
  parse(&store, "\r\n\n   \t\r\n\n");
  EXPECT_EQ(store.groups.size(), 1u);
  EXPECT_TRUE(store.groups[0].keys.empty());
  EXPECT_TRUE(store.messages.empty());
}

// Each line is parsed alone in a fresh store and read from the root group. The value is everything
// after the first '=', minus a trailing CR and any tabs; a key with no '=' gets an empty value.
TEST(ConfigStore, ValuesAreStoredByteForByte) {
  struct Case {
    const char* line;
    const char* key;
    const char* expected;
  };
  const Case cases[] = {
      {"KEY=", "KEY", ""},
      {"KEY", "KEY", ""},
      {"KEY=a=b", "KEY", "a=b"},
      {"KEY=  spaced  ", "KEY", "  spaced  "},
      {"KEY=value\r", "KEY", "value"},         // CR LF ending leaves no CR
      {"KEY=a\tb", "KEY", "ab"},               // TAB dropped
      {"KEY=\xC3\xA9t\xE9", "KEY", "\xC3\xA9t\xE9"},  // bytes 0x80-0xFF kept
      {"KEY=100%d %s", "KEY", "100%d %s"},
      {"KEY=x]y", "KEY", "x]y"},
      {"   INDENTED=1", "INDENTED", "1"},
      {"\xA0KEY=1", "KEY", "1"},               // a leading 0x80+ byte falls to the blank skip
      {"lower_Case9=z", "lower_Case9", "z"},
  };
  for (const Case& c : cases) {
    ConfigStore store;
    parse(&store, std::string(c.line) + "\n");
    EXPECT_EQ(value(&store, "", c.key), c.expected) << c.line;
    EXPECT_TRUE(store.messages.empty()) << c.line;
  }
}

TEST(ConfigStore, InvalidLinesGiveSyntaxErrors) {
  struct Case {
    const char* line;
    const char* message;
  };
  const Case cases[] = {
      {"KEY = VALUE", "Syntax error on line 1 in group root: KEY = VALUE"},
      {"K\xE9Y=1", "Syntax error on line 1 in group root: K\xE9Y=1"},
      {"KE]Y=1", "Syntax error on line 1 in group root: KE]Y=1"},
      {"[NAME", "Syntax error on line 1 in group root: NAME"},
      {"[NA]ME]", "Syntax error on line 1 in group root: NA]ME]"},
      {"[NA]ME", "Syntax error on line 1 in group root: NA]ME"},
      {"[NA ME]", "Syntax error on line 1 in group root: NA ME]"},
      {"KEY-1=2", "Syntax error on line 1 in group root: KEY-1=2"},
  };
  for (const Case& c : cases) {
    ConfigStore store;
    parse(&store, c.line);
    EXPECT_EQ(store.messages, Strings{c.message}) << c.line;
    EXPECT_EQ(store.groups.size(), 1u) << c.line;
    EXPECT_TRUE(store.groups[0].keys.empty()) << c.line;
  }
}

// Text after a header's closing ']' is accepted and dropped. Keys go to the latest header, and
// group names are compared case by case.
TEST(ConfigStore, GroupLinesWithValueAreValid) {
  ConfigStore store;
  parse(&store, "[AUDIO]=ignored\nRATE=1\n[Video]\nRATE=2\n");
  EXPECT_TRUE(store.messages.empty());
  EXPECT_EQ(value(&store, "AUDIO", "RATE"), "1");
  EXPECT_EQ(value(&store, "Video", "RATE"), "2");
  EXPECT_EQ(value(&store, "", "RATE"), "<absent>");
  EXPECT_EQ(configFindGroup(&store, "audio"), -1);  // case matters
}

// One file with every kind of diagnostic. Blank lines count (lines 2, 5 and 13 are blank).
TEST(ConfigStore, EveryDiagnosticWithItsLineNumber) {
  const std::string text =
      "VSYNC=1\r\n"               // 1
      "\r\n"                      // 2
      "VSYNC=0\r\n"               // 3  variable redefinition
      "ZOOM = 2\r\n"              // 4  syntax error in root
      "\r\n"                      // 5
      "[A]\r\n"                   // 6
      "X=1\r\n"                   // 7
      "bad line\r\n"              // 8  syntax error in [A]
      "[A]\r\n"                   // 9  group redefinition
      "Y=2\r\n"                   // 10 skipped
      "Z=3\r\n"                   // 11 skipped
      "bad]=4\r\n"                // 12 syntax error, still in [A]
      "\r\n"                      // 13
      "[B]\r\n"                   // 14 "2 variables skipped" comes first
      "Q=1\r\n"                   // 15
      "[]\r\n"                    // 16 the root group's name is taken
      "R=1\r\n"                   // 17 skipped
      "[B]\r\n"                   // 18 "1 variable skipped", then redefinition of [B]
      "S=1\r\n"                   // 19 skipped
      "T=1";                      // 20 skipped, counted at the end of the text
  ConfigStore store;
  parse(&store, text);
  const Strings expected = {
      "Variable redefinition on line 3: VSYNC=0",
      "Syntax error on line 4 in group root: ZOOM = 2",
      "Syntax error on line 8 in group [A]: bad line",
      "Group redefinition on line 9: [A]",
      "Syntax error on line 12 in group [A]: bad]=4",
      "2 variables skipped due to group redefinition.",
      "Group redefinition on line 16: []",
      "1 variable skipped due to group redefinition.",
      "Group redefinition on line 18: [B]",
      "2 variables skipped due to group redefinition.",
  };
  EXPECT_EQ(store.messages, expected);
  EXPECT_EQ(value(&store, "", "VSYNC"), "1");
  EXPECT_EQ(value(&store, "A", "X"), "1");
  EXPECT_EQ(value(&store, "A", "Y"), "<absent>");
  EXPECT_EQ(value(&store, "B", "Q"), "1");
  EXPECT_EQ(value(&store, "", "R"), "<absent>");
  EXPECT_EQ(value(&store, "B", "S"), "<absent>");
  // The repeated headers added no groups: only the root, A and B exist.
  ASSERT_EQ(store.groups.size(), 3u);

  // A new parse starts afresh.
  parse(&store, "K=v");
  // The second parse replaced the earlier groups and messages rather than adding to them.
  EXPECT_TRUE(store.messages.empty());
  EXPECT_EQ(store.groups.size(), 1u);
}

// configSetValue formats like printf. Setting an existing key replaces its value in place, so keys
// keep the order of their first insertion, A before B.
TEST(ConfigStore, SetValueFormatsReplacesAndCuts) {
  ConfigStore store;
  ConfigGroup* root = configRootGroup(&store);
  EXPECT_TRUE(configSetValue(root, "A", "%u", 7u));
  EXPECT_TRUE(configSetValue(root, "B", "%d", -3));
  EXPECT_TRUE(configSetValue(root, "A", "%s", "x"));
  EXPECT_EQ(root->keys, (Strings{"A", "B"}));
  EXPECT_STREQ(configGetValue(root, "A"), "x");
  EXPECT_STREQ(configGetValue(root, "B"), "-3");
  EXPECT_EQ(configGetValue(root, "C"), nullptr);

  // A 5000-byte value is cut down to kConfigValueMax characters.
  std::string big(5000, 'v');
  configSetValue(root, "BIG", "%s", big.c_str());
  EXPECT_EQ(std::string(configGetValue(root, "BIG")).size(), kConfigValueMax);

  // Values handed out stay valid while other groups are added.
  const char* kept = configGetValue(root, "A");
  // These 100 groups make store.groups grow, yet the pointer taken earlier must still read "x".
  // Re-adding "G5" returns its existing index: the root is 0 and G0 to G5 are 1 to 6.
  for (int i = 0; i < 100; i++) configAddGroup(&store, std::string(1, 'G').append(std::to_string(i)));
  EXPECT_STREQ(kept, "x");
  EXPECT_EQ(configAddGroup(&store, "G5"), 6);

  // configClear leaves a single empty root group, as in a new store.
  configClear(&store);
  EXPECT_EQ(store.groups.size(), 1u);
  EXPECT_TRUE(configRootGroup(&store)->keys.empty());
}

// A plain save (false) writes the root's keys first with no header, then each group under its
// [name], each line ending in CR LF. An empty value still writes "B=".
TEST(ConfigStore, SaveWritesCrLfLinesRootFirst) {
  TempFolder tmp;
  ConfigStore store;
  ConfigGroup* root = configRootGroup(&store);
  configSetValue(root, "A", "%s", "1");
  configSetValue(root, "B", "%s", "");
  ASSERT_TRUE(configSave(&store, tmp.file("a.cfg").c_str(), false));
  EXPECT_EQ(tmp.read("a.cfg"), "A=1\r\nB=\r\n");

  int g = configAddGroup(&store, "Extra");
  configSetValue(&store.groups[static_cast<size_t>(g)], "K", "%s", " v=w ");
  ASSERT_TRUE(configSave(&store, tmp.file("b.cfg").c_str(), false));
  const std::string written = tmp.read("b.cfg");
  EXPECT_EQ(written, "A=1\r\nB=\r\n[Extra]\r\nK= v=w \r\n");

  // Reading the written text back gives the same store.
  ConfigStore again;
  // The spaces and the inner '=' of " v=w " survive the round trip because values are stored byte
  // for byte.
  parse(&again, written);
  EXPECT_TRUE(again.messages.empty());
  ASSERT_EQ(again.groups.size(), store.groups.size());
  for (size_t i = 0; i < store.groups.size(); i++) {
    EXPECT_EQ(again.groups[i].name, store.groups[i].name);
    EXPECT_EQ(again.groups[i].keys, store.groups[i].keys);
    EXPECT_EQ(again.groups[i].values, store.groups[i].values);
  }

  // Saving into a folder that does not exist fails.
  EXPECT_FALSE(configSave(&store, tmp.file("missing/c.cfg").c_str(), false));
}

// A scrambled save keeps the plain text's length. Each byte is XORed with a key computed from its
// position, with bit 7 always set.
TEST(ConfigStore, ScrambledSave) {
  TempFolder tmp;
  ConfigStore store;
  configSetValue(configRootGroup(&store), "A", "%s", "1");
  ASSERT_TRUE(configSave(&store, tmp.file("s.cfg").c_str(), true));
  const std::string plain = "A=1\r\n";
  const std::string scrambled = tmp.read("s.cfg");
  ASSERT_EQ(scrambled.size(), plain.size());
  for (size_t i = 0; i < plain.size(); i++) {
    // i - 62 wraps as size_t and is then cut to 8 bits: at i = 0 this gives 194 (0xC2), and at i =
    // 4 it gives 198.
    uint8_t key = static_cast<uint8_t>((i - 62) | 0x80);
    EXPECT_EQ(static_cast<uint8_t>(scrambled[i]), static_cast<uint8_t>(plain[i] ^ key)) << i;
  }
}

}  // namespace

/*
 * Checks the list parser and the expectations reader. The cases are a table of accepted lines with
 * their expected fields, a set of malformed lines that must be refused, the whole developer list
 * from the shared directory, and a temporary expectations file. The tests call only
 * testEntryParse, testListLoad, expectedLoad and the two display helpers.
 */
#include "testbench/test_list.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

namespace {

TEST(TestList, ParsesEntriesAndTheirOptions) {
  // One row per accepted line: the line, then the expected displayName, displayMedium, cycle
  // limit, expectation, and CIA, SID and VIC-II model strings.
  struct Case {
    const char* line;
    const char* name;
    const char* medium;
    uint64_t limit;
    TestExpect expect;
    const char* cia;
    const char* sid;
    const char* vic;
  } cases[] = {
      {"./selftest/,c64-pass.prg,exitcode,10000000", "./selftest/c64-pass.prg", "-", 10000000, TestExpect::kPass,
       "", "", ""},
      {"./selftest/,c64-fail.prg,exitcode,10000000,expect:error", "./selftest/c64-fail.prg", "-", 10000000,
       TestExpect::kError, "", "", ""},
      {"./selftest/,,exitcode,10000000,mountcrt:c64-pass.crt", "./selftest/", "c64-pass.crt", 10000000,
       TestExpect::kPass, "", "", ""},
      {"../CPU/cpujam/,cpujam02.prg,exitcode,5500000,expect:timeout", "../CPU/cpujam/cpujam02.prg", "-", 5500000,
       TestExpect::kTimeout, "", "", ""},
      {"../CIA/cia-timer/,cia-timer-oldcias.prg,exitcode,200000000,cia-old", "../CIA/cia-timer/cia-timer-oldcias.prg",
       "-", 200000000, TestExpect::kPass, "old", "", ""},
      {"../SID/detect/,detect-1-new.prg,exitcode,6400000,sid-new", "../SID/detect/detect-1-new.prg", "-", 6400000,
       TestExpect::kPass, "", "new", ""},
      {"../VICII/spriterestart/,spriterestart.prg,exitcode,9000000,vicii-pal",
       "../VICII/spriterestart/spriterestart.prg", "-", 9000000, TestExpect::kPass, "", "", "pal"},
      {"../C64/autostart/defaults/,test.prg,exitcode,50000000,mountd64:test.d64,comment:load the test using "
       "\"TEST\" as filename",
       "../C64/autostart/defaults/test.prg", "test.d64", 50000000, TestExpect::kPass, "", "", ""},
      // "warn:" annotates the public results table and is ignored, unlike an unknown option.
      {"../VICII/flibug/,blackmail-fixed.prg,screenshot,10000000,vicii-pal,warn:vicfetch",
       "../VICII/flibug/blackmail-fixed.prg", "-", 10000000, TestExpect::kPass, "", "", "pal"},
  };
  // The chip revision stays apart from the video standard.
  TestEntry revision;
  std::string revisionError;
  // One TestEntry serves both parses because testEntryParse resets it before filling it in.
  ASSERT_TRUE(testEntryParse("../VICII/x/,x.prg,exitcode,100,vicii-pal,vicii-new", &revision, &revisionError));
  EXPECT_EQ(revision.vicModel, "pal");
  EXPECT_EQ(revision.vicRevision, "new");
  // The same two options in the other order give the same split, so neither field depends on where
  // its option stands.
  ASSERT_TRUE(testEntryParse("../VICII/x/,x.prg,exitcode,100,vicii-old,vicii-ntsc", &revision, &revisionError));
  EXPECT_EQ(revision.vicModel, "ntsc");
  EXPECT_EQ(revision.vicRevision, "old");
  for (const Case& c : cases) {
    TestEntry entry;
    std::string error;
    // ASSERT stops at the first line that fails to parse, so the checks below never read a
    // half-filled entry.
    ASSERT_TRUE(testEntryParse(c.line, &entry, &error)) << c.line << ": " << error;
    EXPECT_EQ(entry.line, c.line);
    EXPECT_EQ(entry.displayName(), c.name);
    EXPECT_EQ(entry.displayMedium(), c.medium);
    EXPECT_EQ(entry.cycleLimit, c.limit);
    EXPECT_EQ(entry.expect, c.expect) << c.line;
    EXPECT_EQ(entry.ciaModel, c.cia);
    EXPECT_EQ(entry.sidModel, c.sid);
    EXPECT_EQ(entry.vicModel, c.vic);
    // This also holds for the "warn:" row, because that option is dropped without being recorded.
    EXPECT_TRUE(entry.unknownOptions.empty());
  }
}

TEST(TestList, RejectsMalformedLines) {
  // In order: empty, a comment, three fields, a non-numeric limit, a zero limit, an unknown type,
  // and neither program nor medium.
  for (const char* line : {"", "# comment", "./a/,x.prg,exitcode", "./a/,x.prg,exitcode,abc",
                           "./a/,x.prg,exitcode,0", "./a/,x.prg,picture,100", "./a/,,exitcode,100"}) {
    TestEntry entry;
    std::string error;
    EXPECT_FALSE(testEntryParse(line, &entry, &error)) << line;
    // Every refusal must come with a reason.
    EXPECT_FALSE(error.empty());
  }
}

TEST(TestList, ReadsTheDeveloperList) {
  std::vector<TestEntry> entries;
  std::vector<std::string> errors;
  // MORVEX_SHARED_DIR is joined to the path by string-literal concatenation, so it must expand to
  // a string literal.
  ASSERT_TRUE(testListLoad(MORVEX_SHARED_DIR "/testprogs/testbench/dev-testlist.txt", &entries, &errors));
  // The message is streamed only when the check fails, so front() is called only when errors holds
  // a line.
  EXPECT_TRUE(errors.empty()) << errors.front();
  // Only a lower bound, so adding entries to the list does not break this test.
  EXPECT_GT(entries.size(), 300u);
  for (const TestEntry& e : entries) EXPECT_TRUE(e.unknownOptions.empty()) << e.line;
}

TEST(TestList, ExpectationsNeedAStatusAndAReason) {
  const std::filesystem::path path = std::filesystem::temp_directory_path() / "morvex_expected_test.txt";
  {
    std::ofstream file(path);
    // Traced through expectedLoad: a is kept as FAIL and b as TIMEOUT. c is refused for PASS, d
    // for its missing reason, e for lacking " # ", and the second a as a duplicate. That leaves
    // two entries and four errors.
    file << "# comment\n\n"
            "../CPU/a/,a.prg,exitcode,100 # FAIL the decimal flag is wrong\n"
            "../CPU/b/,b.prg,exitcode,100,expect:timeout # TIMEOUT the jam is not emulated\n"
            "../CPU/c/,c.prg,exitcode,100 # PASS it passes\n"
            "../CPU/d/,d.prg,exitcode,100 # FAIL\n"
            "../CPU/e/,e.prg,exitcode,100\n"
            "../CPU/a/,a.prg,exitcode,100 # SKIP twice\n";
  }
  std::map<std::string, ExpectedOutcome> expected;
  std::vector<std::string> errors;
  ASSERT_TRUE(expectedLoad(path.string(), &expected, &errors));
  // Removed before the assertions, so a failure below does not leave the file behind.
  std::filesystem::remove(path);
  ASSERT_EQ(expected.size(), 2u);
  EXPECT_EQ(expected["../CPU/a/,a.prg,exitcode,100"].status, "FAIL");
  EXPECT_EQ(expected["../CPU/a/,a.prg,exitcode,100"].reason, "the decimal flag is wrong");
  // The key is the whole list line with its options, not just the folder and program.
  EXPECT_EQ(expected["../CPU/b/,b.prg,exitcode,100,expect:timeout"].status, "TIMEOUT");
  EXPECT_EQ(errors.size(), 4u);  // PASS, no reason, no status, listed twice
}

}  // namespace

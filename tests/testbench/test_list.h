// The test-bench list format (one entry a line):
//   <folder relative to the list>,<prg or empty>,<exitcode|screenshot>,<cycle limit>,<options...>
// Options: mountd64:/mountg64:/mountcrt:<file>, cia-old/cia-new, sid-old/sid-new,
// vicii-pal/vicii-ntsc/vicii-ntscold (the video standard), vicii-old/vicii-new (the chip revision: the
// 6569/6567 or the 8565/8562), expect:error/expect:timeout, comment:<text>,
// warn:<text> (an annotation, ignored).
// Blank lines and lines starting with '#' are ignored.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

enum class TestExpect { kPass, kError, kTimeout };

struct TestEntry {
  std::string line;        // the whole line as written (the key of the expectations file)
  int lineNumber = 0;
  std::string folder;      // as written, e.g. "../CPU/cpujam/"
  std::string prg;         // may be empty (the medium boots)
  std::string type;        // "exitcode" or "screenshot"
  uint64_t cycleLimit = 0;
  std::string mountD64, mountG64, mountCrt;
  std::string ciaModel;    // "", "old", "new"
  std::string sidModel;    // "", "old", "new"
  std::string vicModel;    // "", "pal", "ntsc", "ntscold"
  std::string vicRevision; // "", "old", "new"
  TestExpect expect = TestExpect::kPass;
  std::vector<std::string> unknownOptions;

  // "<folder>/<prg>" as the report prints it (the folder alone when there is no program).
  std::string displayName() const;
  // The medium the report names, "-" when none.
  std::string displayMedium() const;
};

// Parses one line; false (with a reason) for a line that is not an entry or is malformed.
bool testEntryParse(const std::string& line, TestEntry* entry, std::string* error);
// Reads a list file. False when it cannot be read; malformed lines are reported in *errors.
bool testListLoad(const std::string& path, std::vector<TestEntry>* entries, std::vector<std::string>* errors);

// One outcome of a run: the status word and what follows the medium on the report line.
struct TestOutcome {
  std::string status;  // "PASS", "FAIL", "TIMEOUT", "SKIP"
  std::string detail;  // exit code, reason, or the PC at the limit
};

// The expectations file: one line per entry that does not pass yet,
//   <whole list line>  # <FAIL|TIMEOUT|SKIP> <one-line reason>
// Blank lines and lines starting with '#' are comments.
struct ExpectedOutcome {
  std::string status;
  std::string reason;
};
bool expectedLoad(const std::string& path, std::map<std::string, ExpectedOutcome>* expected,
                  std::vector<std::string>* errors);

/*
 * Reads the test-bench list and the expectations file into records. testListLoad walks a list
 * file, skips blank and '#' lines and passes every other line to testEntryParse. The parser splits
 * the line at commas, checks the four fixed fields and sorts the options into TestEntry fields.
 * expectedLoad maps a whole list line to its expected status and reason. Its keys are trimmed the
 * same way as TestEntry::line, so the two can be compared. A malformed line never stops either
 * reader; it becomes a "path:line: reason" string in *errors.
 */
#include "testbench/test_list.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace {

// Strips spaces, tabs, CR and LF from both ends; an empty or all-blank string gives "".
std::string trim(const std::string& text) {
  const char* blanks = " \t\r\n";
  const size_t first = text.find_first_not_of(blanks);
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

// When rest is not null it gets what follows the prefix, e.g. "cia-old" with "cia-" gives "old".
bool startsWith(const std::string& text, const char* prefix, std::string* rest) {
  const size_t n = std::char_traits<char>::length(prefix);
  if (text.compare(0, n, prefix) != 0) return false;
  if (rest) *rest = text.substr(n);
  return true;
}

}  // namespace

std::string TestEntry::displayName() const {
  std::string name = folder;
  // Adds '/' only between a non-empty folder that lacks one and a program: "a" and "x.prg" give
  // "a/x.prg", while "./selftest/" and "" give "./selftest/".
  if (!name.empty() && name.back() != '/' && !prg.empty()) name += '/';
  return name + prg;
}

std::string TestEntry::displayMedium() const {
  if (!mountCrt.empty()) return mountCrt;
  if (!mountD64.empty()) return mountD64;
  if (!mountG64.empty()) return mountG64;
  return "-";
}

bool testEntryParse(const std::string& rawLine, TestEntry* entry, std::string* error) {
  const std::string line = trim(rawLine);
  // Checked here as well because the parser is also called on single lines, not only through
  // testListLoad.
  if (line.empty() || line[0] == '#') {
    *error = "not an entry";
    return false;
  }
  std::vector<std::string> fields;
  std::stringstream stream(line);
  std::string field;
  while (std::getline(stream, field, ',')) fields.push_back(field);
  // getline yields no empty last field after a trailing comma, so "a,b,exitcode,5," would give
  // only four fields without this push.
  if (!line.empty() && line.back() == ',') fields.push_back("");
  if (fields.size() < 4) {
    *error = "fewer than four fields";
    return false;
  }
  *entry = TestEntry{};
  entry->line = line;
  entry->folder = trim(fields[0]);
  entry->prg = trim(fields[1]);
  entry->type = trim(fields[2]);
  char* end = nullptr;
  const std::string limit = trim(fields[3]);
  entry->cycleLimit = std::strtoull(limit.c_str(), &end, 10);
  // strtoull leaves end at the first non-digit, so "abc" and "12x" fail here; a limit of 0 is
  // refused too.
  if (limit.empty() || *end != '\0' || entry->cycleLimit == 0) {
    *error = "bad cycle limit '" + limit + "'";
    return false;
  }
  if (entry->type != "exitcode" && entry->type != "screenshot") {
    *error = "unknown test type '" + entry->type + "'";
    return false;
  }
  for (size_t i = 4; i < fields.size(); ++i) {
    const std::string option = trim(fields[i]);
    std::string value;
    if (option.empty()) continue;
    // The first matching branch wins, so the order of these prefix tests matters.
    if (startsWith(option, "comment:", &value)) {
      // A comment may contain commas: it takes the rest of the line.
      break;
    } else if (startsWith(option, "warn:", &value)) {
      // An annotation of the public results table: nothing to do here.
    } else if (startsWith(option, "mountd64:", &value)) {
      entry->mountD64 = value;
    } else if (startsWith(option, "mountg64:", &value)) {
      entry->mountG64 = value;
    } else if (startsWith(option, "mountcrt:", &value)) {
      entry->mountCrt = value;
    } else if (startsWith(option, "cia-", &value)) {
      entry->ciaModel = value;
    } else if (startsWith(option, "sid-", &value)) {
      entry->sidModel = value;
    } else if (option == "vicii-old" || option == "vicii-new") {
      // Must be tested before the "vicii-" prefix, or "old"/"new" would land in vicModel;
      // substr(6) drops "vicii-".
      entry->vicRevision = option.substr(6);  // a revision, not a video standard
    } else if (startsWith(option, "vicii-", &value)) {
      entry->vicModel = value;
    } else if (option == "expect:error") {
      entry->expect = TestExpect::kError;
    } else if (option == "expect:timeout") {
      entry->expect = TestExpect::kTimeout;
    } else {
      // Recorded rather than refused, so the parse still succeeds and callers can report them.
      entry->unknownOptions.push_back(option);
    }
  }
  // An empty program is allowed only when a medium is mounted.
  if (entry->prg.empty() && entry->displayMedium() == "-") {
    *error = "neither a program nor a medium";
    return false;
  }
  return true;
}

bool testListLoad(const std::string& path, std::vector<TestEntry>* entries, std::vector<std::string>* errors) {
  std::ifstream file(path);
  if (!file) return false;
  std::string line;
  int number = 0;
  // number counts every physical line, including blank and comment lines, so lineNumber and the
  // error prefixes match the file.
  while (std::getline(file, line)) {
    ++number;
    const std::string text = trim(line);
    if (text.empty() || text[0] == '#') continue;
    TestEntry entry;
    std::string error;
    if (testEntryParse(text, &entry, &error)) {
      entry.lineNumber = number;
      entries->push_back(entry);
    } else {
      errors->push_back(path + ":" + std::to_string(number) + ": " + error);
    }
  }
  // True once the file opens, even if every line was rejected.
  return true;
}

bool expectedLoad(const std::string& path, std::map<std::string, ExpectedOutcome>* expected,
                  std::vector<std::string>* errors) {
  std::ifstream file(path);
  if (!file) return false;
  std::string line;
  int number = 0;
  while (std::getline(file, line)) {
    ++number;
    const std::string text = trim(line);
    if (text.empty() || text[0] == '#') continue;
    // rfind takes the last " # ": "../CPU/a/,a.prg,exitcode,100 # FAIL the decimal flag is wrong"
    // splits into the list line and "FAIL the decimal flag is wrong".
    const size_t mark = text.rfind(" # ");
    if (mark == std::string::npos) {
      errors->push_back(path + ":" + std::to_string(number) + ": no ' # <status> <reason>' part");
      continue;
    }
    const std::string key = trim(text.substr(0, mark));
    const std::string rest = trim(text.substr(mark + 3));
    const size_t blank = rest.find(' ');
    ExpectedOutcome outcome;
    // With no blank, substr(0, npos) takes all of rest as the status and the reason stays empty,
    // which is refused below.
    outcome.status = rest.substr(0, blank);
    outcome.reason = blank == std::string::npos ? "" : trim(rest.substr(blank + 1));
    if (outcome.status != "FAIL" && outcome.status != "TIMEOUT" && outcome.status != "SKIP") {
      errors->push_back(path + ":" + std::to_string(number) + ": status must be FAIL, TIMEOUT or SKIP");
      continue;
    }
    if (outcome.reason.empty()) {
      errors->push_back(path + ":" + std::to_string(number) + ": a reason is required");
      continue;
    }
    // emplace keeps the first outcome for a key; a repeat is reported and dropped.
    if (!expected->emplace(key, outcome).second)
      errors->push_back(path + ":" + std::to_string(number) + ": entry listed twice");
  }
  return true;
}

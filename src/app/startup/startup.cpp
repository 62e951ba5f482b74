/*
 * Loads the ROM images from a folder, builds and reads the command line from a one-entry option
 * table, and judges a file argument with the pipe request parser. startupLoadRoms reads every
 * image before judging, and only the first three decide its result, so a folder without the drive
 * ROM still starts. parseCommandLine first looks for "--help" anywhere and stops there; otherwise
 * each argument goes to the handler of the table entry it matches. commandLineInputFile and
 * commandLineFileAccepted work on the raw arguments on their own, apart from the table.
 */
#include "app/startup/startup.h"

#include <cstdio>
#include <cstring>

#include "app/instance/instance_pipe.h"
#include "foundation/file_buffer.h"
#include "machine/memory/memory_map.h"
#include "media/drive/drive1541.h"

std::string gBuildText;
std::string gDisplayFailureText;
std::atomic<uint8_t> gDisplayFailed{0};

std::string startupRomErrorText(const std::string& folder) {
  return "Error on loading ROM files.\n\n  '" + folder + "basic.bin' (8K)\n  '" + folder + "chargen.bin' (4K)\n  '" +
         folder + "kernal.bin' (8K)\n  '" + folder + "1541.bin' (16K, optional)\n";
}

bool startupLoadRoms(const std::string& folder, std::string* error) {
  // Every image is tried, so that one run reports the whole state of the folder.
  const bool basic = readFileExact((folder + "basic.bin").c_str(), gBasicRom, sizeof(gBasicRom));
  const bool chargen = readFileExact((folder + "chargen.bin").c_str(), gCharRom, sizeof(gCharRom));
  const bool kernal = readFileExact((folder + "kernal.bin").c_str(), gKernalRom, sizeof(gKernalRom));
  // The drive ROM goes straight to the drive cores (which nothing switches on).
  gDrive1541RomLoaded = readFileExact((folder + "1541.bin").c_str(), gDrive1541Rom, sizeof(gDrive1541Rom));
  // The drive ROM's result plays no part here; a missing 1541.bin still returns true.
  if (basic && chargen && kernal) return true;
  // The error pointer is optional; with null only the false result reports the failure.
  if (error) *error = startupRomErrorText(folder);
  return false;
}

// ---- Command line -----------------------------------------------------------------------------------

namespace {
// The file argument becomes the start-up media request in the program's entry; nothing to do here.
void takeInputFile(const char*) {}
}  // namespace

const CommandLineOption gCommandLineOptions[kCommandLineOptionCount] = {
    {nullptr, "inputfile", ".prg .d64 .g64 .tap .crt .sid", takeInputFile},
};

std::string commandLineHelpText() {
  std::string text;
  // Each help line is built in this 512-byte buffer; snprintf cuts a longer one short.
  char line[512];
  for (const CommandLineOption& o : gCommandLineOptions) {
    if (o.longName) {
      // A long option prints as "--name value", a tab and its help text; without a value name the
      // space is left out too.
      snprintf(line, sizeof(line), "--%s%s%s\t%s\n", o.longName, o.valueName ? " " : "", o.valueName ? o.valueName : "",
               o.helpText);
    } else {
      snprintf(line, sizeof(line), "%s%s\n", o.valueName ? o.valueName : "", o.helpText);
    }
    text += line;
  }
  return text;
}

bool commandLineWantsHelp(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (argv[i] && strcmp(argv[i], "--help") == 0) return true;
  }
  return false;
}

bool parseCommandLine(int argc, char** argv) {
  if (commandLineWantsHelp(argc, argv)) {
    fputs(commandLineHelpText().c_str(), stdout);
    fflush(stdout);
    return false;
  }
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    if (!arg) continue;
    const CommandLineOption* entry = nullptr;
    const char* value = nullptr;
    if (strncmp(arg, "--", 2) == 0) {
      for (const CommandLineOption& o : gCommandLineOptions) {
        // The loop does not stop at a match, so the last table entry with that name wins.
        if (o.longName && strcmp(o.longName, arg + 2) == 0) entry = &o;
      }
      if (entry && entry->valueName) {
        // An option that needs a value but comes last is dropped without calling its handler.
        if (i + 1 >= argc) continue;
        // The value is consumed here so that the next pass does not read it as a positional
        // argument.
        value = argv[++i];
      }
    } else {
      for (const CommandLineOption& o : gCommandLineOptions) {
        // The last entry without a long name takes every argument that does not start with "--".
        if (!o.longName) entry = &o;
      }
      value = arg;
    }
    // An unknown "--" option leaves entry null and is skipped.
    if (entry && entry->handler) entry->handler(value);
  }
  return true;
}

const char* commandLineInputFile(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    // Unlike parseCommandLine, this does not step over the value of an option that takes one.
    if (argv[i] && strncmp(argv[i], "--", 2) != 0) return argv[i];
  }
  return nullptr;
}

bool commandLineFileAccepted(const char* file, std::string* refusal) {
  // Null is judged as an empty request of length 0.
  const size_t length = file ? strlen(file) : 0;
  const PipeRequest parsed = pipeParseRequest(file ? file : "", length, true);
  // Only kPath is accepted; every other parse result becomes a refusal.
  if (parsed == PipeRequest::kPath) return true;
  char text[160];
  // The refusal text followed by the length, for instance " (5000 bytes)", cut to 159 characters.
  snprintf(text, sizeof(text), "%s (%zu bytes)", pipeRequestRefusal(parsed), length);
  if (refusal) *refusal = text;
  return false;
}

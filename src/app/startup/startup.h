// Start-up and shutdown of the program: the process-wide run flag, the ROM images, the command line and
// the exit codes. The host side (window, audio, threads, message loop) lives in app_main_sdl.cpp; what is
// here runs without a window so that tests can drive it.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "foundation/thread_record.h"  // gAppRunning

// "Build: (UTC) ..." of the program file, set at start (the menu panel shows it).
extern std::string gBuildText;

// Exit codes of the program.
constexpr int kExitOtherInstance = 0;  // another instance runs (after the hand-over)
constexpr int kExitRomMissing = 1;     // a required ROM image could not be read
constexpr int kExitHelp = -1;          // "--help" printed the option list (255 as a process status)
constexpr int kExitHandOverFailed = 2; // the file was not handed over to the running instance (said why)
constexpr int kExitDisplayFailed = 3;  // no window or no OpenGL context could be made on the display

// Set by the render/UI thread when it cannot make its OpenGL context: it writes the message first, then
// the flag, then clears gAppRunning; the main thread shows the message and ends with kExitDisplayFailed.
extern std::string gDisplayFailureText;
extern std::atomic<uint8_t> gDisplayFailed;

// Reads "basic.bin" (8K), "chargen.bin" (4K), "kernal.bin" (8K) and "1541.bin" (16K, into gDrive1541Rom
// with gDrive1541RomLoaded) from the folder (with a trailing '/'), each only when it has exactly its size. All four are tried. False when one of
// the first three is missing; *error then holds the message-box text that lists all four files.
bool startupLoadRoms(const std::string& folder, std::string* error);
// The message of a missing ROM image, listing every expected file with its folder.
std::string startupRomErrorText(const std::string& folder);

// ---- Command line -----------------------------------------------------------------------------------
struct CommandLineOption {
  const char* longName;   // null: the positional argument
  const char* valueName;  // null: the option takes no value
  const char* helpText;
  void (*handler)(const char* value);  // null: nothing to do
};
constexpr int kCommandLineOptionCount = 1;
extern const CommandLineOption gCommandLineOptions[kCommandLineOptionCount];

// The option list as "--help" prints it.
std::string commandLineHelpText();
// True when any argument after the program path is exactly "--help".
bool commandLineWantsHelp(int argc, char** argv);
// False after printing the option list when "--help" was given; otherwise the arguments go to their
// entries' handlers (unknown options and surplus positional values are skipped) and the result is true.
bool parseCommandLine(int argc, char** argv);
// The first argument after the program path that is not an option ("--..."), or null.
const char* commandLineInputFile(int argc, char** argv);
// Whether the file argument can be opened as given: the media request holds 4095 bytes of a path, and a
// longer one is refused whole, as the running instance refuses it from a second one (never cut short to
// a path that may name another file); an empty one is refused too. *refusal: the refusal with the path's
// length, as the running instance logs it.
bool commandLineFileAccepted(const char* file, std::string* refusal);

// The debugger/monitor screens: the single-cycle debug screen (trace mode) with its memory, register and
// disassembly views, keys and breakpoint editor, the information screen (ALT+D) and the RAM dump.
//
// Threads: everything here runs on the render/UI thread. What the screens show is read from the machine
// once per displayed frame between the wait for the parked emulation thread and the next request
// (debuggerCapture), so each frame shows one consistent instant; the drawing uses that copy. Whatever the
// keys change that the emulation thread reads (the trace mode, breakpoints, the step-over flag and depth)
// is written while the emulation thread is parked (frontHoldMachine). The screen texts are GL-free; the
// host layer draws them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct HostKeyState;

// Console colour bytes inside the texts (the trace lines use 6 read, 5 write, 4 annotation).
constexpr char kColourBright = 1;
constexpr char kColourMark = 2;
constexpr char kColourDefault = 3;  // back to the text's own colour
constexpr char kColourDim = 4;
constexpr char kColourEditDim = 5;
constexpr char kColourEditBright = 6;
// The colour of a console colour byte (1, 2, 4, 5, 6, and 3 for the default); false for any other byte.
bool consoleColourOf(uint8_t code, float rgba[4]);

// Memory sources of the memory view.
enum DebugMemorySource : uint8_t {
  kSourceAuto = 0, kSourceRam, kSourceBasic, kSourceKernal, kSourceCharRom, kSourceIo, kSourceRoml, kSourceRomh,
};

// The information screen is shown (ALT+D).
extern uint8_t gShowInfoScreen;

// The render thread's screen state, kept across frames.
struct DebuggerView {
  uint8_t previousTraceMode = 0;
  uint16_t cursor = 0;          // memory view cursor; its high byte is the page shown
  bool editing = false;         // the breakpoint line is edited
  uint8_t field = 0;            // 0-3 address digits, 4 kind, 5-12 bitmask bits 7-0, 13-20 value bits 7-0
  bool lowercase = false;
  uint8_t source = kSourceAuto;
  int32_t bank = -1;            // cartridge bank; -1 automatic (the current one)
  bool followPc = false;
  bool showHelp = false, showMemory = true, showChipRegisters = false, showVic = false;
};
extern DebuggerView gDebuggerView;

// One text of a screen at a character cell (row, column); chars: 16 bytes drawn with the C64 character ROM.
struct DebugText {
  int32_t row = 0, column = 0;
  std::string text;
  bool chars = false;
  bool lowercaseSet = false;
};
struct DebugScreen {
  bool traceScreen = false;   // the single-cycle debug screen (else the information screen, when shown)
  bool infoScreen = false;
  std::vector<DebugText> texts;
  std::vector<std::string> traceLines;  // the last lines of the bus trace
};
extern DebugScreen gDebugScreen;

// Frame loop, after the wait for the parked emulation thread and before the next request: stores the
// step-over depth while trace mode is on and copies what the screens show (render thread).
void debuggerCapture();
// True while the machine is halted by a trace trigger: no pass is requested then.
bool debuggerHalted();

// The key pass of the debugger (every frame): ALT+END in any mode, the screen's keys in trace mode.
void debuggerHandleKeys(HostKeyState* keys);
// ALT+END and menu item 97: trace mode 5 (run to the next frame and halt), the text screen, file selector
// and menu closed.
void debuggerEnter();
// The address prompt's text completed with RETURN: the memory view goes there.
void debuggerGoToAddress(const char* text);
// Key S: all 64 KB of RAM into "RAM_Dumps"; the message after the write (or the failure).
bool debuggerSaveRamDump(std::string* path);
// ESC in trace mode: leaves the breakpoint editing; false when it was not on.
bool debuggerLeaveBreakpointEditing();
// Appends the separator between traced runs to the bus trace.
void debuggerTraceSeparator();

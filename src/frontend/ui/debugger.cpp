/*
 * Builds the text of the single-cycle debug screen and of the information screen into
 * gDebugScreen, and handles the debugger's keys. debuggerCapture clears the screen and picks the
 * trace screen whenever gTraceMode is not off; otherwise it picks the information screen if
 * gShowInfoScreen is set. The trace screen holds the SID table, the status and breakpoint lines,
 * 24 disassembled lines, the optional right-column views and the last 20 bus-trace lines.
 * debuggerHandleKeys toggles trace mode and, while tracing, changes gDebuggerView and the
 * breakpoint table. Changes that the emulation thread reads are made after frontHoldMachine.
 */
#include "frontend/ui/debugger.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "app/audio/audio_output.h"
#include "app/config/settings.h"
#include "app/window/media_request.h"
#include "app/window/text_input.h"
#include "foundation/console_lines.h"
#include "foundation/file_buffer.h"
#include "foundation/text_utils.h"
#include "frontend/ui/hotkeys.h"
#include "frontend/ui/osd_message.h"
#include "frontend/ui/prompts.h"
#include "frontend/visualizers/note_maths.h"
#include "frontend/visualizers/visualizers.h"
#include "machine/bus/c64_bus.h"
#include "machine/cia/cia6526.h"
#include "machine/cpu/cpu6502.h"
#include "machine/debug/debug_views.h"
#include "machine/debug/disassembler.h"
#include "machine/debug/memory_inspect.h"
#include "machine/emulation/emulation_thread.h"
#include "machine/emulation/front_end_flags.h"
#include "machine/input/host_keys.h"
#include "machine/input/input_events.h"
#include "machine/machine_settings.h"
#include "machine/memory/memory_map.h"
#include "machine/vic/frame_end.h"
#include "machine/vic/vic_ii.h"
#include "media/autostart/prg_autostart.h"
#include "media/cartridge/cartridge.h"
#include "platform/platform_time.h"
#include "sid/sid_chip.h"

// When non-zero, the information screen is shown while not tracing.
uint8_t gShowInfoScreen = 0;
DebuggerView gDebuggerView;
DebugScreen gDebugScreen;

namespace {

// The console colours: one table for every text that carries colour bytes.
struct ConsoleColour {
  // The byte placed in a text (see colour()) that switches the colour of what follows.
  uint8_t code;
  float rgba[4];
};
// consoleColourOf searches this table; a code not listed gives false.
constexpr ConsoleColour kConsoleColours[] = {
    {1, {1.0f, 1.0f, 1.0f, 1.0f}},    // bright: what is set
    {3, {1.0f, 1.0f, 0.0f, 1.0f}},    // back to the text's own colour (the drawer's default)
    {2, {1.0f, 0.35f, 0.35f, 1.0f}},  // marked: breakpoints, the edited field
    {4, {0.6f, 0.6f, 0.6f, 1.0f}},    // dim: labels, what is not set
    {5, {0.4f, 0.9f, 0.4f, 1.0f}},    // editing, not set; a write in the trace
    {6, {0.4f, 0.8f, 1.0f, 1.0f}},    // editing, set; a read in the trace
};

// Screen layout in character cells.
constexpr int32_t kRightColumn = 98;
// Texts on rows past 40 are removed before the bus table header is placed at row 41.
constexpr int32_t kLastViewRow = 40;
constexpr int32_t kTraceHeaderRow = 41;

// Only appends to gDebugScreen.texts; the drawer places the texts later.
void put(int32_t row, int32_t column, const std::string& text) {
  DebugText t;
  t.row = row;
  t.column = column;
  t.text = text;
  gDebugScreen.texts.push_back(std::move(t));
}

std::string format(const char* pattern, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char* pattern, ...) {
  // Output longer than 511 characters is cut by vsnprintf.
  char buffer[512];
  va_list args;
  va_start(args, pattern);
  std::vsnprintf(buffer, sizeof(buffer), pattern, args);
  va_end(args);
  return buffer;
}

// Makes a one-character string of a console colour code to splice into text.
std::string colour(char code) { return std::string(1, code); }

const char* yesNo(bool value) { return value ? "YES" : "NO"; }
const char* trueFalse(bool value) { return value ? "true" : "false"; }

// ---- Memory view sources ----

constexpr uint8_t kSourceCodes[8] = {0, kPlaRam, kPlaBasic, kPlaKernal, kPlaCharRom, kPlaIo, kPlaRomL, kPlaRomH};

// Gives nullptr for a code that is not a chip, so callers must check the result.
const char* sourceName(uint8_t code) {
  switch (code) {
    case kPlaRam: return "RAM";
    case kPlaBasic: return "BASIC";
    case kPlaKernal: return "KERNAL";
    case kPlaCharRom: return "CHARGEN";
    case kPlaIo: return "IO";
    case kPlaRomL: return "ROML";
    case kPlaRomH: return "ROMH";
    default: return nullptr;
  }
}

// The byte the memory view shows at an address.
uint8_t viewPeek(uint16_t address) {
  const DebuggerView& v = gDebuggerView;
  // A fixed source reads that chip with the view's bank.
  if (v.source != kSourceAuto) return peekMemory(address, false, kSourceCodes[v.source], v.bank);
  // An automatic bank, or address 0 or 1, goes through peekMemory with the second argument true
  // and no source or bank.
  if (v.bank < 0 || address < 2) return peekMemory(address, true, 0, -1);
  return peekMemory(address, false, currentReadBankCode(address), v.bank);
}

uint8_t viewBankCode(uint16_t address) {
  const DebuggerView& v = gDebuggerView;
  return v.source == kSourceAuto ? currentReadBankCode(address) : kSourceCodes[v.source];
}

uint8_t shownBank() {
  // A negative view bank means the cartridge's current bank.
  return static_cast<uint8_t>(gDebuggerView.bank < 0 ? gCartridge.state.bank : gDebuggerView.bank);
}

uint16_t currentInstructionAddress() {
  // The address of the instruction being executed, from its high and low bytes.
  return static_cast<uint16_t>((cpuGetInstructionPcHigh(&gC64Cpu) << 8) | cpuGetInstructionPcLow(&gC64Cpu));
}

std::string flagsText() {
  const uint8_t p = cpuGetP(&gC64Cpu);
  // A clear flag shows in lower case (letter + 32), and bit 5 always shows as 1. Example: P = 0x24
  // gives "nv1bdIzc".
  auto f = [p](uint8_t bit, char letter) { return (p & bit) ? letter : static_cast<char>(letter + 32); };
  return format("%c%c1%c%c%c%c%c", f(0x80, 'N'), f(0x40, 'V'), f(0x10, 'B'), f(0x08, 'D'), f(0x04, 'I'),
                f(0x02, 'Z'), f(0x01, 'C'));
}

// ---- The SID table (both screens) ----

int32_t sidTable(int32_t row, bool infoScreen) {
  // The information-screen header is indented to line up with the longer "OSC1(ALT+1) " prefix.
  put(row++, 0, infoScreen ? "             FREQ  PW  CR AD SR ENV OSC  ACCU   LFSR  FREQ_HZ NOTE"
                           : "SID  FREQ  PW  CR AD SR ENV OSC  ACCU   LFSR  FREQ_HZ NOTE");
  for (uint32_t voice = 0; voice < 3; ++voice) {
    SidVoiceDebugInfo v;
    // Only chip 0 is shown, one line per voice.
    sidVoiceDebugInfo(0, voice, &v);
    const std::string values =
        format("%02x%02x %02x%02x %02x %02x %02x %c%02x %03x %06x %06x % 7.2f %s", v.frequencyHigh,
               v.frequencyLow, v.pulseHigh, v.pulseLow, v.control, v.attackDecay, v.sustainRelease,
               v.envelopeState, v.envelope, v.output, v.accumulator, v.lfsr, v.frequencyHz,
               noteNameOfHz(v.frequencyHz));
    put(row++, 0, (infoScreen ? format("OSC%u(ALT+%u) ", voice + 1, voice + 1) : format("OSC%u ", voice + 1)) + values);
  }
  // SID register 27 is OSC3, 21-22 the cutoff, 23 resonance/filter routing and 24 mode/volume.
  const uint8_t osc3 = sidDebugRegister(0, 27);
  const uint8_t cutoffLow = sidDebugRegister(0, 21), cutoffHigh = sidDebugRegister(0, 22);
  const uint8_t resonance = sidDebugRegister(0, 23), mode = sidDebugRegister(0, 24);
  if (infoScreen) {
    put(row++, 0, format("                          OSC3_REG $%02x", osc3));
    put(row++, 0, "             FREQ RE FV");
    const uint8_t config = sidChip(0).config.bytes[0];
    // Bit 0x40 of config byte 0 marks EXTIN as enabled.
    put(row++, 0, format("(ALT+F)ILTER %02x%02x %02x %02x%s%s", cutoffHigh, cutoffLow, resonance, mode,
                         (sidChip(0).modelFlags & kSidFlagDistortion) ? " (6581 distortion enabled)" : "",
                         (config & 0x40) ? " (EXTIN enabled)" : ""));
  } else {
    put(row++, 0, format("                   OSC3_REG $%02x", osc3));
    put(row++, 0, "       FREQ RE FV");
    put(row++, 0, format("FILTER %02x%02x %02x %02x", cutoffHigh, cutoffLow, resonance, mode));
  }
  // Returns the next free row so the caller can continue below.
  return row;
}

// ---- Single-cycle debug screen ----

const char* const kHelpLines[] = {
    " F1: Next cycle",
    " F2: Next instuction (stops on T0)",
    " F3: Next raster line (stops on cycle 1 of the next raster line [*1])",
    " F4: Next 16th raster line (stops on cycle 1 of every 16th raster line [*1])",
    " F5: Next frame (stops on cycle 1 of raster line 0 [*1])",
    " F6: Next IRQ (stops when IRQ line went down [*2])",
    " F7: Next NMI (stops when NMI line went down [*2])",
    " F8: Next return (stops on T0 of RTI and RTS instructions)",
    " F9: Before next IO operation (stops on memory accesses related to the I/O area [*3])",
    "F10: Before next timer underrun (stops when any CIA timer has counted down to 1)",
};

// Indexed by trace mode: 1-10 match F1-F10, and 0 gives "-".
const char* const kStepNames[11] = {"-", "next cycle", "next instruction", "next raster line",
                                    "next 16th raster line", "next frame", "next IRQ", "next NMI", "next return",
                                    "next IO operation", "next timer underrun"};

int32_t helpView(int32_t row) {
  // Help lines start at the given row in the right column; the return value is the row after the
  // last line.
  for (const char* line : kHelpLines) put(row++, kRightColumn, line);
  put(row++, kRightColumn, std::string("F11: Toggle subroutine skipping ") + (gStepOverActive ? "enabled" : "disabled"));
  put(row++, kRightColumn, "  C: Toggle CIA-1/2 and SID register view");
  put(row++, kRightColumn, "  V: Toggle VIC-II register view");
  put(row++, kRightColumn, format("  M: Toggle memory dump view of page $%02x ", gDebuggerView.cursor >> 8));
  put(row++, kRightColumn,
      "     (S: save RAM; NUM+/NUM-: select page; CRSR: navigate in memory; G: goto address; HOME/F: goto/follow "
      "current T0;");
  put(row++, kRightColumn,
      "     INSERT/ENTER/DEL/PGUP/PGDN: set/edit/clear/prev/next breakpoint; SPACE: toggle lowercase text dump;");
  put(row++, kRightColumn,
      "     A: auto chip select; 1-7: select RAM/BASIC/KERNAL/CHARGEN/IO/ROML/ROMH; B/8/9: auto select, -/+ "
      "cartridge bank;)");
  put(row++, kRightColumn, "  H: Show this help");
  put(row++, kRightColumn,
      "[*1] Raster counter is still 311 in cycle 1 of raster line 0 (That's why line 311 appears twice with F3, "
      "but the second one is line 0 actually.)");
  put(row++, kRightColumn,
      "[*2] Interrupt detection occurs in the penultimate cycle of every instruction, and the line goes down in "
      "the last one.");
  put(row++, kRightColumn,
      "[*3] Upper 4 bits of address is $D and the I/O area is mapped (R/W line doesn't matter).");
  return row;
}

int32_t memoryView(int32_t row) {
  const DebuggerView& v = gDebuggerView;
  // The view always shows the 256-byte page holding the cursor.
  const uint8_t page = static_cast<uint8_t>(v.cursor >> 8);
  put(row++, kRightColumn,
      format("[M]emory dump of page $%02x (NUM+/NUM-/CRSR/G/HOME/INS/ENTER/DEL/PGUP/PGDN/SPACE)", page));
  put(row++, kRightColumn, "Press " + colour(kColourBright) + "S" + colour(kColourDefault) + " to save RAM to file!");
  // With the CHARGEN source the character column is labelled as screen codes.
  const bool screenCodes = v.source == kSourceCharRom;
  char label[128];
  for (uint32_t line = 0; line < 16; ++line) {
    const uint16_t base = static_cast<uint16_t>((page << 8) | (line << 4));
    std::string text = format("%02x%02x: ", page, line << 4);
    DebugText chars;
    chars.row = row;
    // The character column starts after the 6-character address prefix, the 16 × 3 hex characters
    // and one space.
    chars.column = kRightColumn + 6 + 48 + 1;
    chars.chars = true;
    chars.lowercaseSet = v.lowercase;
    for (uint32_t i = 0; i < 16; ++i) {
      const uint16_t address = static_cast<uint16_t>(base + i);
      const uint8_t byte = viewPeek(address);
      const bool atCursor = address == v.cursor;
      const bool marked = breakpointAt(address);
      // The cursor's bright colour wins over the breakpoint mark when both apply.
      if (atCursor || marked) text += colour(atCursor ? kColourBright : kColourMark);
      text += format(" %02x", byte);
      if (atCursor || marked) text += colour(kColourDefault);
      // Raw bytes go to a chars text, which the drawer shows as characters.
      chars.text.push_back(static_cast<char>(byte));
    }
    put(row, kRightColumn, text);
    // Every byte's label: one for a row whose bytes share it, else each run of bytes that share one,
    // after the low digit of its first address ("+0 [VIC-II: sprite 0 X coord] +1 ...").
    std::string labels;
    std::string previous;
    uint32_t runs = 0;
    for (uint32_t i = 0; i < 16; ++i) {
      const uint16_t address = static_cast<uint16_t>(base + i);
      const uint8_t code = viewBankCode(address);
      describeMemoryAddress(label, sizeof(label), memoryRegionType(code, address, v.source != kSourceAuto), address,
                            true, true, gCartridge.inserted != 0, shownBank());
      // A label equal to the previous byte's label extends the current run and adds nothing.
      if (runs > 0 && previous == label) continue;
      if (runs++ > 0) labels += ' ';
      labels += format("+%x %s", i, label);
      previous = label;
    }
    // A row with a single run shows its label without the "+0" prefix.
    if (runs == 1) labels = previous;  // one label for the whole row
    // The labels start 17 columns after the character column (16 characters and a space).
    put(row, kRightColumn + 6 + 48 + 1 + 17, colour(kColourDim) + labels);
    // The chars text is pushed after the row's hex and label texts.
    gDebugScreen.texts.push_back(chars);
    ++row;
  }
  put(row++, kRightColumn, std::string(screenCodes ? (v.lowercase ? "Screen codes (lowercase)" : "Screen codes (uppercase)")
                                                   : (v.lowercase ? "PETSCII (lowercase)" : "PETSCII (uppercase)")));
  put(row++, kRightColumn,
      format("Registers  PC: $%04x  A: $%02x  X: $%02x  Y: $%02x  SP: $%02x  Flags: %s", gC64Cpu.pc,
             cpuGetA(&gC64Cpu), cpuGetX(&gC64Cpu), cpuGetY(&gC64Cpu), cpuGetS(&gC64Cpu), flagsText().c_str()));
  uint16_t at = currentInstructionAddress();
  char line[96];
  // disassembleAt advances at past the instruction; only one line is shown here.
  disassembleAt(line, sizeof(line), &at, true, 0, -1);
  put(row++, kRightColumn, std::string("Disassembly ") + line);
  const uint8_t cursorCode = currentReadBankCode(v.cursor);
  std::string chip;
  if (v.source == kSourceAuto) {
    const char* name = sourceName(cursorCode);
    // In automatic mode a code with no name shows "<n/a>".
    chip = name ? std::string("AUTO (") + name + ")" : "<n/a>";
  } else {
    chip = sourceName(kSourceCodes[v.source]);
  }
  put(row++, kRightColumn, std::string("Follow T0 ") + (v.followPc ? "ON" : "OFF") + "   Chip select (A/1-7) " + chip);
  const std::string bank = v.bank < 0 ? format("AUTO ($%02x)", gCartridge.state.bank) : format("$%02x", v.bank);
  put(row++, kRightColumn,
      "Cartridge bank (B/8/9) " + bank +
          format("   ROML/ROMH available: %s/%s", yesNo(gCartridge.inserted && cartridgeBankHasRoml(shownBank())),
                 yesNo(gCartridge.inserted && cartridgeBankHasRomh(shownBank()))));
  return row;
}

int32_t chipRegisterView(int32_t row) {
  put(row++, kRightColumn, "[C]IA-1/2 and SID registers");
  for (int cia = 0; cia < 2; ++cia) {
    CiaRecord* record = cia ? &gCia2 : &gCia1;
    put(row++, kRightColumn, cia ? "CIA-2" : "CIA-1");
    std::string text;
    // The 16 CIA registers are shown in two lines of eight.
    for (uint32_t reg = 0; reg < 16; reg += 8) {
      text = format(cia ? "$dd%02x: " : "$dc%02x: ", reg);
      for (uint32_t i = reg; i < reg + 8; ++i) text += format(" %02x", ciaPeekRegister(record, i));
      put(row++, kRightColumn, text);
    }
  }
  put(row++, kRightColumn, "OSC1              OSC2              OSC3");
  for (uint32_t reg = 0; reg < 7; ++reg) {
    std::string text;
    for (uint32_t voice = 0; voice < 3; ++voice) {
      // Each line shows the same register of the three voices, which lie 7 registers apart.
      text += format("$d4%02x: %02x         ", voice * 7 + reg, sidDebugRegister(0, voice * 7 + reg));
    }
    put(row++, kRightColumn, text);
  }
  std::string filter;
  // Registers 21-28 are shown in one line.
  for (uint32_t reg = 21; reg < 29; ++reg) filter += format("$d4%02x: %02x  ", reg, sidDebugRegister(0, reg));
  put(row++, kRightColumn, filter);
  put(row++, kRightColumn, "SID 1 base address: $d400");
  if (gSid2Enabled) put(row++, kRightColumn, format("SID 2 base address: $%04x", gSid2Address));
  if (gSid3Enabled) put(row++, kRightColumn, format("SID 3 base address: $%04x", gSid3Address));
  return row;
}

int32_t vicView(int32_t row) {
  VicDebugInfo v;
  vicDebugInfo(&v);
  put(row++, kRightColumn, "[V]IC-II registers");
  put(row++, kRightColumn,
      format("DEN (displaying): %u (%u);  Bad Line Condition (Line&7/Yscroll): %u (%u/%u);", v.den, v.displaying,
             v.badLine, v.lineLow, v.yScroll));
  put(row++, kRightColumn,
      format("VCBASE/VC/RC/VMLI: %4u/%4u/%u/%2u;  IDLE: %u;  BMM/ECM/MCM: %u/%u/%u;", v.vcBase, v.vc, v.rc,
             v.vmli, v.idle, v.bmm, v.ecm, v.mcm));
  put(row++, kRightColumn,
      format("Xcoord.: $%03x; C (last 3): $%03x $%03x $%03x;  G (last 3): $%02x $%02x $%02x;", v.xCoordinate, v.c[0],
             v.c[1], v.c[2], v.g[0], v.g[1], v.g[2]));
  put(row++, kRightColumn, "VIC-II");
  for (uint32_t reg = 0; reg < 48; reg += 16) {
    std::string text = format("$d0%02x: ", reg);
    // The i < 47 limit stops at $d02e, so the third line holds 15 registers.
    for (uint32_t i = reg; i < reg + 16 && i < 47; ++i) text += format(" %02x", vicPeekRegister(static_cast<uint8_t>(i)));
    put(row++, kRightColumn, text);
  }
  return row;
}

// The breakpoint line of the cursor address, coloured by kind and edit mode.
std::string breakpointLine() {
  const DebuggerView& v = gDebuggerView;
  // The breakpoint table is indexed by the full 16-bit address.
  const BreakpointEntry& entry = gBreakpointTable[v.cursor];
  const char bright = v.editing ? kColourEditBright : kColourBright;
  const char dim = v.editing ? kColourEditDim : kColourDim;
  const uint32_t kind = entry.kind;
  // Fields 0-3 are the address digits, 4 is the kind, 5-12 the mask bits 7-0 and 13-20 the value
  // bits 7-0. The field being edited is marked.
  auto field = [&](int index, char normal) { return colour(v.editing && v.field == index ? kColourMark : normal); };
  std::string text = "Breakpoint (address/type/bitmask/value): ";
  // While editing an address with no breakpoint kind, its digits show dim.
  const char addressColour = (v.editing && kind == 0) ? kColourEditDim : bright;
  const std::string address = format("%04x", v.cursor);
  for (int digit = 0; digit < 4; ++digit) text += field(digit, addressColour) + address[digit];
  text += colour(dim) + " " + field(4, kind ? bright : dim) + breakpointKindName(kind) + colour(dim) + " ";
  // Only kinds from kBreakRead to kBreakChangeTo show the mask bright.
  const bool maskUsed = kind >= kBreakRead && kind <= kBreakChangeTo;
  for (int bit = 7; bit >= 0; --bit) {
    text += field(5 + 7 - bit, maskUsed ? bright : dim) + static_cast<char>('0' + ((entry.mask >> bit) & 1));
  }
  text += colour(dim) + " ";
  const bool valueKind = kind == kBreakRead || kind == kBreakWrite || kind == kBreakChangeTo;
  for (int bit = 7; bit >= 0; --bit) {
    // A value bit shows bright only for a value kind with that mask bit set.
    const bool used = valueKind && entry.mask != 0 && ((entry.mask >> bit) & 1);
    text += field(13 + 7 - bit, used ? bright : dim) + static_cast<char>('0' + ((entry.value >> bit) & 1));
  }
  char label[128];
  // Kinds from kBreakWrite to kBreakChangeTo describe the address as written; all other kinds
  // describe it as read.
  const bool read = !(kind >= kBreakWrite && kind <= kBreakChangeTo);
  const uint8_t code = plaBankCode(static_cast<uint8_t>(v.cursor >> 8), read ? 1 : 0);
  describeMemoryAddress(label, sizeof(label), memoryRegionType(code, v.cursor, false), v.cursor, read, false,
                        gCartridge.inserted != 0, gCartridge.state.bank);
  return text + colour(kColourDim) + " " + label;
}

void traceScreen() {
  DebuggerView& v = gDebuggerView;
  int32_t row = sidTable(0, false);
  ++row;
  put(row++, 0, "SINGLE CYCLE DEBUG MODE");
  put(row++, 0, format("Cycle #%llu", static_cast<unsigned long long>(cpuGetCycleCount(&gC64Cpu))));
  // Whether the machine stands or still runs to a trigger (a traced frame takes a while).
  const uint8_t mode = gTraceMode;
  // A mode outside 0-10 shows as "-".
  put(row++, 0, mode == kTraceHalted ? std::string("Halted")
                                     : std::string("Running to: ") + kStepNames[mode < 11 ? mode : 0]);
  put(row++, 0, breakpointLine());
  const uint16_t current = currentInstructionAddress();
  uint16_t at = v.cursor;
  char line[96];
  // Disassembles 24 instructions from the cursor; disassembleAt moves at to the next one each
  // time.
  for (int i = 0; i < 24; ++i) {
    const uint16_t address = at;
    disassembleAt(line, sizeof(line), &at, true, 0, -1);
    std::string text;
    if (address == current) {
      // The current instruction is prefixed with its cycle number (T#); other lines get three
      // spaces.
      text = format("T%u ", cpuGetInstructionCycle(&gC64Cpu));
    } else {
      text = "   ";
    }
    if (breakpointAt(address)) text += colour(kColourMark);
    put(row++, 0, text + line);
  }
  if (gBreakpointCount) put(row++, 0, format("Number of breakpoints: %d", static_cast<int>(gBreakpointCount)));

  int32_t right = 0;
  if (v.showHelp) {
    right = helpView(right);
  } else {
    // Each shown view is followed by one blank row.
    if (v.showMemory) right = memoryView(right) + 1;
    if (v.showChipRegisters) right = chipRegisterView(right) + 1;
    if (v.showVic) right = vicView(right) + 1;
  }
  // Views that run past their rows are cut where the bus table begins.
  std::vector<DebugText>& texts = gDebugScreen.texts;
  // Walks backwards so that erasing does not shift entries not yet visited. Any text past row 40
  // is removed, in either column.
  for (size_t i = texts.size(); i-- > 0;) {
    if (texts[i].row > kLastViewRow) texts.erase(texts.begin() + static_cast<std::ptrdiff_t>(i));
  }
  put(kTraceHeaderRow, 0,
      gUltimaxMode ? "       RASTER      BA|          IRQ             NMI     (ULTIMAX)             REGISTERS"
                   : "       RASTER      BA|          IRQ             NMI                           REGISTERS");
  put(kTraceHeaderRow + 1, 0,
      "     LINE|CYCLE   RDY|AEC VIC|CIA1|EXP|CPU CIA2|EXP|CPU GAME|EXROM PDR   PC   A   X   Y   SP    FLAGS   PHI1 "
      "RW ADDR DATA T# INSTRUCTION  DESCRIPTION");
  const int count = logBufferCountLines(&gBusTraceLog);
  gDebugScreen.traceLines.clear();
  // Keeps at most the last 20 lines of the bus trace log.
  for (int n = count > 20 ? count - 20 : 0; n < count; ++n) gDebugScreen.traceLines.push_back(logBufferGetLine(&gBusTraceLog, n));
}

// ---- Information screen ----

const char* const kVisualizerModes[] = {"output only", "oscillators", "output and oscillators",
                                        "input and detailed output", "oscillator frequencies"};

void infoScreen() {
  int32_t row = sidTable(0, true) + 1;
  // The low 3 bits of config byte 0 select the model name.
  put(row++, 0, format("SID model (ALT+M): %s", kSidModelNames[sidChip(0).config.bytes[0] & 7]));
  put(row++, 0, format("VSync (ALT+F5): %s", trueFalse(gVsync)));
  put(row++, 0, format("Framerate interpolation (ALT+CTRL+F5): %s", trueFalse(gFramerateInterpolation)));
  put(row++, 0, format("Show border (ALT+F6): %s", trueFalse(gShowBorder)));
  put(row++, 0, format("Show sprites (ALT+F7): %s", trueFalse(gShowSprites)));
  put(row++, 0, format("Full video size (ALT+F8): %s", trueFalse(gFullVideoSize)));
  put(row++, 0, format("Show sprite indices (ALT+I): %s", trueFalse(gShowSpriteIndices)));
  put(row++, 0, format("Show sprite bounding boxes (ALT+B): %s", trueFalse(gShowSpriteBoxes)));
  put(row++, 0, format("Sprite-sprite collision (ALT+L): %s", trueFalse(gSpriteSpriteCollisions)));
  put(row++, 0, format("Sprite-graphics collision (ALT+G): %s", trueFalse(gSpriteBackgroundCollisions)));
  if (gSpriteTracker.resultValid) {
    put(row++, 0, format("Bounding box of visible sprites (x0 / x1 / y0 / y1): %d /%d / %d / %d",
                         gSpriteTracker.resultX0, gSpriteTracker.resultX1, gSpriteTracker.resultY0,
                         gSpriteTracker.resultY1));
  } else {
    put(row++, 0, "Bounding box of visible sprites (x0 / x1 / y0 / y1): all sprites hidden");
  }
  put(row++, 0, format("CRT emulation (ALT+C): %s", trueFalse(gEnableCrtEmulation)));
  put(row++, 0, format("Swap joystick ports (ALT+J): %s", trueFalse(gJoystickSwap)));
  put(row++, 0, format("Show virtual keyboard (ALT+V): %s", trueFalse(gVirtualKeyboardVisible)));
  put(row++, 0, format("Emulation paused (ALT+P): %s", trueFalse(gPaused.load(std::memory_order_relaxed))));
  put(row++, 0, format("Warp mode (ALT+W): %s", trueFalse(gWarpMode.load(std::memory_order_relaxed))));
  put(row++, 0, format("Mute sound output (ALT+SHIFT+M): %s", trueFalse(gMuteSoundOutput.load(std::memory_order_relaxed))));
  const int32_t mode = gVisualizerMode;
  put(row++, 0, format("Surround audio (ALT+K) / Show visualizers (ALT+Z): %s / %s", trueFalse(gEnableSurroundAudio),
                       mode >= 1 && mode <= 5 ? kVisualizerModes[mode - 1] : "false"));
  const SidFilter& f = sidChip(0).filter;
  put(row++, 0, format("Filter cutoff min / [max] (ALT[+CTRL]+LEFT/RIGHT) / Offset (ALT+UP/DOWN): %d / %d / %1.2f",
                       static_cast<int>(f.cutoffMin), static_cast<int>(f.cutoffMax), f.centre));
  put(row++, 0, format("Filter curve order (NUM0/NUM5) / Distortion amount (ALT+NUM7/NUM1): %1.2f / %d", f.steepness,
                       static_cast<int>(f.distortion)));
  put(row++, 0, format("Filter resonance min / [max] (ALT[+CTRL]+NUM8/NUM2): %1.2f / %1.2f", f.resonanceMin,
                       f.resonanceMax));
  put(row++, 0, format("Input / [output] signal scale (ALT[+CTRL]+NUM9/NUM3): %1.2f / %1.2f",
                       gAudioInputScale.load(std::memory_order_relaxed),
                       gVisualizerOutputScale.load(std::memory_order_relaxed)));
  // Port 2 is listed before port 1.
  for (int port = 2; port >= 1; --port) {
    // A set bit means not pressed, shown as '-'.
    const uint8_t bits = gJoystickPorts[port];
    // Active low: up, down, left, right, fire.
    put(row++, 0, format("Joystick port %d: %c%c%c%c%c", port, (bits & 1) ? '-' : 'U', (bits & 2) ? '-' : 'D',
                         (bits & 4) ? '-' : 'L', (bits & 8) ? '-' : 'R', (bits & 16) ? '-' : 'F'));
  }
  if (gHostJoystickReader) {
    for (uint32_t id = 0; id < 2; ++id) {
      HostJoystickState s{};
      // A joystick the reader does not report is skipped.
      if (!gHostJoystickReader(id, &s)) continue;
      put(row++, 0, format("Joystick #%u -> X:%u, Y:%u; Z:%u; R:%u; U:%u; V:%u; Buttons:0x%08x;", id, s.x, s.y, s.z,
                           s.r, s.u, s.v, s.buttons));
    }
  }
}

// ---- Keys ----

struct Keys {
  HostKeyState* keys;
  // take consumes a queued press; down only reads whether the key is held.
  bool take(uint8_t key) const { return takeKeyPress(keys, key) != 0; }
  bool down(uint8_t key) const { return keys->down[key].load(std::memory_order_relaxed) != 0; }
};

// A breakpoint change, made while the emulation thread is parked (it reads the table and the map).
void setBreakpoint(uint16_t address, uint32_t kind, uint8_t mask, uint8_t value) {
  frontHoldMachine();
  breakpointSet(address, kind, mask, value);
}

void setTraceMode(uint8_t mode) {
  frontHoldMachine();
  gTraceMode = mode;
}

void moveCursor(int32_t delta) {
  // The cursor wraps within 16 bits, so 0xFFFF + 1 gives 0.
  gDebuggerView.cursor = static_cast<uint16_t>(gDebuggerView.cursor + delta);
}

void editKeys(const Keys& k) {
  DebuggerView& v = gDebuggerView;
  // The edited field wraps between 0 and 20.
  if (k.take(kVkLeft)) v.field = v.field == 0 ? 20 : v.field - 1;
  if (k.take(kVkRight)) v.field = v.field == 20 ? 0 : v.field + 1;
  const bool up = k.take(kVkUp), down = k.take(kVkDown);
  // Up and down together, or neither, change nothing.
  if (up == down) return;
  // A copy, so the new entry is built from the old values before breakpointSet replaces them.
  const BreakpointEntry entry = gBreakpointTable[v.cursor];
  if (v.field < 4) {
    // The digit alone steps and wraps; the others stay.
    const int shift = (3 - v.field) * 4;
    // Example: cursor 0x12F4 with field 1 (shift 8) and up gives digit 3, so 0x13F4; down from
    // digit 0 gives 15.
    const uint16_t digit = static_cast<uint16_t>(((v.cursor >> shift) + (up ? 1 : 15)) & 15);
    v.cursor = static_cast<uint16_t>((v.cursor & ~(15 << shift)) | (digit << shift));
  } else if (v.field == 4) {
    uint32_t kind = entry.kind;
    if (up) {
      breakpointKindNext(&kind);
    } else {
      breakpointKindPrevious(&kind);
    }
    setBreakpoint(v.cursor, kind, entry.mask, entry.value);
  } else if (v.field <= 12) {
    // Field 5 toggles mask bit 7 (0x80) and field 12 mask bit 0; fields 13-20 do the same for the
    // value below.
    setBreakpoint(v.cursor, entry.kind, static_cast<uint8_t>(entry.mask ^ (0x80 >> (v.field - 5))), entry.value);
  } else {
    setBreakpoint(v.cursor, entry.kind, entry.mask, static_cast<uint8_t>(entry.value ^ (0x80 >> (v.field - 13))));
  }
}

void traceKeys(const Keys& k) {
  DebuggerView& v = gDebuggerView;
  for (uint8_t mode = 1; mode <= 10; ++mode) {
    // F1-F10 select trace modes 1-10, in the order of kStepNames.
    if (k.take(static_cast<uint8_t>(kVkF1 + mode - 1))) setTraceMode(mode);
  }
  // F11 toggles step-over and records the call depth at the moment it is switched on.
  if (k.take(kVkF1 + 10)) {
    frontHoldMachine();
    gStepOverActive = gStepOverActive ? 0 : 1;
    if (gStepOverActive) gStepOverDepth = static_cast<uint32_t>(cpuGetCallDepth(&gC64Cpu));
  }
  if (k.take(kVkAdd)) v.cursor = static_cast<uint16_t>(v.cursor + 0x100);
  if (k.take(kVkSubtract)) v.cursor = static_cast<uint16_t>(v.cursor - 0x100);
  if (k.take('M')) v.showMemory = !v.showMemory;
  if (k.take('C')) v.showChipRegisters = !v.showChipRegisters;
  if (k.take('V')) v.showVic = !v.showVic;
  if (k.take('H')) v.showHelp = !v.showHelp;
  if (k.take(kVkReturn)) v.editing = !v.editing;
  if (k.take(kVkInsert)) {
    const BreakpointEntry entry = gBreakpointTable[v.cursor];
    // Insert sets kBreakAny only on an address with no breakpoint, keeping its stored mask and
    // value.
    if (entry.kind == kBreakDisabled) setBreakpoint(v.cursor, kBreakAny, entry.mask, entry.value);
  }
  if (k.take(kVkDelete)) setBreakpoint(v.cursor, kBreakDisabled, 0, 0);
  // While editing, the arrows move between and change fields; otherwise they move the cursor by
  // one byte or one row of 16.
  if (v.editing) {
    editKeys(k);
  } else {
    if (k.take(kVkRight)) moveCursor(1);
    if (k.take(kVkLeft)) moveCursor(-1);
    if (k.take(kVkDown)) moveCursor(16);
    if (k.take(kVkUp)) moveCursor(-16);
  }
  // Both keys are taken, so neither press stays queued; when both are pressed, next wins.
  const bool previous = k.take(kVkPrior), next = k.take(kVkNext);
  if ((previous || next) && gBreakpointCount > 0) {
    uint16_t at = v.cursor;
    // The search goes at most once around the address space. When no other breakpoint is found it
    // stops back at the cursor.
    for (uint32_t i = 0; i < 65536; ++i) {
      at = static_cast<uint16_t>(at + (next ? 1 : -1));
      if (breakpointAt(at)) break;
    }
    v.cursor = at;
  }
  if (k.take('S')) {
    std::string path;
    debuggerSaveRamDump(&path);
  }
  if (k.take('G')) {
    // Opens a prompt for up to four hex digits aimed at the address target.
    textInputAttach(&gTextInput, "", 4, kPromptTargetAddress, "0123456789abcdefABCDEF", platformTickMs());
    gPromptRect = {0.0f, 0.0f, 0.0f, 0.0f};  // the drawer places it over the memory view
  }
  if (k.take(kVkHome)) v.cursor = currentInstructionAddress();
  if (k.take('F')) v.followPc = !v.followPc;
  if (k.take(kVkSpace)) v.lowercase = !v.lowercase;
  if (k.take('A')) v.source = kSourceAuto;
  for (uint8_t source = 1; source <= 7; ++source) {
    // Keys '1'-'7' pick a fixed source; '8' and '9' change the bank below.
    if (k.take(static_cast<uint8_t>('0' + source))) v.source = source;
  }
  if (k.take('B')) v.bank = -1;
  // '8' steps down from the shown bank, and 0 wraps to 255. Example: automatic with cartridge bank
  // 0 gives 255.
  if (k.take('8')) v.bank = (v.bank < 0 ? gCartridge.state.bank : v.bank) == 0 ? 255 : (v.bank < 0 ? gCartridge.state.bank : v.bank) - 1;
  // '9' steps up from the shown bank, and 255 wraps to 0.
  if (k.take('9')) v.bank = ((v.bank < 0 ? gCartridge.state.bank : v.bank) + 1) & 255;
}

}  // namespace

bool consoleColourOf(uint8_t code, float rgba[4]) {
  // A linear search through the colour table; the first matching code fills rgba.
  for (const ConsoleColour& c : kConsoleColours) {
    if (c.code != code) continue;
    for (int i = 0; i < 4; ++i) rgba[i] = c.rgba[i];
    return true;
  }
  return false;
}

void debuggerTraceSeparator() {
  // Writes a line of 160 dots, between blank lines, into the bus trace log.
  consolePrintf(&gBusTraceLog, "\n%s\n", std::string(160, '.').c_str());
}

void debuggerEnter() {
  // Starts tracing in next-frame mode and closes the text screen, the file selector and the menu.
  frontHoldMachine();
  gTraceMode = kStepFrame;
  gTextScreenOpen = 0;
  gFileSelectorOpen = 0;
  gMenuOpen = 0;
}

bool debuggerHalted() { return gTraceMode == kTraceHalted; }

void debuggerCapture() {
  DebugScreen& screen = gDebugScreen;
  screen.texts.clear();
  screen.traceLines.clear();
  // Tracing has priority: the information screen is shown only when trace mode is off.
  screen.traceScreen = gTraceMode != kTraceOff;
  screen.infoScreen = !screen.traceScreen && gShowInfoScreen;
  if (screen.traceScreen) {
    // The step-over depth is refreshed at every capture while step-over is on.
    if (gStepOverActive) gStepOverDepth = static_cast<uint32_t>(cpuGetCallDepth(&gC64Cpu));
    // Following moves the cursor to the current instruction before the screen is built.
    if (gDebuggerView.followPc) gDebuggerView.cursor = currentInstructionAddress();
    traceScreen();
  } else if (screen.infoScreen) {
    infoScreen();
  }
}

void debuggerHandleKeys(HostKeyState* keys) {
  const Keys k{keys};
  DebuggerView& v = gDebuggerView;
  const bool promptOpen = gTextInputActive.load(std::memory_order_relaxed) != 0;
  // Menu + End toggles tracing, but not while a prompt is open or a media request is pending. In
  // those cases the End press is left queued, because take is evaluated last.
  if (!promptOpen && k.down(kVkMenu) && gMediaRequestPath.load(std::memory_order_acquire) == nullptr && k.take(kVkEnd)) {
    if (gTraceMode == kTraceOff) {
      debuggerEnter();
    } else {
      setTraceMode(kTraceOff);
    }
  }
  // Trace keys are handled only with no prompt open and Menu not held, so Menu combinations reach
  // the other hotkeys.
  if (gTraceMode != kTraceOff && !promptOpen && !k.down(kVkMenu)) traceKeys(k);
  // The separator is written once, on the call that sees tracing end.
  if (v.previousTraceMode != kTraceOff && gTraceMode == kTraceOff) debuggerTraceSeparator();
  // Leaving trace mode always ends breakpoint editing.
  if (gTraceMode == kTraceOff) v.editing = false;
  v.previousTraceMode = gTraceMode;
}

void debuggerGoToAddress(const char* text) {
  if (!text || !*text) return;
  // Null or empty text changes nothing. The text is parsed as hex and truncated to 16 bits, and
  // following the current instruction is turned off.
  gDebuggerView.cursor = static_cast<uint16_t>(std::strtoul(text, nullptr, 16));
  gDebuggerView.followPc = false;
}

bool debuggerSaveRamDump(std::string* path) {
  DateTime now;
  localDateTimeNow(&now);
  char name[160];
  // The file name is the output prefix and the local time down to milliseconds; a name past 159
  // characters is cut.
  std::snprintf(name, sizeof(name), "%s_RAM_dump_%u-%02u-%02u_%02u-%02u-%02u_%03u.bin", gOutputNamePrefix.c_str(),
                now.year, now.month, now.day, now.hour, now.minute, now.second, now.milliseconds);
  *path = dataSubfolderPath("RAM_Dumps") + name;
  // Parks the emulation thread before gRam is read.
  frontHoldMachine();
  // Saves all 65536 bytes from address 0.
  if (!saveMemoryRange(path->c_str(), gRam, 0, 65536, false)) {
    consoleEcho(&gConsoleLines, "Cannot save RAM dump to file \"%s\".\n", path->c_str());
    postOsdMessage("Cannot save RAM dump");
    return false;
  }
  consoleEcho(&gConsoleLines, "RAM dump saved to file \"%s\".\n", path->c_str());
  postOsdMessage("RAM dump saved");
  return true;
}

bool debuggerLeaveBreakpointEditing() {
  // Returns true only when editing was on and has now been ended.
  if (!gDebuggerView.editing) return false;
  gDebuggerView.editing = false;
  return true;
}

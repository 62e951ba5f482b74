// The opcode matrix of the NMOS 6502 with the undocumented opcodes, as text.
#include "machine/debug/disassembler.h"

#include <array>
#include <cstdio>

#include "machine/cpu/cpu6502.h"
#include "machine/debug/memory_inspect.h"

namespace {

// Each mode selects an operand template and a placeholder form in OpcodeTexts; only kRel makes
// disassembleInstruction compute a branch target.
enum Mode : uint8_t { kImp, kAcc, kImm, kZp, kZpx, kZpy, kIzx, kIzy, kAbs, kAbx, kAby, kInd, kRel };

// Mnemonic of every opcode, 16 a row.
constexpr const char* kMnemonics[256] = {
    "BRK", "ORA", "JAM", "SLO", "NOP", "ORA", "ASL", "SLO", "PHP", "ORA", "ASL", "ANC", "NOP", "ORA", "ASL", "SLO",
    "BPL", "ORA", "JAM", "SLO", "NOP", "ORA", "ASL", "SLO", "CLC", "ORA", "NOP", "SLO", "NOP", "ORA", "ASL", "SLO",
    "JSR", "AND", "JAM", "RLA", "BIT", "AND", "ROL", "RLA", "PLP", "AND", "ROL", "ANC", "BIT", "AND", "ROL", "RLA",
    "BMI", "AND", "JAM", "RLA", "NOP", "AND", "ROL", "RLA", "SEC", "AND", "NOP", "RLA", "NOP", "AND", "ROL", "RLA",
    "RTI", "EOR", "JAM", "SRE", "NOP", "EOR", "LSR", "SRE", "PHA", "EOR", "LSR", "ASR", "JMP", "EOR", "LSR", "SRE",
    "BVC", "EOR", "JAM", "SRE", "NOP", "EOR", "LSR", "SRE", "CLI", "EOR", "NOP", "SRE", "NOP", "EOR", "LSR", "SRE",
    "RTS", "ADC", "JAM", "RRA", "NOP", "ADC", "ROR", "RRA", "PLA", "ADC", "ROR", "ARR", "JMP", "ADC", "ROR", "RRA",
    "BVS", "ADC", "JAM", "RRA", "NOP", "ADC", "ROR", "RRA", "SEI", "ADC", "NOP", "RRA", "NOP", "ADC", "ROR", "RRA",
    "NOP", "STA", "NOP", "SAX", "STY", "STA", "STX", "SAX", "DEY", "NOP", "TXA", "ANE", "STY", "STA", "STX", "SAX",
    "BCC", "STA", "JAM", "SHA", "STY", "STA", "STX", "SAX", "TYA", "STA", "TXS", "SHS", "SHY", "STA", "SHX", "SHA",
    "LDY", "LDA", "LDX", "LAX", "LDY", "LDA", "LDX", "LAX", "TAY", "LDA", "TAX", "LXA", "LDY", "LDA", "LDX", "LAX",
    "BCS", "LDA", "JAM", "LAX", "LDY", "LDA", "LDX", "LAX", "CLV", "LDA", "TSX", "LAS", "LDY", "LDA", "LDX", "LAX",
    "CPY", "CMP", "NOP", "DCP", "CPY", "CMP", "DEC", "DCP", "INY", "CMP", "DEX", "SBX", "CPY", "CMP", "DEC", "DCP",
    "BNE", "CMP", "JAM", "DCP", "NOP", "CMP", "DEC", "DCP", "CLD", "CMP", "NOP", "DCP", "NOP", "CMP", "DEC", "DCP",
    "CPX", "SBC", "NOP", "ISB", "CPX", "SBC", "INC", "ISB", "INX", "SBC", "NOP", "SBC", "CPX", "SBC", "INC", "ISB",
    "BEQ", "SBC", "JAM", "ISB", "NOP", "SBC", "INC", "ISB", "SED", "SBC", "NOP", "ISB", "NOP", "SBC", "INC", "ISB",
};

// Addressing mode of every opcode. The columns of the matrix share their modes except in a few places.
constexpr std::array<Mode, 256> buildModes() {
  std::array<Mode, 256> m{};
  for (unsigned op = 0; op < 256; ++op) {
    // The row is the high nibble and the column the low one; odd rows hold the indexed variants.
    // So $B5 (row B, column 5) is zp,X, while $A5 is zp.
    const unsigned row = op >> 4, column = op & 15;
    const bool odd = row & 1;
    switch (column) {
      // Odd rows of column 0 are the branches and even rows are immediate (LDY #, CPY #, CPX #);
      // $00, $20, $40 and $60 are set after the loop.
      case 0x0: m[op] = odd ? kRel : kImm; break;
      case 0x1: case 0x3: m[op] = odd ? kIzy : kIzx; break;
      case 0x2: m[op] = kImm; break;
      case 0x4: case 0x5: case 0x6: case 0x7: m[op] = odd ? kZpx : kZp; break;
      case 0x8: case 0xA: m[op] = kImp; break;
      case 0x9: case 0xB: m[op] = odd ? kAby : kImm; break;
      default: m[op] = odd ? kAbx : kAbs; break;  // $C-$F
    }
  }
  // Row exceptions: the stack and flow opcodes of column 0, the jams, the accumulator shifts, X-indexed
  // loads and stores that index with Y, and the jumps.
  m[0x00] = kImp; m[0x20] = kAbs; m[0x40] = kImp; m[0x60] = kImp;
  // Column 2 is immediate from the switch; this loop turns every slot that holds JAM into implied,
  // so $92 becomes implied.
  for (unsigned row = 0; row < 16; ++row) {
    const unsigned op = (row << 4) | 2;
    if (row < 8 ? true : (row & 1)) m[op] = kImp;  // JAM; $82, $A2, $C2, $E2 are immediate
  }
  m[0x0A] = m[0x2A] = m[0x4A] = m[0x6A] = kAcc;
  // STX/LDX and SAX/LAX index with Y where the column pattern gives X; for example $96 is STX
  // $nn,Y.
  m[0x96] = m[0x97] = m[0xB6] = m[0xB7] = kZpy;
  m[0x9E] = m[0x9F] = m[0xBE] = m[0xBF] = kAby;
  // Only $6C is indirect; $4C keeps the absolute mode of column C.
  m[0x6C] = kInd;
  return m;
}
// Built at compile time, so both the mode table and the illegal table cost nothing at startup.
constexpr std::array<Mode, 256> kModes = buildModes();

// The undocumented opcodes: columns 3, 7, B and F, the jams and NOPs other than $EA, $EB, and the
// store and load oddities of rows 8-B.
constexpr std::array<bool, 256> buildIllegal() {
  std::array<bool, 256> illegal{};
  for (unsigned op = 0; op < 256; ++op) {
    const unsigned column = op & 15;
    if (column == 3 || column == 7 || column == 0xB || column == 0xF) illegal[op] = true;
    const char* mnemonic = kMnemonics[op];
    // Matching on the mnemonic's first two letters marks every JAM and every NOP except $EA,
    // wherever it sits in the matrix.
    if (mnemonic[0] == 'J' && mnemonic[1] == 'A') illegal[op] = true;                    // JAM
    if (mnemonic[0] == 'N' && mnemonic[1] == 'O' && op != 0xEA) illegal[op] = true;      // NOP
  }
  // SHY $9C and SHX $9E sit in columns C and E, which neither rule above reaches.
  illegal[0x9C] = illegal[0x9E] = true;  // SHY, SHX
  return illegal;
}
constexpr std::array<bool, 256> kIllegal = buildIllegal();

// Templates and display forms, made once from the two tables.
struct OpcodeTexts {
  // Entry 256 is the interrupt pseudo-opcode. text holds a printf template with at most one
  // conversion, and form holds the same line with placeholders.
  char text[257][24];
  char form[257][24];
  OpcodeTexts() {
    for (unsigned op = 0; op < 256; ++op) {
      const char mark = kIllegal[op] ? '*' : ' ';
      const char* m = kMnemonics[op];
      const char* operand = "";
      const char* shown = "";
      switch (kModes[op]) {
        case kImp: break;
        case kAcc: operand = " A"; shown = " A"; break;
        case kImm: operand = " #$%02x"; shown = " #$nn"; break;
        case kZp: operand = " $%02x"; shown = " $nn"; break;
        case kZpx: operand = " $%02x,X"; shown = " $nn,X"; break;
        case kZpy: operand = " $%02x,Y"; shown = " $nn,Y"; break;
        case kIzx: operand = " ($%02x,X)"; shown = " ($nn,X)"; break;
        case kIzy: operand = " ($%02x),Y"; shown = " ($nn),Y"; break;
        case kAbs: operand = " $%04x"; shown = " $nnnn"; break;
        case kAbx: operand = " $%04x,X"; shown = " $nnnn,X"; break;
        case kAby: operand = " $%04x,Y"; shown = " $nnnn,Y"; break;
        case kInd: operand = " ($%04x)"; shown = " ($nnnn)"; break;
        // A branch's template takes the computed 16-bit target, while its form shows the raw
        // offset as "*$nn".
        case kRel: operand = " $%04x"; shown = " *$nn"; break;
      }
      std::snprintf(text[op], sizeof(text[op]), "%c%s%s", mark, m, operand);
      std::snprintf(form[op], sizeof(form[op]), "%c%s%s", mark, m, shown);
    }
    // Entry 256 has no operand, so disassembleInstruction prints it through "%s" like any one-byte
    // entry.
    std::snprintf(text[256], sizeof(text[256]), "{INT}");
    std::snprintf(form[256], sizeof(form[256]), "{INT}");
  }
};
// A namespace-scope object, so its constructor fills both tables once during static
// initialization.
const OpcodeTexts kTexts;

}  // namespace

// The length comes from kOpcodeClassTable rather than kModes, so it follows the processor's
// instruction classes. Any value above 255, including the interrupt pseudo-opcode, counts as one
// byte.
uint32_t opcodeLength(uint16_t opcode) {
  if (opcode > 255) return 1;
  switch (kOpcodeClassTable[opcode]) {
    case kClassImmediate: case kClassZpRead: case kClassZpWrite: case kClassZpRmw: case kClassZpXRead:
    case kClassZpXWrite: case kClassZpXRmw: case kClassZpYRead: case kClassZpYWrite: case kClassIndXRead:
    case kClassIndXWrite: case kClassIndXRmw: case kClassIndYRead: case kClassIndYWrite: case kClassIndYRmw:
    case kClassBcc: case kClassBcs: case kClassBeq: case kClassBne: case kClassBvc: case kClassBvs:
    case kClassBpl: case kClassBmi:
      return 2;
    case kClassAbsRead: case kClassAbsWrite: case kClassAbsRmw: case kClassAbsXRead: case kClassAbsXWrite:
    case kClassAbsXRmw: case kClassAbsYRead: case kClassAbsYWrite: case kClassAbsYRmw: case kClassJmpIndirect:
    case kClassJsr: case kClassJmpAbsolute:
      return 3;
    default:
      return 1;
  }
}

bool opcodeIsIllegal(uint16_t opcode) { return opcode < 256 && kIllegal[opcode]; }

const char* opcodeDisplayForm(uint16_t opcode) { return kTexts.form[opcode > 256 ? 256 : opcode]; }

uint32_t disassembleInstruction(char* out, size_t size, uint16_t pc, uint16_t opcode, uint8_t operand1,
                                uint8_t operand2, bool withAddress) {
  // Clamping every value above 256 to the interrupt entry keeps the kTexts index within its 257
  // rows.
  if (opcode > 256) opcode = 256;
  const uint32_t length = opcodeLength(opcode);
  char text[32];
  // Branches are checked before the length test: they also have length 2, but their template wants
  // the target rather than the raw operand. For example, pc $c000 with bytes $d0 $fe gives $c000 +
  // 2 - 2 = $c000.
  if (opcode < 256 && kModes[opcode] == kRel) {
    const uint16_t target = static_cast<uint16_t>(pc + 2 + static_cast<int8_t>(operand1));
    std::snprintf(text, sizeof(text), kTexts.text[opcode], target);
  } else if (length == 3) {
    // Little-endian operand: bytes $00 $d0 give $d000.
    std::snprintf(text, sizeof(text), kTexts.text[opcode], operand1 | (operand2 << 8));
  } else if (length == 2) {
    std::snprintf(text, sizeof(text), kTexts.text[opcode], operand1);
  } else {
    std::snprintf(text, sizeof(text), "%s", kTexts.text[opcode]);
  }
  if (!withAddress) {
    std::snprintf(out, size, "%s", text);
  } else if (length == 1) {
    // Masking keeps the interrupt entry to two digits: opcode 256 prints as 00.
    std::snprintf(out, size, "%04x: %02x        %s", pc, opcode & 0xFF, text);
  } else if (length == 2) {
    std::snprintf(out, size, "%04x: %02x %02x     %s", pc, opcode, operand1, text);
  } else {
    std::snprintf(out, size, "%04x: %02x %02x %02x  %s", pc, opcode, operand1, operand2, text);
  }
  return length;
}

uint32_t disassembleAt(char* out, size_t size, uint16_t* address, bool currentBanking, uint8_t bankCode,
                       int32_t cartridgeBank) {
  const uint16_t pc = *address;
  // All three bytes are read whatever the length, with the 16-bit casts wrapping past $FFFF; only
  // the length decides how many are printed and how far *address moves.
  const uint8_t opcode = peekMemory(pc, currentBanking, bankCode, cartridgeBank);
  const uint8_t operand1 = peekMemory(static_cast<uint16_t>(pc + 1), currentBanking, bankCode, cartridgeBank);
  const uint8_t operand2 = peekMemory(static_cast<uint16_t>(pc + 2), currentBanking, bankCode, cartridgeBank);
  const uint32_t length = disassembleInstruction(out, size, pc, opcode, operand1, operand2, true);
  *address = static_cast<uint16_t>(pc + length);
  return length;
}

uint32_t disassembleCurrent(char* out, size_t size) {
  const uint16_t pc = static_cast<uint16_t>((cpuGetInstructionPcHigh(&gC64Cpu) << 8) | cpuGetInstructionPcLow(&gC64Cpu));
  const uint16_t opcode = cpuGetCurrentOpcode(&gC64Cpu);
  // An interrupt sequence has no bytes in memory, so it prints the {INT} text with zero operands.
  if (opcode > 255) return disassembleInstruction(out, size, pc, opcode, 0, 0, false);
  return disassembleInstruction(out, size, pc, peekMemory(pc, true, 0, -1),
                                peekMemory(static_cast<uint16_t>(pc + 1), true, 0, -1),
                                peekMemory(static_cast<uint16_t>(pc + 2), true, 0, -1), false);
}

const char* currentInstructionForm(const Cpu6502* cpu) {
  if (cpuGetInstructionCycle(cpu) != 0) return opcodeDisplayForm(cpuGetCurrentOpcode(cpu));
  // In the fetch cycle the opcode field still holds the instruction that just ended, so the taken
  // flags and the data latch decide what begins.
  if (cpu->irqTaken || cpu->nmiTaken) return opcodeDisplayForm(kInterruptOpcode);
  return opcodeDisplayForm(cpu->dataLatch);
}

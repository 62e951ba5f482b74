// The debugger's name of every processor cycle, by instruction class and cycle number.
#include "machine/cpu/cpu6502.h"

namespace {

// Cycle texts used by more than one class are kept here so rows share one pointer. Each text
// starts with [R] or [W] for the bus direction of that cycle.
constexpr const char* kFetchOperand = "[R] fetch value, increment PC";
// The dummy read names cycle 1 of class 0 and of the stack rows. cpuDescribeCycle also returns it
// for the opcode fetch of an interrupt entry and for cycle 2 of kClassImplied.
constexpr const char* kDummyRead = "[R] read next instruction byte (and throw it away)";
constexpr const char* kFetchAddress = "[R] fetch address, increment PC";
constexpr const char* kReadEffective = "[R] read from effective address";
constexpr const char* kWriteRegister = "[W] write register to effective address";
constexpr const char* kWriteBack = "[W] write the value back to effective address, and do the operation on it";
constexpr const char* kWriteNew = "[W] write the new value to effective address";
constexpr const char* kAddIndex = "[R] read from address, add index register to it";
constexpr const char* kFetchPointer = "[R] fetch pointer address, increment PC";
constexpr const char* kAddX = "[R] read from the address, add X to it";
constexpr const char* kEffLow = "[R] fetch effective address low";
constexpr const char* kEffHigh = "[R] fetch effective address high";
constexpr const char* kEffHighAddY = "[R] fetch effective address high, add Y to low byte of effective address";
constexpr const char* kFixHigh = "[R] read from effective address, fix high byte of effective address";
constexpr const char* kFixHighRmw = "[R] Read from effective address, fix high byte of effective address";
constexpr const char* kWriteEffective = "[W] write to effective address";
constexpr const char* kFetchLow = "[R] fetch low address byte, increment PC";
constexpr const char* kFetchHigh = "[R] fetch high address byte, increment PC";
constexpr const char* kFetchHighAddIndex =
    "[R] fetch high address byte, add index register to low address byte, increment PC";
constexpr const char* kFixHighAbs = "[R] read from effective address, fix the high byte of effective address";
constexpr const char* kReRead = "[R] re-read from effective address";
constexpr const char* kIncrementS = "[R] increment S";
constexpr const char* kFetchOperandBranch = "[R] fetch operand, increment PC";

// Each row describes one instruction class: texts[n - 1] names cycle n, for n from 1 to count.
// Slots past count stay null from aggregate initialisation and are never read, because
// cpuDescribeCycle checks count first. Seven slots fit the longest rows, 12 and 15.
struct ClassTexts {
  uint8_t count;
  const char* texts[7];
};

// Indexed by the class numbers of kOpcodeClassTable, 0 to 44; cpuDescribeCycle answers any class
// of 45 or more with "<unknown cycle id>". Rows 8, 9 and 22 to 24 repeat rows 5, 6 and 19 to 21
// text for text, since their texts speak only of "index register". The row marked 27 lists four
// cycles, and its cycles 5 and 6 come from vectorText. Rows 36 to 43 are the eight branch classes,
// each naming only its operand fetch. Row 44 goes on to cycles 2 and 3, which adjust PCL and PCH.
const ClassTexts kClassTexts[45] = {
    {1, {kDummyRead}},                                                                          // 0
    {1, {kFetchOperand}},                                                                       // 1
    {2, {kFetchAddress, kReadEffective}},                                                       // 2
    {2, {kFetchAddress, kWriteRegister}},                                                       // 3
    {4, {kFetchAddress, kReadEffective, kWriteBack, kWriteNew}},                                // 4
    {3, {kFetchAddress, kAddIndex, kReadEffective}},                                            // 5
    {3, {kFetchAddress, kAddIndex, kWriteRegister}},                                            // 6
    {5, {kFetchAddress, kAddIndex, kReadEffective, kWriteBack, kWriteNew}},                     // 7
    {3, {kFetchAddress, kAddIndex, kReadEffective}},                                            // 8
    {3, {kFetchAddress, kAddIndex, kWriteRegister}},                                            // 9
    {5, {kFetchPointer, kAddX, kEffLow, kEffHigh, kReadEffective}},                             // 10
    {5, {kFetchPointer, kAddX, kEffLow, kEffHigh, kWriteEffective}},                            // 11
    {7, {kFetchPointer, kAddX, kEffLow, kEffHigh, kReadEffective, kWriteBack, kWriteNew}},      // 12
    {5, {kFetchPointer, kEffLow, kEffHighAddY, kFixHigh, kReadEffective}},                      // 13
    {5, {kFetchPointer, kEffLow, kEffHighAddY, kFixHigh, kWriteEffective}},                     // 14
    {7, {kFetchPointer, kEffLow, kEffHighAddY, kFixHighRmw, kReadEffective, kWriteBack, kWriteNew}},  // 15
    {3, {kFetchLow, kFetchHigh, kReadEffective}},                                               // 16
    {3, {kFetchLow, kFetchHigh, kWriteRegister}},                                               // 17
    {5, {kFetchLow, kFetchHigh, kReadEffective, kWriteBack, kWriteNew}},                        // 18
    {4, {kFetchLow, kFetchHighAddIndex, kFixHighAbs, kReRead}},                                 // 19
    {4, {kFetchLow, kFetchHighAddIndex, kFixHighAbs, kWriteEffective}},                         // 20
    {6, {kFetchLow, kFetchHighAddIndex, kFixHighAbs, kReRead, kWriteBack, kWriteNew}},          // 21
    {4, {kFetchLow, kFetchHighAddIndex, kFixHighAbs, kReRead}},                                 // 22
    {4, {kFetchLow, kFetchHighAddIndex, kFixHighAbs, kWriteEffective}},                         // 23
    {6, {kFetchLow, kFetchHighAddIndex, kFixHighAbs, kReRead, kWriteBack, kWriteNew}},          // 24
    {4, {"[R] fetch pointer address low, increment PC", "[R] fetch pointer address high, increment PC",
         "[R] fetch low address to latch", "[R] fetch PCH, copy latch to PCL"}},                // 25
    {1, {"[R] illegal instruction"}},                                                           // 26
    {4, {"[R] read next instruction byte (and throw it away), increment PC",
         "[W] push PCH on stack, decrement S", "[W] push PCL on stack, decrement S",
         "[W] push P on stack (BRK sets B flag), decrement S"}},                                // 27 (5, 6 below)
    {5, {kDummyRead, kIncrementS, "[R] pull P from stack, increment S", "[R] pull PCL from stack, increment S",
         "[R] pull PCH from stack"}},                                                           // 28
    {5, {kFetchLow, "[R] internal operation (nothing to do)", "[W] push PCH on stack, decrement S",
         "[W] push PCL on stack, decrement S",
         "[R] copy low address byte to PCL, fetch high address byte to PCH"}},                  // 29
    {5, {kDummyRead, kIncrementS, "[R] pull PCL from stack, increment S", "[R] pull PCH from stack",
         "[R] increment PC"}},                                                                  // 30
    {2, {kFetchLow, "[R] copy low address byte to PCL, fetch high address byte to PCH"}},       // 31
    {2, {kDummyRead, "[W] push P on stack, decrement S"}},                                      // 32
    {3, {kDummyRead, kIncrementS, "[R] pull P from stack"}},                                    // 33
    {2, {kDummyRead, "[W] push A on stack, decrement S"}},                                      // 34
    {3, {kDummyRead, kIncrementS, "[R] pull A from stack"}},                                    // 35
    {1, {kFetchOperandBranch}}, {1, {kFetchOperandBranch}}, {1, {kFetchOperandBranch}},
    {1, {kFetchOperandBranch}}, {1, {kFetchOperandBranch}}, {1, {kFetchOperandBranch}},
    {1, {kFetchOperandBranch}}, {1, {kFetchOperandBranch}},                                     // 36-43
    {3, {kFetchOperandBranch, "[R] add operand to PCL", "[R] fix PCH"}},                        // 44
};

// Cycles 5 and 6 of the interrupt sequence name the vector by the address on the bus and the B flag.
const char* vectorText(const Cpu6502* c, bool high) {
  // The vector is told apart by the low byte of the bus address: $FA/$FB, $FC/$FD or $FE/$FF.
  // Cycle 5 reads the even byte and cycle 6 the odd one, so high selects the odd case. Example:
  // low $FE with b set gives "fetch PCL (BRK)", and with b clear "fetch PCL (IRQ)".
  const uint8_t low = c->addressLow;
  // The B flag separates BRK from IRQ. At the NMI vector it marks an NMI reached during a BRK
  // sequence.
  const bool brk = c->b != 0;
  if (!high) {
    switch (low) {
      case 0xFA: return brk ? "[R] fetch PCL (NMI on BRK)" : "[R] fetch PCL (NMI)";
      case 0xFC: return "[R] fetch PCL (RES)";
      case 0xFE: return brk ? "[R] fetch PCL (BRK)" : "[R] fetch PCL (IRQ)";
      default: return "[R] fetch PCL (?\?\?)";
    }
  }
  switch (low) {
    case 0xFB: return brk ? "[R] fetch PCH (NMI on BRK)" : "[R] fetch PCH (NMI)";
    case 0xFD: return "[R] fetch PCH (RES)";
    case 0xFF: return brk ? "[R] fetch PCH (BRK)" : "[R] fetch PCH (IRQ)";
    // Same escaped fallback as for the PCL byte.
    default: return "[R] fetch PCH (?\?\?)";
  }
}

}  // namespace

// Builds no string: every answer is a string literal or a table entry, so the pointer stays valid
// for the whole run and must not be freed.
const char* cpuDescribeCycle(const Cpu6502* c) {
  const unsigned cycle = cpuStateCycle(c->cycleState);
  const unsigned cls = cpuStateClass(c->cycleState);
  // Cycle 0 is the opcode fetch shared by all instructions, and it is valid only together with
  // class 0.
  if (cycle == 0) {
    if (cls != 0) return "<unknown cycle id>";
    // When an IRQ or NMI has been taken, the fetched byte is not executed, so the cycle is named
    // as a discarded read.
    if (c->irqTaken || c->nmiTaken) return kDummyRead;
    // dataLatch holds the fetched byte; a jam-class opcode there is reported as a halt rather than
    // a fetch.
    if (kOpcodeClassTable[c->dataLatch] == kClassJam) return "CPU halted until reset";
    return "[R] fetch opcode and increment PC";
  }
  // These two cycles depend on the vector currently on the bus, which a fixed table row cannot
  // express.
  if (cls == kClassBrk && (cycle == 5 || cycle == 6)) return vectorText(c, cycle == 6);
  // Answered before the bounds check, so the row's count does not need to cover this cycle.
  if (cls == kClassImplied && cycle == 2) return kDummyRead;  // a SEI held by RDY, its IRQ already decided
  // cycle is at least 1 here, so texts[cycle - 1] stays inside the row. Example: class 16
  // (absolute read, opcode $AD) at cycle 3 gives texts[2], "read from effective address". Cycle 4
  // exceeds count 3 and is reported as unknown.
  if (cls >= 45 || cycle > kClassTexts[cls].count) return "<unknown cycle id>";
  return kClassTexts[cls].texts[cycle - 1];
}

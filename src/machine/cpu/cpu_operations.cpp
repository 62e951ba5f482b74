// The NMOS 6502/6510 core: one bus cycle per cpuStepCycle.
//
// The step is a single switch on the cycle state ((cycle number << 8) | instruction class). Flags stay
// unpacked; P is packed only when it is pushed or asked for. Every read cycle honours RDY (a read with RDY
// low does nothing and is repeated once RDY is back), write cycles ignore it. Interrupts are polled in the
// last cycle of every instruction (and in the branch and BRK cycles listed below) from a small pipeline,
// so an IRQ must have been asserted one cycle before the poll and an NMI edge must be one cycle old.
#include "machine/cpu/cpu6502.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <iterator>

// Class of every opcode (the NMOS opcode matrix, undocumented opcodes included); entry 256 = interrupt.
constexpr uint8_t kOpcodeClassTable[257] = {
    27, 10, 26, 12,  2,  2,  4,  4, 32,  1,  0,  1, 16, 16, 18, 18,  // $00
    42, 13, 26, 15,  5,  5,  7,  7,  0, 22,  0, 24, 19, 19, 21, 21,  // $10
    29, 10, 26, 12,  2,  2,  4,  4, 33,  1,  0,  1, 16, 16, 18, 18,  // $20
    43, 13, 26, 15,  5,  5,  7,  7,  0, 22,  0, 24, 19, 19, 21, 21,  // $30
    28, 10, 26, 12,  2,  2,  4,  4, 34,  1,  0,  1, 31, 16, 18, 18,  // $40
    40, 13, 26, 15,  5,  5,  7,  7,  0, 22,  0, 24, 19, 19, 21, 21,  // $50
    30, 10, 26, 12,  2,  2,  4,  4, 35,  1,  0,  1, 25, 16, 18, 18,  // $60
    41, 13, 26, 15,  5,  5,  7,  7,  0, 22,  0, 24, 19, 19, 21, 21,  // $70
     1, 11,  1, 11,  3,  3,  3,  3,  0,  1,  0,  1, 17, 17, 17, 17,  // $80
    36, 14, 26, 14,  6,  6,  9,  9,  0, 23,  0, 23, 20, 20, 23, 23,  // $90
     1, 10,  1, 10,  2,  2,  2,  2,  0,  1,  0,  1, 16, 16, 16, 16,  // $A0
    37, 13, 26, 13,  5,  5,  8,  8,  0, 22,  0, 22, 19, 19, 22, 22,  // $B0
     1, 10,  1, 12,  2,  2,  4,  4,  0,  1,  0,  1, 16, 16, 18, 18,  // $C0
    39, 13, 26, 15,  5,  5,  7,  7,  0, 22,  0, 24, 19, 19, 21, 21,  // $D0
     1, 10,  1, 12,  2,  2,  4,  4,  0,  1,  0,  1, 16, 16, 18, 18,  // $E0
    38, 13, 26, 15,  5,  5,  7,  7,  0, 22,  0, 24, 19, 19, 21, 21,  // $F0
    45,
};

// ALU operation of every opcode (see CpuOperation).
constexpr uint8_t kOpcodeOperationTable[256] = {
     0, 21,  0, 45, 42, 21, 27, 45,  0, 21, 28, 51, 42, 21, 27, 45,  // $00
     0, 21,  0, 45, 42, 21, 27, 45, 36, 21, 42, 45, 42, 21, 27, 45,  // $10
     0, 20,  0, 46, 26, 20, 31, 46,  0, 20, 32, 51, 26, 20, 31, 46,  // $20
     0, 20,  0, 46, 42, 20, 31, 46, 35, 20, 42, 46, 42, 20, 31, 46,  // $30
     0, 22,  0, 47, 42, 22, 29, 47,  0, 22, 30, 52,  0, 22, 29, 47,  // $40
     0, 22,  0, 47, 42, 22, 29, 47, 40, 22, 42, 47, 42, 22, 29, 47,  // $50
     0, 12,  0, 48, 42, 12, 33, 48,  0, 12, 34, 53,  0, 12, 33, 48,  // $60
     0, 12,  0, 48, 42, 12, 33, 48, 39, 12, 42, 48, 42, 12, 33, 48,  // $70
    42,  3, 42, 44,  5,  3,  4, 44, 17, 42,  7, 54,  5,  3,  4, 44,  // $80
     0,  3,  0, 61,  5,  3,  4, 44,  9,  3, 11, 58, 59,  3, 60, 61,  // $90
     2,  0,  1, 43,  2,  0,  1, 43,  8,  0,  6, 55,  2,  0,  1, 43,  // $A0
     0,  0,  0, 43,  2,  0,  1, 43, 41,  0, 10, 57,  2,  0,  1, 43,  // $B0
    25, 23, 42, 49, 25, 23, 19, 49, 16, 23, 15, 56, 25, 23, 19, 49,  // $C0
     0, 23,  0, 49, 42, 23, 19, 49, 38, 23, 42, 49, 42, 23, 19, 49,  // $D0
    24, 13, 42, 50, 24, 13, 18, 50, 14, 13, 42, 13, 24, 13, 18, 50,  // $E0
     0, 13,  0, 50, 42, 13, 18, 50, 37, 13, 42, 50, 42, 13, 18, 50,  // $F0
};

namespace {

// The values are the numbers stored in kOpcodeOperationTable, so the order must not change without
// that table changing too. Example: $A9 maps to 0, kOpLda; $8D to 3, kOpSta; $69 to 12, kOpAdc;
// $E9 to 13, kOpSbc.
enum CpuOperation : uint8_t {
  kOpLda, kOpLdx, kOpLdy, kOpSta, kOpStx, kOpSty, kOpTax, kOpTxa, kOpTay, kOpTya, kOpTsx, kOpTxs,
  kOpAdc, kOpSbc, kOpInx, kOpDex, kOpIny, kOpDey, kOpInc, kOpDec, kOpAnd, kOpOra, kOpEor, kOpCmp,
  kOpCpx, kOpCpy, kOpBit, kOpAsl, kOpAslA, kOpLsr, kOpLsrA, kOpRol, kOpRolA, kOpRor, kOpRorA, kOpSec,
  kOpClc, kOpSed, kOpCld, kOpSei, kOpCli, kOpClv, kOpNop, kOpLax, kOpSax, kOpSlo, kOpRla, kOpSre,
  kOpRra, kOpDcp, kOpIsc, kOpAnc, kOpAlr, kOpArr, kOpAne, kOpLxa, kOpSbx, kOpLas, kOpTas, kOpShy,
  kOpShx, kOpSha,
};
// Pins the member count at 62, which sizes CpuOperationFunctions. Adding a member means moving
// this assert and filling the new slot in operationFunctions.
static_assert(kOpSha == 61);

// N and Z keep separate source bytes so that BIT and decimal ADC can feed them different values.
// Here both take the same result.
inline void setNz(Cpu6502* c, uint8_t value) {
  c->nSource = value;
  c->zSource = value;
}

// In binary mode, V is set when both operands share a sign that the sum lacks. Example: A=$50,
// m=$50, C=0 gives sum $A0, so V=1, C=0 and A=$A0.
void opAdc(Cpu6502* c, uint8_t m) {
  const unsigned a = c->a;
  const unsigned carry = c->c ? 1 : 0;
  const unsigned sum = a + m + carry;
  if (!c->d) {
    c->v = ((~(a ^ m) & (a ^ sum) & 0x80) != 0);
    c->c = sum > 0xFF;
    c->a = static_cast<uint8_t>(sum);
    setNz(c, c->a);
    return;
  }
  // Decimal: Z follows the binary sum, N and V the sum after the low-nibble fix-up.
  c->zSource = static_cast<uint8_t>(sum);
  // Decimal example with A=$19, m=$28, C=0. The binary sum $41 feeds Z. The low nibbles give
  // 9+8=17, which exceeds 9 and becomes 23, carrying 1 into high = 1+2+1 = 4. N comes from $40, V
  // stays 0, there is no high fix-up, C=0, and A=$47.
  unsigned low = (a & 0x0F) + (m & 0x0F) + carry;
  if (low > 9) low += 6;
  unsigned high = (a >> 4) + (m >> 4) + (low > 0x0F ? 1 : 0);
  c->nSource = static_cast<uint8_t>(high << 4);
  // V uses the high nibble before its own +6 fix-up, which is why this line comes before the
  // adjustment below.
  c->v = (((a ^ m) & 0x80) == 0) && ((((high << 4) ^ a) & 0x80) != 0);
  if (high > 9) high += 6;
  c->c = high > 0x0F;
  c->a = static_cast<uint8_t>((high << 4) | (low & 0x0F));
}

// All flags come from the binary difference in both modes; decimal mode changes only the value
// left in A.
void opSbc(Cpu6502* c, uint8_t m) {
  const unsigned a = c->a;
  const unsigned borrow = c->c ? 0 : 1;
  // Unsigned wrap makes diff at least $100 whenever m plus borrow exceeds a, which clears C.
  // Example: a=0, m=1, C=1 gives a wrapped diff, so C=0 and the result is $FF.
  const unsigned diff = a - m - borrow;
  const uint8_t result = static_cast<uint8_t>(diff);
  c->v = (((a ^ m) & (a ^ result) & 0x80) != 0);
  c->c = diff < 0x100;
  setNz(c, result);
  if (!c->d) {
    c->a = result;
    return;
  }
  // Decimal example with A=$42, m=$15, C=1. low = 2-0-5 = -3, which becomes -9, and high = 4-1-1 =
  // 2. The result is A = (2<<4) | (-9 & $0F) = $27, and C=1 from the binary diff $2D.
  int low = static_cast<int>(a & 0x0F) - static_cast<int>(borrow) - static_cast<int>(m & 0x0F);
  int high = static_cast<int>(a >> 4) - static_cast<int>(m >> 4);
  if (low < 0) {
    low -= 6;
    high -= 1;
  }
  // A negative high nibble is adjusted the same way; the shift and the cast keep only the low 8
  // bits.
  if (high < 0) high -= 6;
  c->a = static_cast<uint8_t>((static_cast<unsigned>(high) << 4) | (static_cast<unsigned>(low) & 0x0F));
}

// C means no borrow, that is reg >= m. Example: A=$10, m=$20 gives C=0, and N comes from $F0.
inline void opCompare(Cpu6502* c, uint8_t reg, uint8_t m) {
  c->c = reg >= m;
  setNz(c, static_cast<uint8_t>(reg - m));
}

// The shift helpers return the new byte so that the memory and accumulator forms share one body.
// The carry out is taken before the shift.
inline uint8_t opAslValue(Cpu6502* c, uint8_t v) {
  c->c = v >> 7;
  v = static_cast<uint8_t>(v << 1);
  setNz(c, v);
  return v;
}
inline uint8_t opLsrValue(Cpu6502* c, uint8_t v) {
  c->c = v & 1;
  v = v >> 1;
  setNz(c, v);
  return v;
}
// The old carry is read before c->c is overwritten; swapping these lines would rotate the new
// carry back in.
inline uint8_t opRolValue(Cpu6502* c, uint8_t v) {
  const uint8_t in = c->c ? 1 : 0;
  c->c = v >> 7;
  v = static_cast<uint8_t>((v << 1) | in);
  setNz(c, v);
  return v;
}
inline uint8_t opRorValue(Cpu6502* c, uint8_t v) {
  const uint8_t in = c->c ? 0x80 : 0;
  c->c = v & 1;
  v = static_cast<uint8_t>((v >> 1) | in);
  setNz(c, v);
  return v;
}

// SHA/SHX/SHY/TAS: the stored byte is ANDed with the effective address's high byte + 1; when the index
// carried into the high byte, that AND also replaces the high byte of the address. A RDY hold in the
// read cycle just before the write drops the AND.
inline void opStoreHighAnd(Cpu6502* c, uint8_t value, uint8_t index) {
  const uint8_t high = c->addressHigh;
  uint8_t andTerm;
  // addressLow >= index holds exactly when adding the index to the low byte did not wrap. Example:
  // value $FF, high $12, low $30, index $10 means no wrap, so the AND term is $13 and the high
  // byte stays $12.
  if (c->addressLow >= index) {
    andTerm = static_cast<uint8_t>((high + 1) & value);
  } else {
    // On a wrap, the AND uses the high byte as it stands and also becomes the address's new high
    // byte.
    andTerm = high & value;
    c->addressHigh = andTerm;
  }
  // Bit 1 of rdyLowHistory marks the RDY hold. dataLatch carries the byte for the write cycle.
  c->dataLatch = (c->rdyLowHistory & 2) ? value : andTerm;
}

// One function per operation, in CpuOperation order; the step calls them through kCpuOpcodeOperations,
// one indirect call per instruction straight to its operation.
#define OPERATION(name) void name(Cpu6502* c)
// Each operation reads its memory operand from dataLatch. Stores and read-modify-write operations
// leave the byte to be written in dataLatch.
OPERATION(opLda) { c->a = c->dataLatch; setNz(c, c->a); }
OPERATION(opLdx) { c->x = c->dataLatch; setNz(c, c->x); }
OPERATION(opLdy) { c->y = c->dataLatch; setNz(c, c->y); }
OPERATION(opSta) { c->dataLatch = c->a; }
OPERATION(opStx) { c->dataLatch = c->x; }
OPERATION(opSty) { c->dataLatch = c->y; }
OPERATION(opTax) { c->x = c->a; setNz(c, c->x); }
OPERATION(opTxa) { c->a = c->x; setNz(c, c->a); }
OPERATION(opTay) { c->y = c->a; setNz(c, c->y); }
OPERATION(opTya) { c->a = c->y; setNz(c, c->a); }
OPERATION(opTsx) { c->x = c->s; setNz(c, c->x); }
// TXS is the one transfer that leaves N and Z untouched.
OPERATION(opTxs) { c->s = c->x; }
OPERATION(opAdcM) { opAdc(c, c->dataLatch); }
OPERATION(opSbcM) { opSbc(c, c->dataLatch); }
OPERATION(opInx) { c->x++; setNz(c, c->x); }
OPERATION(opDex) { c->x--; setNz(c, c->x); }
OPERATION(opIny) { c->y++; setNz(c, c->y); }
OPERATION(opDey) { c->y--; setNz(c, c->y); }
// INC and DEC work on dataLatch so that the following write cycle stores the changed byte.
OPERATION(opInc) {
  const uint8_t m = static_cast<uint8_t>(c->dataLatch + 1);
  c->dataLatch = m;
  setNz(c, m);
}
OPERATION(opDec) {
  const uint8_t m = static_cast<uint8_t>(c->dataLatch - 1);
  c->dataLatch = m;
  setNz(c, m);
}
OPERATION(opAnd) { c->a &= c->dataLatch; setNz(c, c->a); }
OPERATION(opOra) { c->a |= c->dataLatch; setNz(c, c->a); }
OPERATION(opEor) { c->a ^= c->dataLatch; setNz(c, c->a); }
OPERATION(opCmp) { opCompare(c, c->a, c->dataLatch); }
OPERATION(opCpx) { opCompare(c, c->x, c->dataLatch); }
OPERATION(opCpy) { opCompare(c, c->y, c->dataLatch); }
// N comes from bit 7 of the operand, V from bit 6, and Z from A AND operand. The split sources let
// each flag take its own byte.
OPERATION(opBit) {
  const uint8_t m = c->dataLatch;
  c->nSource = m;
  c->v = m & 0x40;
  c->zSource = c->a & m;
}
OPERATION(opAsl) { c->dataLatch = opAslValue(c, c->dataLatch); }
OPERATION(opAslA) { c->a = opAslValue(c, c->a); }
OPERATION(opLsr) { c->dataLatch = opLsrValue(c, c->dataLatch); }
OPERATION(opLsrA) { c->a = opLsrValue(c, c->a); }
OPERATION(opRol) { c->dataLatch = opRolValue(c, c->dataLatch); }
OPERATION(opRolA) { c->a = opRolValue(c, c->a); }
OPERATION(opRor) { c->dataLatch = opRorValue(c, c->dataLatch); }
OPERATION(opRorA) { c->a = opRorValue(c, c->a); }
OPERATION(opSec) { c->c = 1; }
OPERATION(opClc) { c->c = 0; }
OPERATION(opSed) { c->d = 1; }
OPERATION(opCld) { c->d = 0; }
OPERATION(opSei) { c->i = 1; }
OPERATION(opCli) { c->i = 0; }
OPERATION(opClv) { c->v = 0; }
OPERATION(opNop) { (void)c; }
// Loads the same byte into both A and X.
OPERATION(opLax) {
  const uint8_t m = c->dataLatch;
  c->a = m;
  c->x = m;
  setNz(c, m);
}
OPERATION(opSax) { c->dataLatch = c->a & c->x; }
// SLO, RLA, SRE and RRA shift dataLatch like ASL, ROL, LSR and ROR, keep the shifted byte for the
// write-back, then combine it with A.
OPERATION(opSlo) {
  uint8_t m = c->dataLatch;
  c->c = m >> 7;
  m = static_cast<uint8_t>(m << 1);
  c->dataLatch = m;
  c->a |= m;
  setNz(c, c->a);
}
OPERATION(opRla) {
  uint8_t m = c->dataLatch;
  const uint8_t in = c->c ? 1 : 0;
  c->c = m >> 7;
  m = static_cast<uint8_t>((m << 1) | in);
  c->dataLatch = m;
  c->a &= m;
  setNz(c, c->a);
}
OPERATION(opSre) {
  uint8_t m = c->dataLatch;
  c->c = m & 1;
  m >>= 1;
  c->dataLatch = m;
  c->a ^= m;
  setNz(c, c->a);
}
OPERATION(opRra) {
  uint8_t m = c->dataLatch;
  const uint8_t in = c->c ? 0x80 : 0;
  c->c = m & 1;
  m = static_cast<uint8_t>((m >> 1) | in);
  c->dataLatch = m;
  // ROR's carry out is already in c->c, so it becomes the carry into this addition.
  opAdc(c, m);
}
OPERATION(opDcp) {
  const uint8_t m = static_cast<uint8_t>(c->dataLatch - 1);
  c->dataLatch = m;
  // Compares A with the decremented byte; A itself is unchanged.
  opCompare(c, c->a, m);
}
OPERATION(opIsc) {
  const uint8_t m = static_cast<uint8_t>(c->dataLatch + 1);
  c->dataLatch = m;
  // The increment leaves C alone, so the subtraction uses the carry from before the instruction.
  opSbc(c, m);
}
OPERATION(opAnc) {
  c->a &= c->dataLatch;
  setNz(c, c->a);
  // C copies bit 7 of the result, read after A has been updated.
  c->c = c->a >> 7;
}
// Example: A=$FF with operand $0B gives t=$0B, then C=1 and A=$05.
OPERATION(opAlr) {
  const uint8_t t = c->a & c->dataLatch;
  c->c = t & 1;
  c->a = t >> 1;
  setNz(c, c->a);
}
OPERATION(opArr) {
  const uint8_t t = c->a & c->dataLatch;
  const uint8_t oldCarry = c->c ? 1 : 0;
  // Binary example: A=$FF, operand $C0, C=0 gives t=$C0 and A=$60. Then C = bit 6 = 1 and V = bit
  // 6 xor bit 5 = 0.
  c->a = static_cast<uint8_t>((oldCarry << 7) | (t >> 1));
  if (!c->d) {
    setNz(c, c->a);
    c->c = (c->a >> 6) & 1;
    c->v = ((c->a >> 6) ^ (c->a >> 5)) & 1;
    return;
  }
  // In decimal mode, N comes from the old carry, Z from the rotated value, and V from bit 6
  // changing between t and A. The nibble fix-ups below test t, not A.
  c->nSource = static_cast<uint8_t>(oldCarry << 7);
  c->zSource = c->a;
  c->v = ((t ^ c->a) & 0x40) != 0;
  // The low-nibble fix-up adds 6 without letting it carry into the high nibble.
  if ((t & 0x0F) + (t & 1) > 5) c->a = static_cast<uint8_t>((c->a & 0xF0) | ((c->a + 6) & 0x0F));
  // The high-nibble fix-up adds $60 and is the only thing that sets C in decimal mode.
  if ((t >> 4) + ((t >> 4) & 1) > 5) {
    c->a = static_cast<uint8_t>(c->a + 0x60);
    c->c = 1;
  } else {
    c->c = 0;
  }
}
OPERATION(opAne) {
  // The "magic constant" is $EF, or $EE when the operand read had been held by RDY.
  c->a = static_cast<uint8_t>((c->a | 0xEE | (~c->rdyLowHistory & 1)) & c->x & c->dataLatch);
  setNz(c, c->a);
}
OPERATION(opLxa) {
  // Uses $EE with no RDY dependence and writes one value to both A and X.
  c->a = c->x = static_cast<uint8_t>((c->a | 0xEE) & c->dataLatch);
  setNz(c, c->a);
}
// Subtracts with no borrow in and ignores D; V is left unchanged. Example: A=$0F, X=$FF, operand
// $10 gives t=$0F, C=0 and X=$FF.
OPERATION(opSbx) {
  const uint8_t t = c->a & c->x;
  const uint8_t m = c->dataLatch;
  c->c = t >= m;
  c->x = static_cast<uint8_t>(t - m);
  setNz(c, c->x);
}
OPERATION(opLas) {
  // ANDs the operand with S and copies the result to A, X and S.
  c->a = c->x = c->s = c->dataLatch & c->s;
  setNz(c, c->a);
}
OPERATION(opTas) {
  // S is updated before the store, and the stored value is A AND X as well.
  c->s = c->a & c->x;
  opStoreHighAnd(c, c->a & c->x, c->y);
}
// SHY passes X as the index register, while SHX, SHA and TAS pass Y.
OPERATION(opShy) { opStoreHighAnd(c, c->y, c->x); }
OPERATION(opShx) { opStoreHighAnd(c, c->x, c->y); }
OPERATION(opSha) { opStoreHighAnd(c, c->a & c->x, c->y); }
#undef OPERATION

// The function of each operation, placed by its name: an entry left out would be a null the check finds.
using CpuOperationFunctions = std::array<CpuOperationFunction, kOpSha + 1>;
// Slots are assigned by name, so the assignments can come in any order. The static_assert below
// fails the build if any of the 62 slots stays null.
constexpr CpuOperationFunctions operationFunctions() {
  CpuOperationFunctions f{};
  f[kOpLda] = opLda; f[kOpLdx] = opLdx; f[kOpLdy] = opLdy; f[kOpSta] = opSta; f[kOpStx] = opStx;
  f[kOpSty] = opSty; f[kOpTax] = opTax; f[kOpTxa] = opTxa; f[kOpTay] = opTay; f[kOpTya] = opTya;
  f[kOpTsx] = opTsx; f[kOpTxs] = opTxs; f[kOpAdc] = opAdcM; f[kOpSbc] = opSbcM; f[kOpInx] = opInx;
  f[kOpDex] = opDex; f[kOpIny] = opIny; f[kOpDey] = opDey; f[kOpInc] = opInc; f[kOpDec] = opDec;
  f[kOpAnd] = opAnd; f[kOpOra] = opOra; f[kOpEor] = opEor; f[kOpCmp] = opCmp; f[kOpCpx] = opCpx;
  f[kOpCpy] = opCpy; f[kOpBit] = opBit; f[kOpAsl] = opAsl; f[kOpAslA] = opAslA; f[kOpLsr] = opLsr;
  f[kOpLsrA] = opLsrA; f[kOpRol] = opRol; f[kOpRolA] = opRolA; f[kOpRor] = opRor; f[kOpRorA] = opRorA;
  f[kOpSec] = opSec; f[kOpClc] = opClc; f[kOpSed] = opSed; f[kOpCld] = opCld; f[kOpSei] = opSei;
  f[kOpCli] = opCli; f[kOpClv] = opClv; f[kOpNop] = opNop; f[kOpLax] = opLax; f[kOpSax] = opSax;
  f[kOpSlo] = opSlo; f[kOpRla] = opRla; f[kOpSre] = opSre; f[kOpRra] = opRra; f[kOpDcp] = opDcp;
  f[kOpIsc] = opIsc; f[kOpAnc] = opAnc; f[kOpAlr] = opAlr; f[kOpArr] = opArr; f[kOpAne] = opAne;
  f[kOpLxa] = opLxa; f[kOpSbx] = opSbx; f[kOpLas] = opLas; f[kOpTas] = opTas; f[kOpShy] = opShy;
  f[kOpShx] = opShx; f[kOpSha] = opSha;
  return f;
}
constexpr CpuOperationFunctions kOperationFunctions = operationFunctions();
static_assert(std::none_of(kOperationFunctions.begin(), kOperationFunctions.end(),
                           [](CpuOperationFunction op) { return op == nullptr; }));

// Maps each of the 256 opcodes to its function through kOpcodeOperationTable, evaluated at compile
// time.
constexpr CpuOpcodeOperations opcodeOperations() {
  CpuOpcodeOperations table{};
  for (unsigned opcode = 0; opcode < 256; opcode++) table.of[opcode] = kOperationFunctions[kOpcodeOperationTable[opcode]];
  return table;
}

}  // namespace

// The step uses this table for its one indirect call per instruction.
constexpr CpuOpcodeOperations kCpuOpcodeOperations = opcodeOperations();

namespace {

// Gives each opcode its first-cycle state: its class with cycle number 1, using the header's
// (cycle << 8) | class encoding. For example, $AD of class 16 gives $110.
constexpr CpuOpcodeFirstStates opcodeFirstStates() {
  CpuOpcodeFirstStates table{};
  for (unsigned opcode = 0; opcode < 256; opcode++) {
    const uint8_t cls = kOpcodeClassTable[opcode];
    table.of[opcode] = cpuStateOf(1, cls);
    // JSR ($20) and every jam-class opcode also get the kCpuFetchApart bit ORed onto that state.
    if (opcode == 0x20 || cls == kClassJam) table.of[opcode] |= kCpuFetchApart;
  }
  return table;
}

}  // namespace

// Like kCpuOpcodeOperations, this table is filled at compile time and is read-only at run time.
constexpr CpuOpcodeFirstStates kCpuOpcodeFirstStates = opcodeFirstStates();


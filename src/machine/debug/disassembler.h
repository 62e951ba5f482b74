// The one-line 6502 disassembler of the debugger and the bus trace: every opcode (the documented ones, the
// undocumented ones marked "*", and entry 256 for an interrupt sequence) with its text template and its
// display form, whose operands are placeholders ("nn", "nnnn", "*$nn" for a branch).
#pragma once

#include <cstddef>
#include <cstdint>

struct Cpu6502;

// Bytes an opcode takes (1-3), from the processor's instruction classes: immediate, zero-page, indirect and
// branch forms 2, absolute forms (JSR and both JMPs) 3, the rest 1. Entry 256 (interrupt) takes 1.
uint32_t opcodeLength(uint16_t opcode);
// True for the undocumented opcodes (their texts start with "*"; documented ones with a blank).
bool opcodeIsIllegal(uint16_t opcode);
// The display form: " LDA #$nn", "*SHA $nnnn,Y", " BNE *$nn", "{INT}" for 256.
const char* opcodeDisplayForm(uint16_t opcode);

// One instruction as text into out; returns its length 1-3. With the address the line is the address, the
// instruction's bytes and the text ("c000: d0 fe      BNE $c000"); without it the text alone. A branch's
// target is pc + 2 + the signed offset, in 16 bits.
uint32_t disassembleInstruction(char* out, size_t size, uint16_t pc, uint16_t opcode, uint8_t operand1,
                                uint8_t operand2, bool withAddress);
// Peeks the three bytes at *address (peekMemory's banking arguments), writes the line with its address and
// moves *address past the instruction (wrapping in 16 bits). Returns the length.
uint32_t disassembleAt(char* out, size_t size, uint16_t* address, bool currentBanking, uint8_t bankCode,
                       int32_t cartridgeBank);
// The instruction in progress at its opcode's address (not at PC, which already points past the bytes
// fetched), with the current banking, without the address.
uint32_t disassembleCurrent(char* out, size_t size);
// The display form of the instruction in progress: its opcode's form from the second cycle on; in its first
// cycle (the opcode fetch) the form of the byte on the data bus, or "{INT}" when an interrupt sequence is
// taken instead.
const char* currentInstructionForm(const Cpu6502* cpu);

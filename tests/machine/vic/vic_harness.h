// Drives the VIC-II alone, cycle by cycle, in the order of the emulation loop (no processor steps).
#pragma once

#include <cstring>
#include <vector>

#include "app/config/settings.h"
#include "machine/cpu/cpu6502.h"
#include "machine/emulation/emulation_thread.h"
#include "machine/memory/memory_map.h"
#include "machine/vic/vic_ii.h"

struct VicHarness {
  std::vector<uint8_t> frame = std::vector<uint8_t>(kVicFrameBytes, 0xEE);
  std::vector<uint8_t> previous = std::vector<uint8_t>(kVicFrameBytes, 0xEE);
  uint64_t frames = 0;

  explicit VicHarness(int standard) {
    gVicIiModel = standard;
    gVideoStandard = static_cast<uint8_t>(standard);
    std::memset(gRam, 0, sizeof(gRam));
    gC64Cpu.rdy = 1;
    gC64Cpu.aec = 1;
    gVicOutputFrame = frame.data();
    gFrameIndexPrevious = previous.data();
    vicInit();
    vicUpdateBank(3);  // bank 0
  }
  ~VicHarness() {
    gVicOutputFrame = nullptr;
    vicOutputRowUpdate();
    gFrameIndexPrevious = nullptr;
    gVicIiModel = 0;
    gVideoStandard = 0;
  }

  // The processor writes at most once per cycle; a test that writes several registers at one point lets
  // the earlier writes reach the delayed copy first, as if they had been made in earlier cycles.
  void write(uint8_t reg, uint8_t value) {
    if (gVic.pendingWrite) {
      gVic.delayedRegs[gVic.pendingRegister] = gVic.pendingValue;
      gVic.pendingWrite = 0;
      vicAfterStateLoad();
    }
    vicRegisterAccess(0, 0xD000 | reg, &value);
  }
  uint8_t read(uint8_t reg) {
    uint8_t value = 0;
    vicRegisterAccess(1, 0xD000 | reg, &value);
    return value;
  }

  // First half of a cycle (up to where the processor would run).
  void firstHalf() {
    vicAdvanceCycle();
    vicCycle();
    vicApplyDelayedWrite();
  }
  // Rest of the cycle.
  void secondHalf() {
    vicCyclePhi2();
    vicGraphicsStep();
    vicSpriteStep(gShowSprites);
    vicPixelOutput(gShowBorder);
    if (gVic.frameComplete) {
      gVic.frameComplete = 0;
      frames++;
    }
  }
  void step() {
    firstHalf();
    secondHalf();
  }
  // Runs until the first half of the cycle where the counters show (line, cycle) is done: the caller
  // then acts as the processor of that cycle and finishes it with secondHalf().
  void runUntil(int line, int cycle) {
    for (int guard = 0; guard < 1000000; guard++) {
      firstHalf();
      if (gVic.rasterLine == line && gVic.cycle == cycle) return;
      secondHalf();
    }
  }
  void runFrames(int count) {
    const uint64_t target = frames + count;
    while (frames < target) step();
  }
};

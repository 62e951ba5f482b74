// The machine's speed with media at work (a benchmark, not a test; it prints figures):
//   cartridge: a loop that fetches its code and reads its data in ROML (the memory map's slow path, through
//              the cartridge) against the same loop in RAM;
//   tape:      the free KERNAL loading a program from tape (every cycle on the loop's full path while the
//              tape moves) against the idle machine at BASIC's prompt.
// `media_bench [cycles]` (default 30,000,000 per figure).
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "media/cartridge/cartridge.h"
#include "media/tape/tape_image.h"
#include "testbench/testbench.h"

namespace {

constexpr double kPalClockHz = 985248.0;

double secondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void report(const char* phase, uint64_t cycles, double seconds) {
  printf("%-34s %12llu cycles in %7.3f s: %7.2f x real time (%.1f M cycles/s)\n", phase,
         static_cast<unsigned long long>(cycles), seconds, cycles / kPalClockHz / seconds, cycles / seconds / 1e6);
}

// Runs `cycles` cycles as the emulation thread runs them (frames converted) and reports the speed.
void measure(const char* phase, uint64_t cycles) {
  EmulationRunLimits limits;
  limits.cycles = cycles;
  limits.stopOnDebugCart = false;
  limits.convertFrames = true;
  uint64_t ran = 0;
  const auto start = std::chrono::steady_clock::now();
  benchRun(limits, &ran);
  report(phase, ran, secondsSince(start));
}

bool createMachine() {
  BenchMachineOptions options;
  options.romDirectory = MORVEX_SHARED_DIR "/roms";
  std::string error;
  if (benchMachineCreate(options, &error)) return true;
  fprintf(stderr, "%s\n", error.c_str());
  return false;
}

// An 8 KB cartridge (type 0, 8K mode) whose code at $8009 either loops in ROML (LDA $9000,X / INX / JMP)
// or copies the same loop (reading $C100,X) to $C000 and runs it there.
std::vector<uint8_t> loopCartridge(bool inRam) {
  std::vector<uint8_t> crt(64, 0);
  memcpy(crt.data(), "C64 CARTRIDGE   ", 16);
  crt[19] = 64;
  crt[20] = 1;
  crt[24] = 0;  // EXROM asserted
  crt[25] = 1;  // GAME high
  const uint8_t packet[16] = {'C', 'H', 'I', 'P', 0, 0, 0x20, 0x10, 0, 0, 0, 0, 0x80, 0x00, 0x20, 0x00};
  crt.insert(crt.end(), packet, packet + 16);
  std::vector<uint8_t> rom = {0x09, 0x80, 0x09, 0x80, 0xC3, 0xC2, 0xCD, 0x38, 0x30, 0x78, 0xA2, 0x00};
  if (inRam) {
    // LDY #6 / LDA $801A,Y / STA $C000,Y / DEY / BPL / JMP $C000, then the loop's 7 bytes.
    const uint8_t copy[] = {0xA0, 0x06, 0xB9, 0x1A, 0x80, 0x99, 0x00, 0xC0, 0x88, 0x10, 0xF7, 0x4C, 0x00, 0xC0,
                            0xBD, 0x00, 0xC1, 0xE8, 0x4C, 0x00, 0xC0};
    rom.insert(rom.end(), copy, copy + sizeof copy);
  } else {
    const uint8_t loop[] = {0xBD, 0x00, 0x90, 0xE8, 0x4C, 0x0C, 0x80};
    rom.insert(rom.end(), loop, loop + sizeof loop);
  }
  rom.resize(0x2000, 0xEA);
  crt.insert(crt.end(), rom.begin(), rom.end());
  return crt;
}

bool cartridgeLoop(bool inRam, uint64_t cycles) {
  if (!createMachine()) return false;
  gCartridge.fileBytes = loopCartridge(inRam);
  if (!mountCrtImage(&gCartridge)) return false;
  cartridgeReset(&gCartridge);
  benchRunCycles(2000000);  // the KERNAL's start, then the loop
  const uint16_t pc = benchPc();
  if (inRam ? (pc < 0xC000 || pc > 0xC006) : (pc < 0x800C || pc > 0x8012)) {
    fprintf(stderr, "the loop does not run (PC $%04x)\n", pc);
    return false;
  }
  measure(inRam ? "loop in RAM ($C000)" : "loop in ROML ($8000)", cycles);
  benchMachineDestroy();
  return true;
}

bool tapeLoad(uint64_t cycles) {
  std::vector<uint8_t> tap;
  const std::string path = MORVEX_SHARED_DIR "/media/open-roms/testtape-c64-pal-normal.tap";
  if (!benchReadFile(path, &tap)) {
    fprintf(stderr, "cannot read %s\n", path.c_str());
    return false;
  }
  if (!createMachine() || !benchWaitForReady(20000000)) return false;
  measure("idle at READY.", cycles);
  if (!mountTapImage(&gTapeImage, tap.data(), tap.size())) return false;
  benchTypeText("LOAD\"\",1\n");
  benchRunFrames(100);
  tapeTogglePlay(&gTapeImage);
  benchRunCycles(100000);
  if (!gTapeRunning) {
    fprintf(stderr, "the tape does not move\n");
    return false;
  }
  const uint32_t before = gTapeImage.position;
  measure("tape LOAD (free KERNAL)", cycles);
  printf("%-34s %u of %u pulse bytes read during the measurement%s\n", "", gTapeImage.position - before,
         gTapeImage.dataLength, gTapeRunning ? "" : " (the tape stopped)");
  ejectTape(&gTapeImage);
  benchMachineDestroy();
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const uint64_t cycles = argc > 1 ? std::stoull(argv[1]) : 30000000ull;
  if (!cartridgeLoop(false, cycles) || !cartridgeLoop(true, cycles) || !tapeLoad(cycles)) return 1;
  return 0;
}

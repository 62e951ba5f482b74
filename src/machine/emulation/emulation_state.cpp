// The emulation thread's shared state: the hand-off word, the frame buffers and the flags that the
// memory map, the input code and the render thread use. Kept apart from the cycle loop so that those
// users do not pull the whole machine into their programs.
#include "machine/emulation/emulation_thread.h"

std::atomic<uint32_t> gEmulationSync{0};
std::atomic<uint32_t> gCyclesPerFrame{312 * 63};
int32_t gCyclesLeft = 0;
std::atomic<uint8_t> gInterpolationActive{0};
std::atomic<uint8_t> gBudgetByClock{0};
std::atomic<double> gEmulationLoadPercent{0.0};
std::atomic<uint64_t> gEmulationCyclesRun{0};
std::atomic<uint8_t> gFrameCopyBusy{0};
std::atomic<uint8_t> gEmulationAttention{0};

uint8_t* gFrameIndexPrevious = nullptr;
uint8_t* gFrameIndexCurrent = nullptr;
uint8_t* gFrameRgbaFront = nullptr;
uint8_t* gFrameRgbaBack = nullptr;
uint8_t* gFrameRgbaDisplay = nullptr;
uint8_t* gVicOutputFrame = nullptr;

uint8_t gRestoreKeyDown = 0;
uint8_t gRestoreKeyDownPrevious = 0;
uint32_t gRestoreCountdown = 0;
uint8_t gRestoreRequest = 0;
uint8_t gRestoreNmiLine = 1;

uint8_t gFreshStartWanted = 1;
uint8_t gFreshStartTaken = 0;
std::vector<uint8_t> gFreshStartState;

uint16_t gInjectionPc = 0;
uint8_t gInjectionDone = 0;
uint32_t gPlayCycles = 0;
uint32_t gPlaySeconds = 0;

HostJoystickReader gHostJoystickReader = nullptr;
HostMouseCapture gHostMouseCapture = nullptr;
uint8_t gPotX = 255;
uint8_t gPotY = 255;

uint32_t flagTestAndSet(uint32_t* flag) {
  if (*flag != 0) return 0;
  *flag = 1;
  return 1;
}

int32_t clearFlagPair(FlagPair* pair) {
  pair->value = 0;
  if (pair->flag == 0) return 0;
  pair->flag = 0;
  return -1;
}

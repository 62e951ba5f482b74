// TAP tapes and the datasette.
#include "media/tape/tape_image.h"

#include <cstring>

#include "foundation/console_lines.h"
#include "machine/cpu/cpu6502.h"
#include "machine/emulation/emulation_thread.h"
#include "machine/memory/memory_map.h"

TapeImage gTapeImage;
uint8_t gTapeRunning = 0;
std::atomic<uint64_t> gTapeRequests{0};

namespace {

constexpr char kTapMagic[12] = {'C', '6', '4', '-', 'T', 'A', 'P', 'E', '-', 'R', 'A', 'W'};
constexpr size_t kTapeStateBytes = 16;
constexpr uint8_t kPortMotorPin = 0x20;

std::atomic<uint8_t> gTapeFacts{0};
std::atomic<uint32_t> gTapeRequestsTakenCount[4];

uint32_t readU32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

void writeU32(std::vector<uint8_t>* out, uint32_t value) {
  for (int i = 0; i < 4; ++i) out->push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// What the machine sees of gTapeImage after a change of its play flag or data: the cassette sense on the
// processor port (which also recomputes gTapeRunning) and the sound facts.
void tapeChanged(TapeImage* tape) {
  if (tape != &gTapeImage) return;
  cpuRefreshPortPins(&gC64Cpu);
  tapeRecomputeRunning();
}

// The tape runs out: PLAY comes up.
void tapeStop(TapeImage* tape) {
  tape->playFlag = 0;
  tape->muteFlag = 0;
  tape->cyclesLeft = 0;
  tapeChanged(tape);
}

void tapeEmpty(TapeImage* tape) {
  tape->data.clear();
  tape->data.shrink_to_fit();
  tape->dataLength = 0;
  tape->version = 0;
  tape->playFlag = 0;
  tape->muteFlag = 1;
  tape->position = tape->cyclesLeft = tape->cycleCount = 0;
}

// The header's verdict on a TAP file: 0 when it mounts, else the message that refuses it.
const char* tapRefusal(const uint8_t* bytes, size_t size) {
  // The data length is compared in 64 bits: a length near 2^32 must not wrap past the file's size.
  if (size < kTapHeaderSize || bytes[12] > 1 || uint64_t(readU32(bytes + 16)) > uint64_t(size) - kTapHeaderSize)
    return "\r\n[TAP] Incorrect file size.\r\n\r\n";
  if (memcmp(bytes, kTapMagic, sizeof kTapMagic) != 0) return "\r\n[TAP] Incorrect file header.\r\n\r\n";
  return nullptr;
}

void applyRequest(uint8_t request) {
  switch (request) {
    case kTapeRequestTogglePlay:
      tapeTogglePlay(&gTapeImage);
      break;
    case kTapeRequestRewind:
      rewindTape(&gTapeImage);
      break;
    case kTapeRequestEject:
      ejectTape(&gTapeImage);
      break;
    default:
      return;
  }
  gTapeRequestsTakenCount[request].fetch_add(1, std::memory_order_relaxed);
}

}  // namespace

uint8_t tapeReadPulse(TapeImage* tape) {
  const uint8_t* pulses = tape->data.data() + kTapHeaderSize;
  if (tape->position >= tape->dataLength) {
    tapeStop(tape);
    return 1;
  }
  uint32_t length = pulses[tape->position++];
  if (length != 0) {
    length *= 8;
  } else if (tape->version == 0) {
    length = 2048;
  } else {
    // Three length bytes follow; a tape that ends inside them stops here.
    if (tape->dataLength - tape->position < 3) {
      tape->position = tape->dataLength;
      tapeStop(tape);
      return 1;
    }
    length = uint32_t(pulses[tape->position]) | uint32_t(pulses[tape->position + 1]) << 8 |
             uint32_t(pulses[tape->position + 2]) << 16;
    tape->position += 3;
    if (length == 0) length = 1;
  }
  // This cycle is the pulse's first: the next byte is read `length` cycles from now.
  tape->cyclesLeft = length - 1;
  return tape->muteFlag ? 0 : 1;
}

void tapeRecomputeRunning() {
  const TapeImage& tape = gTapeImage;
  const bool held = !tape.data.empty();
  const bool motor = (gCpuPortValue & kPortMotorPin) == 0;
  const uint8_t running = (held && tape.playFlag && motor) ? 1 : 0;
  if (running != gTapeRunning) {
    gTapeRunning = running;
    // A motor started by a port write during a quiet stretch: the loop takes the tape from this cycle on.
    if (running) emulationRaiseAttention();
  }
  const uint8_t facts = static_cast<uint8_t>((tape.playFlag ? kTapeFactPlay : 0) |
                                             ((motor && !tape.muteFlag) ? kTapeFactMotor : 0) |
                                             (held ? kTapeFactHeld : 0));
  if (gTapeFacts.load(std::memory_order_relaxed) != facts) gTapeFacts.store(facts, std::memory_order_relaxed);
}

uint8_t tapeSoundFacts() { return gTapeFacts.load(std::memory_order_relaxed); }

bool mountTapImage(TapeImage* tape, const uint8_t* bytes, size_t size) {
  if (size > kTapLargestFile) {
    consoleEcho(&gConsoleLines, "\r\n[TAP] File too large (%zu bytes, at most %llu).\r\n\r\n", size,
                static_cast<unsigned long long>(kTapLargestFile));
    return false;
  }
  const char* refusal = tapRefusal(bytes, size);
  if (refusal) {
    consoleEcho(&gConsoleLines, "%s", refusal);
    return false;
  }
  tapeEmpty(tape);
  tape->data.assign(bytes, bytes + size);
  tape->dataLength = readU32(bytes + 16);
  tape->version = bytes[12];
  consoleEcho(&gConsoleLines, "\r\n[TAP] Tape image mounted successfully.\r\n\r\n");
  tape->playFlag = 0;
  tape->muteFlag = 0;
  tapeChanged(tape);
  return true;
}

uint8_t tapeTogglePlay(TapeImage* tape) {
  if (tape->playFlag) {
    tape->playFlag = 0;
  } else if (!tape->data.empty()) {
    tape->playFlag = 1;
  } else {
    return 0;
  }
  tapeChanged(tape);
  return tape->playFlag;
}

void ejectTape(TapeImage* tape) {
  tapeEmpty(tape);
  tapeChanged(tape);
}

void rewindTape(TapeImage* tape) {
  tape->position = tape->cyclesLeft = tape->cycleCount = 0;
  tape->playFlag = 0;
  tape->muteFlag = 0;
  tapeChanged(tape);
}

bool tapeQueueRequest(TapeRequest request) {
  // The queue is one word: the count in the low byte, then two bits per control in the order queued.
  uint64_t word = gTapeRequests.load(std::memory_order_relaxed);
  for (;;) {
    const uint64_t count = word & 0xFF;
    if (count >= kTapeRequestQueueSize) return false;
    const uint64_t next = (word | uint64_t(request & 3) << (8 + 2 * count)) + 1;
    if (gTapeRequests.compare_exchange_weak(word, next, std::memory_order_release, std::memory_order_relaxed)) break;
  }
  emulationRaiseAttention();
  return true;
}

void tapeTakeRequests() {
  const uint64_t word = gTapeRequests.exchange(0, std::memory_order_acquire);
  const uint64_t count = word & 0xFF;
  for (uint64_t i = 0; i < count; ++i) applyRequest(static_cast<uint8_t>(word >> (8 + 2 * i) & 3));
}

uint32_t tapeRequestsTaken(TapeRequest request) {
  return gTapeRequestsTakenCount[request & 3].load(std::memory_order_relaxed);
}

void tapeStateWrite(const TapeImage* tape, std::vector<uint8_t>* body) {
  body->clear();
  if (tape->data.empty()) return;
  writeU32(body, tape->position);
  writeU32(body, tape->cyclesLeft);
  writeU32(body, tape->cycleCount);
  body->push_back(tape->playFlag);
  body->push_back(tape->muteFlag);
  body->push_back(0);
  body->push_back(0);
  writeU32(body, static_cast<uint32_t>(tape->data.size()));
  body->insert(body->end(), tape->data.begin(), tape->data.end());
}

bool tapeStateCheck(const uint8_t* body, size_t size) {
  if (size < kTapeStateBytes + 4) return false;
  const uint32_t tapSize = readU32(body + kTapeStateBytes);
  if (uint64_t(size) != kTapeStateBytes + 4 + uint64_t(tapSize) || tapSize > kTapLargestFile) return false;
  const uint8_t* tap = body + kTapeStateBytes + 4;
  if (tapRefusal(tap, tapSize)) return false;
  const uint32_t position = readU32(body);
  const uint32_t cyclesLeft = readU32(body + 4);
  const uint8_t play = body[12], mute = body[13];
  // tapeReadPulse leaves the position within the pulse data and the count of a pulse of at most
  // kTapLongestPulse cycles at its length - 1; tapeStateWrite pads the flags with two zero bytes.
  if (body[14] != 0 || body[15] != 0) return false;
  return position <= readU32(tap + 16) && cyclesLeft < kTapLongestPulse && play <= 1 && mute <= 1;
}

bool tapeStateApply(TapeImage* tape, const uint8_t* body, size_t size) {
  if (!tapeStateCheck(body, size)) return false;
  mountTapImage(tape, body + kTapeStateBytes + 4, readU32(body + kTapeStateBytes));
  tape->position = readU32(body);
  tape->cyclesLeft = readU32(body + 4);
  tape->cycleCount = readU32(body + 8);
  tape->playFlag = body[12];
  tape->muteFlag = body[13];
  tapeChanged(tape);
  return true;
}

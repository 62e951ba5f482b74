// Input events, the keyboard matrix, the joystick port bytes and typed text.
#include "machine/input/input_events.h"

#include <bit>
#include <cstring>

#include "foundation/console_lines.h"
#include "machine/emulation/emulation_thread.h"

// Host key presses and host key releases travel in separate rings, which inputTakeEvent merges by
// stamp; events raised by the emulation itself use gEmulationInputRing and pass whenever the host
// head is held back.
InputEventRing gHostInputRing;
InputEventRing gHostReleaseRing;
InputEventRing gEmulationInputRing;

// All bits 1 means no key is down. The matrix is active-low, and a pressed key clears its bit in
// both views (portABitsByRow by port-B line, portBBitsByColumn by port-A line), so either port can
// be scanned by ANDing the selected lines.
KeyMatrix gKeyMatrix = {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
                        {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}};
// Each port keeps the byte the machine sees at its own index and its raw latched bits two entries
// further on (port + 2), where 0xFF means nothing is pressed. The last entry starts at 0, and
// keyMatrixReleaseAll leaves it alone.
uint8_t gJoystickPorts[5] = {0xFF, 0xFF, 0xFF, 0xFF, 0x00};
uint8_t gJoystickSwap = 0;
std::atomic<uint64_t> gNetworkJoystickState{0};
uint8_t gJoystickKeysWasd = 0;
uint8_t gJoystickKeysCursor = 0;

TypedTextQueue gTypedTextQueue;
std::atomic<uint8_t> gTypedRestoreDown{0};
std::atomic<uint8_t> gInputEventsWaiting{0};

namespace {

// A sequence number shared by every ring, so the heads of the press ring and the release ring can
// be ordered; fetch_add hands out distinct, increasing values even when relaxed.
std::atomic<uint64_t> gInputEventStamp{0};

// ---- Ring ------------------------------------------------------------------------------------------------

// The consumer's view of a ring's head: handles an overrun and tells whether an event is waiting.
bool inputRingPeek(InputEventRing* ring, const InputEventRingEntry** head) {
  // A set overrun flag means the producer dropped an event. Everything queued is discarded and
  // every key and joystick bit is released, so no key stays down waiting for a release that was
  // lost. The relaxed load is a cheap test before the exchange, which clears the flag exactly
  // once.
  if (ring->overrun.load(std::memory_order_relaxed) && ring->overrun.exchange(0, std::memory_order_acq_rel)) {
    ring->readIndex.store(ring->writeIndex.load(std::memory_order_acquire), std::memory_order_release);
    keyMatrixReleaseAll();
    return false;
  }
  // Indices only grow and are reduced modulo the ring size only when an entry is addressed. The
  // acquire load of writeIndex pairs with the producer's release store, so the entry's contents
  // are visible before they are read.
  const uint64_t read = ring->readIndex.load(std::memory_order_relaxed);
  if (read == ring->writeIndex.load(std::memory_order_acquire)) return false;
  *head = &ring->entries[read % kInputEventRingSize];
  return true;
}

const InputEvent* inputRingTakeHead(InputEventRing* ring, const InputEventRingEntry* head) {
  // The event is copied out before readIndex advances, because once the release store is done the
  // producer may overwrite the slot. The returned pointer refers to this copy and stays valid
  // until the next take from the same ring.
  ring->popped = head->event;
  ring->readIndex.store(ring->readIndex.load(std::memory_order_relaxed) + 1, std::memory_order_release);
  return &ring->popped;
}

// ---- Typed-text key tables ---------------------------------------------------------------------------------

// An entry: bit 8 = a key, bit 9 = with shift, bit 10 = with the Commodore key; low byte the matrix code.
constexpr uint16_t kTypedKey = 0x100;
constexpr uint16_t kTypedShift = 0x200;
constexpr uint16_t kTypedCommodore = 0x400;

// Both tables are built at compile time. One is indexed by ASCII character, the other by C64
// screen code with bit 7 cleared; a zero entry lacks kTypedKey and types nothing.
struct TypedKeyTables {
  uint16_t character[128]{};
  uint16_t screenCode[128]{};
};

constexpr TypedKeyTables buildTypedKeyTables() {
  TypedKeyTables t{};
  auto key = [](uint8_t code) { return static_cast<uint16_t>(kTypedKey | code); };
  auto shifted = [](uint8_t code) { return static_cast<uint16_t>(kTypedKey | kTypedShift | code); };
  auto commodore = [](uint8_t code) { return static_cast<uint16_t>(kTypedKey | kTypedCommodore | code); };

  // Printable ASCII characters.
  uint16_t* c = t.character;
  c[' '] = key(0x74); c['!'] = shifted(0x70); c['"'] = shifted(0x73); c['#'] = shifted(0x10);
  c['$'] = shifted(0x13); c['%'] = shifted(0x20); c['&'] = shifted(0x23); c['\''] = shifted(0x30);
  c['('] = shifted(0x33); c[')'] = shifted(0x40); c['*'] = key(0x61); c['+'] = key(0x50);
  c[','] = key(0x57); c['-'] = key(0x53); c['.'] = key(0x54); c['/'] = key(0x67);
  // Codes for '0' to '9' in order. '1' is key(0x70), and the same key with shift, shifted(0x70),
  // is '!' above.
  const uint8_t digits[10] = {0x43, 0x70, 0x73, 0x10, 0x13, 0x20, 0x23, 0x30, 0x33, 0x40};
  for (int i = 0; i < 10; ++i) c['0' + i] = key(digits[i]);
  c[':'] = key(0x55); c[';'] = key(0x62); c['<'] = shifted(0x57); c['='] = key(0x65);
  c['>'] = shifted(0x54); c['?'] = shifted(0x67); c['@'] = key(0x56);
  // Codes for A to Z. They are used again for screen codes 1-26 unshifted and 65-90 shifted.
  const uint8_t letters[26] = {0x12, 0x34, 0x24, 0x22, 0x16, 0x25, 0x32, 0x35, 0x41, 0x42, 0x45, 0x52, 0x44,
                               0x47, 0x46, 0x51, 0x76, 0x21, 0x15, 0x26, 0x36, 0x37, 0x11, 0x27, 0x31, 0x14};
  for (int i = 0; i < 26; ++i) c['A' + i] = key(letters[i]);
  c['['] = shifted(0x55); c[']'] = shifted(0x62); c['^'] = key(0x66); c['_'] = key(0x71);
  c['~'] = key(0x60);

  // C64 screen codes (value & 127).
  uint16_t* s = t.screenCode;
  s[0] = key(0x56);
  for (int i = 0; i < 26; ++i) s[1 + i] = key(letters[i]);
  s[27] = shifted(0x55); s[28] = key(0x60); s[29] = shifted(0x62); s[30] = key(0x66); s[31] = key(0x71);
  s[32] = key(0x74);
  // Screen codes 33-63 share their entries with the ASCII characters of the same value.
  for (int i = 33; i < 64; ++i) s[i] = c[i];
  s[64] = shifted(0x61);
  for (int i = 0; i < 26; ++i) s[65 + i] = shifted(letters[i]);
  s[91] = shifted(0x50); s[92] = commodore(0x53); s[93] = shifted(0x53); s[94] = shifted(0x66);
  s[95] = commodore(0x61); s[96] = shifted(0x74);
  const uint8_t graphics[31] = {0x45, 0x41, 0x26, 0x56, 0x32, 0x50, 0x44, 0x60, 0x00, 0x47, 0x76, 0x22,
                                0x14, 0x15, 0x51, 0x12, 0x16, 0x21, 0x11, 0x35, 0x42, 0x52, 0x31, 0x36,
                                0x46, 0x00, 0x25, 0x24, 0x27, 0x37, 0x34};
  // Fills 97-127 with Commodore-key combinations. The 0x00 entries land on 105 and 122, and the
  // next two lines replace them with shifted keys.
  for (int i = 0; i < 31; ++i) s[97 + i] = commodore(graphics[i]);
  s[105] = shifted(0x60);  // 97..127 are Commodore graphics except these two
  s[122] = shifted(0x56);
  return t;
}

constexpr TypedKeyTables kTypedKeyTables = buildTypedKeyTables();

// An entry without kTypedKey, such as an unset zero, does nothing. When an entry has the shift
// bit, the Commodore bit is not looked at.
void typedKeyApply(uint16_t entry, bool pressed) {
  if (!(entry & kTypedKey)) return;
  const uint8_t code = static_cast<uint8_t>(entry);
  if (entry & kTypedShift) {
    keyMatrixSetKeyShifted(code, pressed);
  } else if (entry & kTypedCommodore) {
    keyMatrixSetKeyCommodore(code, pressed);
  } else {
    keyMatrixSetKey(code, pressed);
  }
}

// Queue entries are 16-bit. A character is stored as its plain byte, and a screen code as code <<
// 8 | 0xFF, so a low byte of 0xFF marks a screen code; for example, screen code 1 is stored as
// 0x01FF.
void typedEntryApply(uint16_t entry, bool pressed) {
  if ((entry & 0xFF) == 0xFF) {
    typeScreenCode(static_cast<uint8_t>(entry >> 8), pressed);
  } else {
    typeCharacter(static_cast<uint8_t>(entry), pressed);
  }
}

// The key the pump holds down when the queue is replaced; released by the pump on the emulation thread,
// the only writer of the key matrix.
int32_t gTypedReleasePending = -1;

// A null text appends nothing. pendingCount is published with release so that typedTextIsEmpty can
// read it without the lock.
void typedTextAppendLocked(const char* text) {
  for (const char* p = text; p && *p; ++p) {
    const uint8_t character = static_cast<uint8_t>(*p);
    // $FF would read as a key-code entry; as a character it types nothing anyway.
    if (character != 0xFF) gTypedTextQueue.entries.push_back(character);
  }
  gTypedTextQueue.pendingCount.store(static_cast<uint32_t>(gTypedTextQueue.entries.size()),
                                     std::memory_order_release);
}

void typedTextAppendCodesLocked(const uint8_t* codes, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    gTypedTextQueue.entries.push_back(static_cast<uint16_t>(codes[i] << 8 | 0xFF));
  }
  gTypedTextQueue.pendingCount.store(static_cast<uint32_t>(gTypedTextQueue.entries.size()),
                                     std::memory_order_release);
}

// While phase is 1, the head entry is held down on the matrix. The caller's thread must not write
// the matrix, so the entry is left for typedTextPump to release. A countdown of 0 lets the next
// pump start the new text at once.
void typedTextRestartLocked() {
  if (gTypedTextQueue.phase && !gTypedTextQueue.entries.empty()) {
    gTypedReleasePending = gTypedTextQueue.entries.front();
  }
  gTypedTextQueue.entries.clear();
  gTypedTextQueue.countdown = 0;
  gTypedTextQueue.phase = 0;
}

}  // namespace

// ---- Ring ------------------------------------------------------------------------------------------------

void pushInputEvent(InputEventRing* ring, InputEvent event) {
  // Events of type kInputEventNone are dropped without waking the consumer.
  if (event.type == kInputEventNone) return;
  const uint64_t write = ring->writeIndex.load(std::memory_order_relaxed);
  const uint64_t read = ring->readIndex.load(std::memory_order_acquire);
  // The ring holds at most kInputEventRingSize - 1 entries. When it is full, the event is dropped
  // and the overrun flag is set, so the consumer flushes the whole ring and releases all keys
  // rather than playing a broken sequence. The consumer is still woken so that it sees the flag.
  if (write - read >= kInputEventRingSize - 1) {
    ring->overrun.store(1, std::memory_order_release);
    gInputEventsWaiting.store(1, std::memory_order_release);
    emulationRaiseAttention();
    return;
  }
  InputEventRingEntry& entry = ring->entries[write % kInputEventRingSize];
  entry.event = event;
  // The stamp is written before writeIndex is published, so the consumer never compares a stale
  // stamp.
  entry.stamp = gInputEventStamp.fetch_add(1, std::memory_order_relaxed);
  ring->writeIndex.store(write + 1, std::memory_order_release);
  gInputEventsWaiting.store(1, std::memory_order_release);
  emulationRaiseAttention();
}

// Returns nullptr when the ring is empty, and also right after an overrun flush.
const InputEvent* popInputEvent(InputEventRing* ring) {
  const InputEventRingEntry* head = nullptr;
  if (!inputRingPeek(ring, &head)) return nullptr;
  return inputRingTakeHead(ring, head);
}

// Looks only at the indices, so a pending overrun flag does not change the answer.
bool inputRingIsEmpty(const InputEventRing* ring) {
  return ring->readIndex.load(std::memory_order_relaxed) == ring->writeIndex.load(std::memory_order_acquire);
}

namespace {

// The cycle at which each host key last changed on its way to the matrix (consumer side): key codes
// 0..127, then the five joystick bits of port 1 and of port 2. kNever: no change seen yet.
constexpr uint64_t kNever = ~0ull;
// Key codes 0-127 come first, then eight slots per joystick port, one for each value of bit & 7 in
// holdSlots.
constexpr int kHoldSlots = 128 + 2 * 8;
uint64_t gHostKeyChanged[kHoldSlots];
// False until first use, and again after inputRingsClear. hostEventHeld then refills
// gHostKeyChanged with kNever.
bool gHostKeyChangedReady = false;

// The hold slots an event changes (at most two: a shifted key also moves its shift key); returns the count.
int holdSlots(const InputEvent& event, int slots[2]) {
  switch (event.type) {
    case kInputEventKey: {
      slots[0] = event.value & 0x7F;
      if (!(event.flags & kInputFlagShifted)) return 1;
      slots[1] = (event.value & 7) == 4 ? kKeyLeftShift : kKeyRightShift;
      return 2;
    }
    case kInputEventJoystick1:
    case kInputEventJoystick2: {
      // Host keys move one joystick bit at a time; a mask of several counts as its lowest bit.
      const int bit = event.value ? std::countr_zero(static_cast<unsigned>(event.value)) & 7 : 0;
      // For example, a joystick 2 event with value 0x04 has bit 2 and goes to slot 128 + 8 + 2 =
      // 138. A value of 0 uses bit 0.
      slots[0] = 128 + (event.type == kInputEventJoystick2 ? 8 : 0) + bit;
      return 1;
    }
    default:
      return 0;
  }
}

// True while one of the event's keys changed less than kHostKeyHoldCycles ago (a counter that went
// backwards, as after a state load, holds nothing).
bool hostEventHeld(const InputEvent& event, uint64_t cycle) {
  if (!gHostKeyChangedReady) {
    for (uint64_t& c : gHostKeyChanged) c = kNever;
    gHostKeyChangedReady = true;
  }
  int slots[2];
  const int n = holdSlots(event, slots);
  for (int i = 0; i < n; ++i) {
    const uint64_t changed = gHostKeyChanged[slots[i]];
    // A slot holds while cycle - changed < kHostKeyHoldCycles. When the cycle is below the stored
    // one, as after a state load, the cycle >= changed test keeps the unsigned subtraction from
    // wrapping, and the slot does not hold.
    if (changed != kNever && cycle >= changed && cycle - changed < kHostKeyHoldCycles) return true;
  }
  return false;
}

// Stamps every slot of the taken event with the cycle, including the shift key of a shifted key,
// so both stay put for a full hold.
void noteHostEventTaken(const InputEvent& event, uint64_t cycle) {
  int slots[2];
  const int n = holdSlots(event, slots);
  for (int i = 0; i < n; ++i) gHostKeyChanged[slots[i]] = cycle;
}

}  // namespace

// Takes at most one event per call. The host head goes first unless it is held; otherwise the
// emulation ring gets a turn. Returns false when neither ring yields anything.
bool inputTakeEvent(InputEvent* event, uint64_t cycle) {
  const InputEventRingEntry* press = nullptr;
  const InputEventRingEntry* release = nullptr;
  const bool hasPress = inputRingPeek(&gHostInputRing, &press);
  const bool hasRelease = inputRingPeek(&gHostReleaseRing, &release);
  const InputEvent* taken = nullptr;
  // The older head of the two host rings, unless its key must stay as it is a while longer: then it and
  // everything after it wait (the order of the host's keys is kept), and the machine's own events pass.
  InputEventRing* hostRing = nullptr;
  const InputEventRingEntry* hostHead = nullptr;
  // Stamps are distinct, so the two heads never tie. The press head wins only when it is older, or
  // when no release is waiting.
  if (hasPress && (!hasRelease || press->stamp < release->stamp)) {
    hostRing = &gHostInputRing;
    hostHead = press;
  } else if (hasRelease) {
    hostRing = &gHostReleaseRing;
    hostHead = release;
  }
  // With cycle == kInputNoHold, the host head is taken at once and no change cycles are recorded.
  const bool paced = cycle != kInputNoHold;
  // A held host head blocks every host event queued after it, in both host rings, until its keys
  // have been steady for the hold time.
  if (hostRing && !(paced && hostEventHeld(hostHead->event, cycle))) {
    taken = inputRingTakeHead(hostRing, hostHead);
    if (paced) noteHostEventTaken(*taken, cycle);
  } else {
    taken = popInputEvent(&gEmulationInputRing);
  }
  if (!taken) return false;
  *event = *taken;
  return true;
}

// Drops every queued event and any pending overrun flag by moving readIndex up to writeIndex. The
// matrix and joystick bytes are left as they are.
void inputRingsClear() {
  for (InputEventRing* ring : {&gHostInputRing, &gHostReleaseRing, &gEmulationInputRing}) {
    ring->overrun.store(0, std::memory_order_relaxed);
    ring->readIndex.store(ring->writeIndex.load(std::memory_order_acquire), std::memory_order_release);
  }
  // The holds of the keys taken so far go with them (their cycles may belong to another machine).
  gHostKeyChangedReady = false;
}

// The pot outputs may be null, in which case that pot event is ignored.
void applyInputEvent(const InputEvent& event, uint8_t* potXOutput, uint8_t* potYOutput) {
  const bool pressed = (event.flags & kInputFlagPressed) != 0;
  switch (event.type) {
    case kInputEventKey:
      if (event.flags & kInputFlagShifted) {
        keyMatrixSetKeyShifted(event.value, pressed);
      } else {
        keyMatrixSetKey(event.value, pressed);
      }
      break;
    case kInputEventJoystick1: joystickSetBits(kJoystickPort1, event.value, pressed); break;
    case kInputEventJoystick2: joystickSetBits(kJoystickPort2, event.value, pressed); break;
    case kInputEventPotX: if (potXOutput) *potXOutput = event.value; break;
    case kInputEventPotY: if (potYOutput) *potYOutput = event.value; break;
    // A restore event only sets gRestoreRequest; its pressed flag is not looked at.
    case kInputEventRestore: gRestoreRequest = 1; break;
    default: break;
  }
}

// Only key and joystick events can be releases; pot and restore events never are.
bool inputEventIsRelease(const InputEvent& event) {
  return (event.type == kInputEventKey || event.type == kInputEventJoystick1 ||
          event.type == kInputEventJoystick2) &&
         !(event.flags & kInputFlagPressed);
}

// A shifted key changes the state when either the key itself or its shift key differs from the
// event. Joystick latches are active-low: with latched 0xFF, a press of 0x01 is a change, and a
// second press is not. Other event types always count as a change.
bool inputEventChangesState(const InputEvent& event) {
  const bool pressed = (event.flags & kInputFlagPressed) != 0;
  switch (event.type) {
    case kInputEventKey: {
      if (keyMatrixIsDown(event.value) != pressed) return true;
      if (!(event.flags & kInputFlagShifted)) return false;
      const uint8_t shift = (event.value & 7) == 4 ? kKeyLeftShift : kKeyRightShift;
      return keyMatrixIsDown(shift) != pressed;
    }
    case kInputEventJoystick1:
    case kInputEventJoystick2: {
      const int port = event.type == kInputEventJoystick1 ? kJoystickPort1 : kJoystickPort2;
      const uint8_t latched = gJoystickPorts[port + 2];
      return pressed ? (latched & event.value) != 0 : (~latched & event.value) != 0;
    }
    default:
      return true;
  }
}

// ---- Keyboard matrix and joysticks -------------------------------------------------------------------------

void keyMatrixReleaseAll() {
  // Resets the matrix and the first four joystick bytes, which are the output and latched values.
  std::memset(&gKeyMatrix, 0xFF, sizeof gKeyMatrix);
  for (int i = 0; i < 4; ++i) gJoystickPorts[i] = 0xFF;
}

// For example, code 0x12 clears bit 1 of portABitsByRow[2] and bit 2 of portBBitsByColumn[1]. Bits
// 3 and 7 of the code are ignored.
void keyMatrixSetKey(uint8_t code, bool pressed) {
  const int row = code & 7;          // port-B line
  const int column = (code >> 4) & 7;  // port-A line
  if (pressed) {
    gKeyMatrix.portABitsByRow[row] &= static_cast<uint8_t>(~(1u << column));
    gKeyMatrix.portBBitsByColumn[column] &= static_cast<uint8_t>(~(1u << row));
  } else {
    gKeyMatrix.portABitsByRow[row] |= static_cast<uint8_t>(1u << column);
    gKeyMatrix.portBBitsByColumn[column] |= static_cast<uint8_t>(1u << row);
  }
}

bool keyMatrixIsDown(uint8_t code) {
  const int row = code & 7;
  const int column = (code >> 4) & 7;
  // A key counts as down when either view shows it.
  return !(gKeyMatrix.portABitsByRow[row] & (1u << column)) ||
         !(gKeyMatrix.portBBitsByColumn[column] & (1u << row));
}

// Consults only the port-A view.
bool keyMatrixIsDownA(uint8_t code) {
  return !(gKeyMatrix.portABitsByRow[code & 7] & (1u << ((code >> 4) & 7)));
}

void keyMatrixSetKeyShifted(uint8_t code, bool pressed) {
  // Keys on port-B line 4 share it with right shift, so they take the left one.
  keyMatrixSetKey((code & 7) == 4 ? kKeyLeftShift : kKeyRightShift, pressed);
  keyMatrixSetKey(code, pressed);
}

void keyMatrixSetKeyCommodore(uint8_t code, bool pressed) {
  keyMatrixSetKey(kKeyCommodore, pressed);
  keyMatrixSetKey(code, pressed);
}

// Bit i of the selector picks portABitsByRow[i]. For example, selector 0x05 ANDs rows 0 and 2, and
// selector 0 returns 0xFF.
uint8_t keyMatrixRowsAnd(uint8_t selector) {
  uint8_t result = 0xFF;
  for (int i = 0; selector; ++i, selector >>= 1) {
    if (selector & 1) result &= gKeyMatrix.portABitsByRow[i];
  }
  return result;
}

uint8_t keyMatrixColumnsAnd(uint8_t selector) {
  uint8_t result = 0xFF;
  for (int i = 0; selector; ++i, selector >>= 1) {
    if (selector & 1) result &= gKeyMatrix.portBBitsByColumn[i];
  }
  return result;
}

// The latch records every pressed bit. With cancel-opposite on, an opposing pair that is pressed
// together shows as neither in the output byte, while the latch keeps both.
void joystickSetBits(int port, uint8_t bits, bool pressed) {
  uint8_t& latched = gJoystickPorts[port + 2];
  latched = pressed ? static_cast<uint8_t>(latched & ~bits) : static_cast<uint8_t>(latched | bits);
  uint8_t value = latched;
  if (gJoystickPorts[kJoystickCancelOpposite]) {
    if ((value & (kJoystickUp | kJoystickDown)) == 0) value |= kJoystickUp | kJoystickDown;
    if ((value & (kJoystickLeft | kJoystickRight)) == 0) value |= kJoystickLeft | kJoystickRight;
  }
  gJoystickPorts[port] = value;
}

// True only when every bit in the mask is pressed (0 in the latch).
bool joystickIsDown(int port, uint8_t bits) { return (gJoystickPorts[port + 2] & bits) == 0; }

// ---- Typed text --------------------------------------------------------------------------------------------

void typeCharacter(uint8_t character, bool pressed) {
  // Characters 1-10 drive single keys directly. Character 4 toggles the left shift on press and
  // ignores its release, and character 6 sets gTypedRestoreDown instead of touching the matrix.
  switch (character) {
    case 1: keyMatrixSetKey(0x04, pressed); return;
    case 2: keyMatrixSetKey(0x63, pressed); return;
    case 3: keyMatrixSetKey(0x05, pressed); return;
    case 4:  // shift lock
      if (pressed) keyMatrixSetKey(kKeyLeftShift, !keyMatrixIsDown(kKeyLeftShift));
      return;
    case 5: keyMatrixSetKey(0x06, pressed); return;
    case 6: gTypedRestoreDown.store(pressed ? 1 : 0, std::memory_order_relaxed); return;
    case 7: keyMatrixSetKey(0x03, pressed); return;
    case 8: keyMatrixSetKey(0x00, pressed); return;
    case 9: keyMatrixSetKey(0x77, pressed); return;
    case 10: keyMatrixSetKey(0x01, pressed); return;
    default: break;
  }
  // Lower case types the same unshifted key as upper case. Characters of 128 and above, and ASCII
  // characters with no table entry, type nothing.
  if (character >= 'a' && character <= 'z') character = static_cast<uint8_t>(character - 'a' + 'A');
  if (character < 128) typedKeyApply(kTypedKeyTables.character[character], pressed);
}

void typeScreenCode(uint8_t screenCode, bool pressed) {
  // Bit 7 of the screen code is dropped before the lookup.
  typedKeyApply(kTypedKeyTables.screenCode[screenCode & 127], pressed);
}

std::atomic<uint8_t> gTypedTextBlocked{0};

namespace {

// Typed text goes round the input events: while a gameplay recording or replay runs it would be neither
// recorded nor kept out of the replay, so it is refused.
bool typedTextRefused() {
  // Echoes the message on every refused call. typedTextClear is never refused.
  if (!gTypedTextBlocked.load(std::memory_order_acquire)) return false;
  consoleEcho(&gConsoleLines, "Typed text refused while a gameplay recording or replay runs.\n");
  return true;
}

}  // namespace

// typedTextRestartLocked does not publish the count, so the count is set to 0 here.
void typedTextClear() {
  std::lock_guard<std::mutex> lock(gTypedTextQueue.guard);
  typedTextRestartLocked();
  gTypedTextQueue.pendingCount.store(0, std::memory_order_release);
}

// Replaces the queue rather than appending to it.
void typeText(const char* text) { typedTextReplace(text); }

void typedTextAppend(const char* text) {
  if (typedTextRefused()) return;
  std::lock_guard<std::mutex> lock(gTypedTextQueue.guard);
  typedTextAppendLocked(text);
}

void typedTextAppendCodes(const uint8_t* codes, size_t count) {
  if (typedTextRefused()) return;
  std::lock_guard<std::mutex> lock(gTypedTextQueue.guard);
  typedTextAppendCodesLocked(codes, count);
}

void typedTextReplace(const char* text) {
  if (typedTextRefused()) return;
  std::lock_guard<std::mutex> lock(gTypedTextQueue.guard);
  typedTextRestartLocked();
  typedTextAppendLocked(text);
}

void typedTextReplaceCodes(const uint8_t* codes, size_t count) {
  if (typedTextRefused()) return;
  std::lock_guard<std::mutex> lock(gTypedTextQueue.guard);
  typedTextRestartLocked();
  typedTextAppendCodesLocked(codes, count);
}

bool typedTextIsEmpty() { return gTypedTextQueue.pendingCount.load(std::memory_order_acquire) == 0; }

// Each entry takes four calls. The first call presses it (phase 1, countdown 2), the second waits,
// the third releases it (phase 0), and the fourth waits. Only then does the next entry start. On
// an idle queue, countdown and phase go back to 0.
void typedTextPump() {
  TypedTextQueue& q = gTypedTextQueue;
  std::lock_guard<std::mutex> lock(q.guard);
  // A key left down by a replaced queue is released before anything else is pressed, so the old
  // key and the new one never overlap.
  if (gTypedReleasePending >= 0) {
    typedEntryApply(static_cast<uint16_t>(gTypedReleasePending), false);
    gTypedReleasePending = -1;
  }
  q.countdown -= 1;
  if (q.countdown > 0) return;
  if (q.entries.empty()) {
    q.countdown = 0;
    q.phase = 0;
    return;
  }
  q.phase ^= 1;
  q.countdown = 2;
  const uint16_t head = q.entries.front();
  typedEntryApply(head, q.phase != 0);
  // The entry leaves the queue only after its release, so a replacement made in between still
  // finds the pressed key at the front and hands it to gTypedReleasePending.
  if (!q.phase) {
    q.entries.erase(q.entries.begin());
    q.pendingCount.store(static_cast<uint32_t>(q.entries.size()), std::memory_order_release);
  }
}

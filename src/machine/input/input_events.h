// Host input on its way to the emulated C64: the keyboard matrix and joystick port bytes that CIA1 reads,
// the input events that change them, and the queue of text typed one key at a time.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

// ---- Input events ----------------------------------------------------------------------------------------

enum InputEventType : uint8_t {
  kInputEventNone = 0,
  kInputEventKey = 1,        // value: matrix key code
  kInputEventJoystick1 = 2,  // value: joystick bits of port 1
  kInputEventJoystick2 = 3,  // value: joystick bits of port 2
  kInputEventPotX = 4,       // value: POT X
  kInputEventPotY = 5,       // value: POT Y
  kInputEventRestore = 6,
};

constexpr uint8_t kInputFlagPressed = 0x01;
constexpr uint8_t kInputFlagShifted = 0x02;  // key pressed together with a shift key

struct InputEvent {
  uint8_t type;
  uint8_t value;
  uint8_t flags;
};
static_assert(sizeof(InputEvent) == 3);

// A single-producer, single-consumer ring of 4096 events; empty when the indexes are equal, so it holds at
// most 4095. The consumer is always the emulation thread. Each producing thread has its own ring, so no index
// is ever written by two threads: the window thread queues the host's key presses and releases, the render
// thread the keys it makes itself, the emulation thread its joystick, mouse and RESTORE events. Every
// entry carries a stamp from one process-wide counter, so the two host rings are merged in the order the
// events were made.
constexpr uint32_t kInputEventRingSize = 4096;

struct InputEventRingEntry {
  InputEvent event;
  uint64_t stamp;
};

struct InputEventRing {
  InputEventRingEntry entries[kInputEventRingSize];
  std::atomic<uint64_t> writeIndex{0};  // written by the producer only
  std::atomic<uint64_t> readIndex{0};   // written by the consumer only
  // Set by the producer when a push found the ring full; the consumer then drops everything queued and
  // releases every key and joystick bit, so nothing stays stuck.
  std::atomic<uint8_t> overrun{0};
  InputEvent popped{};  // the consumer's copy of the last event taken
};

extern InputEventRing gHostInputRing;       // producer: the window thread (host keys)
extern InputEventRing gHostReleaseRing;     // producer: the render thread (keys it makes itself)
extern InputEventRing gEmulationInputRing;  // producer: the emulation thread (joysticks, mouse, RESTORE)

// Raised by every push (and overrun) after the event is in its ring; the emulation thread lowers it before
// it looks at the rings and raises it again while events remain, so its per-cycle test is one load.
extern std::atomic<uint8_t> gInputEventsWaiting;

// Producer side. Ignores type 0. A push into a full ring drops the event and flags the overrun.
void pushInputEvent(InputEventRing* ring, InputEvent event);
// Consumer side: the oldest event or null. After an overrun it releases all keys and joysticks, empties
// the ring and returns null.
const InputEvent* popInputEvent(InputEventRing* ring);
bool inputRingIsEmpty(const InputEventRing* ring);
// Cheap per-cycle test (emulation thread): true when any ring holds an event or has overrun.
inline bool inputEventsPending() {
  // One combined test instead of a branch per ring: it runs in every cycle.
  uint64_t pending = 0;
  for (const InputEventRing* ring : {&gHostInputRing, &gHostReleaseRing, &gEmulationInputRing}) {
    pending |= (ring->writeIndex.load(std::memory_order_acquire) ^
                ring->readIndex.load(std::memory_order_relaxed)) |
               ring->overrun.load(std::memory_order_relaxed);
  }
  return pending != 0;
}
// The emulation thread's one event of this cycle: the older head of the two host rings first, then its own
// ring. False when none. Given the processor's cycle count, a host event waits while one of its keys
// (or joystick bits) changed less than kHostKeyHoldCycles ago, and the host events behind it wait with it:
// a key tapped faster than the frames come is still down for a whole keyboard scan of the KERNAL (every
// 1/60 s: 16421 cycles on PAL, 17045 on NTSC, plus the scan's own spread), released for one before it goes
// down again, and a release of SHIFT is never overtaken by the next key. Without a cycle (kInputNoHold)
// events are taken as they come.
constexpr uint64_t kInputNoHold = ~0ull;
constexpr uint64_t kHostKeyHoldCycles = 20000;
bool inputTakeEvent(InputEvent* event, uint64_t cycle = kInputNoHold);
// Empties all three rings and forgets the keys' holds (consumer side, e.g. when a replay starts or a state
// is loaded).
void inputRingsClear();

// Applies an event: keys to the matrix, joystick bits to the port bytes, POT values into the given outputs
// (when given), RESTORE raises the RESTORE request of the emulation loop.
void applyInputEvent(const InputEvent& event, uint8_t* potXOutput, uint8_t* potYOutput);
// True for an event that releases something (key or joystick) — the only kind that passes while a menu or
// another front-end mode owns the keyboard.
bool inputEventIsRelease(const InputEvent& event);
// False for a key or joystick event that would leave the matrix or the port byte as it is.
bool inputEventChangesState(const InputEvent& event);

// ---- Keyboard matrix and joystick ports (emulation thread) -----------------------------------------------

// Matrix key code: bits 0-2 CIA1 port-B line, bits 4-6 port-A line ($12: port-A line 1, port-B line 2).
struct KeyMatrix {
  uint8_t portABitsByRow[8];  // indexed by the port-B line: its port-A bits, active low
  uint8_t portBBitsByColumn[8];  // indexed by the port-A line: its port-B bits, active low
};
extern KeyMatrix gKeyMatrix;

constexpr uint8_t kKeyLeftShift = 0x17;
constexpr uint8_t kKeyRightShift = 0x64;
constexpr uint8_t kKeyCommodore = 0x75;

// Joystick bits, active low in the port bytes.
constexpr uint8_t kJoystickUp = 0x01;
constexpr uint8_t kJoystickDown = 0x02;
constexpr uint8_t kJoystickLeft = 0x04;
constexpr uint8_t kJoystickRight = 0x08;
constexpr uint8_t kJoystickFire = 0x10;

// Byte 0 port 2 (CIA1 port A), byte 1 port 1 (port B), bytes 2 and 3 their latched host states,
// byte 4 the flag that cancels opposite directions.
constexpr int kJoystickPort2 = 0;
constexpr int kJoystickPort1 = 1;
constexpr int kJoystickLatchPort2 = 2;
constexpr int kJoystickLatchPort1 = 3;
constexpr int kJoystickCancelOpposite = 4;
extern uint8_t gJoystickPorts[5];

// Host options of the joystick emulation (toggled by hotkeys and menu items).
extern uint8_t gJoystickSwap;        // host joystick and key ports trade C64 ports
extern uint8_t gJoystickKeysWasd;    // W A S/X D and TAB act as a joystick
extern uint8_t gJoystickKeysCursor;  // cursor keys and right CTRL act as a joystick

// The network joystick (app/network/network_joystick.h): the six bytes of its last datagram in one word,
// byte i at bits 8i: 0-1 device id, 2-3 device information, 4 the first port's bits, 5 the second port's,
// active high. The listener thread writes it, the emulation thread reads it; 0 while no listener runs.
extern std::atomic<uint64_t> gNetworkJoystickState;
// The network bits (active high) that pull the lines of a C64 port low: byte 4 for port 1 and byte 5 for
// port 2, traded when the joystick ports are swapped.
inline uint8_t networkJoystickPortBits(uint64_t state, int port, bool swap) {
  const bool firstByte = (port == kJoystickPort1) != swap;
  return static_cast<uint8_t>(state >> (firstByte ? 32 : 40));
}

void keyMatrixReleaseAll();  // matrix and both joysticks (with their latches) released
void keyMatrixSetKey(uint8_t code, bool pressed);
bool keyMatrixIsDown(uint8_t code);
bool keyMatrixIsDownA(uint8_t code);
void keyMatrixSetKeyShifted(uint8_t code, bool pressed);
void keyMatrixSetKeyCommodore(uint8_t code, bool pressed);
// The AND of the bytes of the first (second) matrix array whose index bit is set in selector; $FF when none.
uint8_t keyMatrixRowsAnd(uint8_t selector);
uint8_t keyMatrixColumnsAnd(uint8_t selector);
// port: kJoystickPort1 or kJoystickPort2. Latches the bits and derives the port byte.
void joystickSetBits(int port, uint8_t bits, bool pressed);
bool joystickIsDown(int port, uint8_t bits);

// ---- Typed text --------------------------------------------------------------------------------------------

// Entries: a character (high byte 0) or a key code << 8 | $FF (a C64 screen code).
struct TypedTextQueue {
  std::vector<uint16_t> entries;
  int32_t countdown = 0;  // frames until the next press or release (signed: it is tested "below 1")
  uint8_t phase = 0;      // 1 = the head entry is pressed
  std::atomic<uint32_t> pendingCount{0};  // entries.size(), readable from any thread
  std::mutex guard;       // the render thread fills the queue while the emulation thread pumps it
};
extern TypedTextQueue gTypedTextQueue;
// Typed RESTORE: set by typed character 6; the emulation loop holds RESTORE down while it is set.
extern std::atomic<uint8_t> gTypedRestoreDown;

void typeText(const char* text);                    // typedTextReplace
void typeCharacter(uint8_t character, bool pressed);
void typeScreenCode(uint8_t screenCode, bool pressed);
void typedTextAppend(const char* text);
void typedTextAppendCodes(const uint8_t* codes, size_t count);
void typedTextReplace(const char* text);
void typedTextReplaceCodes(const uint8_t* codes, size_t count);
// Empties the queue (the key of a typed entry held down stays for the caller to release).
void typedTextClear();
// Set while a gameplay recording or replay runs: the typing functions then refuse text (logged).
extern std::atomic<uint8_t> gTypedTextBlocked;
bool typedTextIsEmpty();
// Once per emulated frame (emulation thread): each key is held for 2 frames, then released for 2.
void typedTextPump();

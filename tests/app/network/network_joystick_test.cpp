// The network joystick: its bytes merged into CIA 1's joystick ports, the display name, the datagram, and
// the listener itself on the loopback interface (started by the test: the program never starts it).
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "app/network/network_joystick.h"
#include "foundation/console_lines.h"
#include "machine/cia/cia6526.h"
#include "machine/input/input_events.h"

namespace {

uint64_t stateOf(const std::vector<uint8_t>& bytes) { return networkJoystickStateFromDatagram(bytes.data(), bytes.size()); }

// ---- Port merge ------------------------------------------------------------------------------------------

struct MergeCase {
  const char* name;
  uint8_t byte4, byte5;
  uint8_t swap;
  uint8_t local1, local2;  // the local joystick bytes (active low)
  uint8_t portB, portA;    // what CIA 1 reads (port B: joystick port 1, port A: joystick port 2)
};
const MergeCase kMergeCases[] = {
    {"nothing pressed", 0x00, 0x00, 0, 0xFF, 0xFF, 0xFF, 0xFF},
    {"byte 4 bit 0 pulls port 1 up-line low", 0x01, 0x00, 0, 0xFF, 0xFF, 0xFE, 0xFF},
    {"swapped: byte 4 goes to port 2", 0x01, 0x00, 1, 0xFF, 0xFF, 0xFF, 0xFE},
    {"byte 5 fire on port 2", 0x00, 0x10, 0, 0xFF, 0xFF, 0xFF, 0xEF},
    {"swapped: byte 5 goes to port 1", 0x00, 0x10, 1, 0xFF, 0xFF, 0xEF, 0xFF},
    {"merged with the local stick", 0x02, 0x04, 0, 0xFE, 0xF7, 0xFC, 0xF3},
    {"high bits too", 0x80, 0x40, 0, 0xFF, 0xFF, 0x7F, 0xBF},
};

TEST(NetworkJoystickMerge, NetworkBitsPullTheirPortsLinesLow) {
  CiaRecord cia{};
  cia.state.ddra = 0;  // both ports read their pins: no keyboard row is selected
  cia.state.ddrb = 0;
  keyMatrixReleaseAll();
  const uint8_t swapBefore = gJoystickSwap;
  for (const MergeCase& c : kMergeCases) {
    gNetworkJoystickState.store(stateOf({1, 2, 3, 4, c.byte4, c.byte5}));
    gJoystickSwap = c.swap;
    gJoystickPorts[kJoystickPort1] = c.local1;
    gJoystickPorts[kJoystickPort2] = c.local2;
    EXPECT_EQ(cia1ReadPortB(&cia), c.portB) << c.name;
    EXPECT_EQ(cia1ReadPortA(&cia), c.portA) << c.name;
  }
  gNetworkJoystickState.store(0);
  gJoystickSwap = swapBefore;
  gJoystickPorts[kJoystickPort1] = gJoystickPorts[kJoystickPort2] = 0xFF;
}

// ---- Name and datagram --------------------------------------------------------------------------------------

struct NameCase {
  std::vector<uint8_t> datagram;
  const char* name;
};
const NameCase kNameCases[] = {
    {{}, "Disconnected."},
    {{0, 0, 3, 4, 0x1F, 0x1F}, "Disconnected."},
    {{1, 2, 3, 4, 0, 0}, "CBM_Joystick_0102 [0304]"},
    {{0, 1, 0, 0, 0, 0}, "CBM_Joystick_0001 [0000]"},
    {{0xAB, 0xCD, 0xEF, 0x10, 0, 0, 0x99}, "CBM_Joystick_ABCD [EF10]"},  // the seventh byte ignored
    {{1, 2, 3, 4, 5}, "Disconnected."},                                   // five bytes: nothing
};

TEST(NetworkJoystickName, IdAndInformationBytesInHex) {
  for (const NameCase& c : kNameCases) {
    gNetworkJoystickState.store(stateOf(c.datagram));
    EXPECT_EQ(networkJoystickName(), c.name) << c.name;
  }
  gNetworkJoystickState.store(0);
}

TEST(NetworkJoystickDatagram, FirstSixBytesOrNothing) {
  EXPECT_EQ(stateOf({1, 2, 3, 4, 5, 6}), 0x060504030201ull);
  EXPECT_EQ(stateOf({1, 2, 3, 4, 5, 6, 7, 8}), 0x060504030201ull);
  EXPECT_EQ(stateOf({1, 2, 3, 4, 5}), 0u);
  EXPECT_EQ(stateOf({}), 0u);
}

// ---- The listener on the loopback interface -------------------------------------------------------------------

// A network namespace of the test's own with its loopback interface up (false where the system refuses:
// the test then shares the host's loopback).
bool ownLoopback() {
  if (unshare(CLONE_NEWNET) != 0) return false;
  const int fd = socket(AF_INET, SOCK_DGRAM, 0);
  if (fd < 0) return false;
  ifreq request{};
  strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
  bool up = ioctl(fd, SIOCGIFFLAGS, &request) == 0;
  request.ifr_flags |= IFF_UP;
  up = up && ioctl(fd, SIOCSIFFLAGS, &request) == 0;
  close(fd);
  return up;
}

void sendDatagram(const std::vector<uint8_t>& bytes) {
  const int fd = socket(AF_INET, SOCK_DGRAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(kNetworkJoystickPort);
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof(to)),
            static_cast<ssize_t>(bytes.size()));
  close(fd);
}

// Waits up to `ms` for the state word to become `expected`; the milliseconds it took, or -1.
int waitForState(uint64_t expected, int ms) {
  const auto start = std::chrono::steady_clock::now();
  for (;;) {
    const int elapsed = static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
    if (gNetworkJoystickState.load() == expected) return elapsed;
    if (elapsed > ms) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

TEST(NetworkJoystickListener, DatagramsSetAndClearTheStateAndTheStopReturns) {
  if (!ownLoopback()) std::printf("no network namespace of our own: using the host's loopback\n");
  gNetworkJoystickState.store(0);
  ASSERT_TRUE(startNetworkJoystick());
  const uint64_t pressed = stateOf({1, 2, 3, 4, 0x01, 0x10});
  // The listener binds a moment after it starts: send until it has taken one.
  int took = -1;
  for (int i = 0; i < 50 && took < 0; ++i) {
    sendDatagram({1, 2, 3, 4, 0x01, 0x10});
    took = waitForState(pressed, 100);
  }
  ASSERT_GE(took, 0) << "no datagram taken";
  sendDatagram({1, 2, 3, 4, 0x01});  // five bytes clear it
  EXPECT_GE(waitForState(0, 1000), 0);
  sendDatagram({9, 8, 7, 6, 0x02, 0x00, 0xEE, 0xEE});
  EXPECT_GE(waitForState(stateOf({9, 8, 7, 6, 0x02, 0x00}), 1000), 0);
  EXPECT_EQ(networkJoystickName(), "CBM_Joystick_0908 [0706]");
  // Silence: released within the time-out (and not long before it).
  const int released = waitForState(0, 5000);
  EXPECT_GE(released, 2500);
  EXPECT_LE(released, 4000);
  const auto stopStart = std::chrono::steady_clock::now();
  stopNetworkJoystick();
  EXPECT_LT(std::chrono::steady_clock::now() - stopStart, std::chrono::seconds(5));
  EXPECT_EQ(gRemoteInputThread.finished.load(), 1);
}

TEST(NetworkJoystickListener, APortTakenElsewhereEndsTheThreadInsteadOfSpinning) {
  if (!ownLoopback()) std::printf("no network namespace of our own: using the host's loopback\n");
  // Bound without SO_REUSEADDR: the listener's bind fails.
  const int holder = socket(AF_INET, SOCK_DGRAM, 0);
  ASSERT_GE(holder, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(kNetworkJoystickPort);
  address.sin_addr.s_addr = htonl(INADDR_ANY);
  if (bind(holder, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
    close(holder);
    GTEST_SKIP() << "port 6666 is in use on this host";
  }
  consoleClear(&gConsoleLines);
  gNetworkJoystickState.store(stateOf({1, 2, 3, 4, 5, 6}));
  ASSERT_TRUE(startNetworkJoystick());
  const auto start = std::chrono::steady_clock::now();
  while (gRemoteInputThread.finished.load() == 0 && std::chrono::steady_clock::now() - start < std::chrono::seconds(2))
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(gRemoteInputThread.finished.load(), 1) << "the listener keeps running without a socket";
  EXPECT_EQ(gNetworkJoystickState.load(), 0u);
  stopNetworkJoystick();
  close(holder);
  std::string log;
  for (int i = 0; i < logBufferCountLines(&gConsoleLines); ++i) log += logBufferGetLine(&gConsoleLines, i) + "\n";
  EXPECT_NE(log.find("[NETJOY] Cannot open UDP port 6666"), std::string::npos) << log;
}

}  // namespace

/*
 * Receives joystick state over UDP on a background thread and publishes it as one atomic word. A
 * small IPv4 UDP socket helper (init, open, receive with a timeout, close) carries the datagrams.
 * networkJoystickThread opens it on the fixed port and, while its thread record runs, packs the
 * first six bytes of each datagram into gNetworkJoystickState. It clears the word on a timeout or
 * a short datagram. startNetworkJoystick and stopNetworkJoystick drive that thread record, and
 * networkJoystickName formats the current word for display.
 */
#include "app/network/network_joystick.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "foundation/console_lines.h"
#include "machine/input/input_events.h"

ThreadRecord gRemoteInputThread;

// The buffer is sized here so that receiving never has to allocate; fd -1 marks that no socket
// exists yet.
void udpSocketInit(UdpSocket* socket) {
  socket->fd = -1;
  socket->port = 0;
  socket->lastLength = 0;
  socket->buffer.assign(kUdpBufferSize, 0);
}

bool udpSocketOpen(UdpSocket* udp, uint16_t port, const char* group, bool multicastLoop) {
  // Reopening closes the previous descriptor first, so a second open does not leave the old one
  // behind.
  if (udp->fd >= 0) {
    close(udp->fd);
    udp->fd = -1;
  }
  // udpSocketClose releases the buffer, so an open after a close must size it again; otherwise
  // udpSocketReceive would refuse every read at its size check.
  if (udp->buffer.size() != kUdpBufferSize) udp->buffer.assign(kUdpBufferSize, 0);
  const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  udp->fd = fd;
  udp->port = port;
  // Port 0 leaves the socket unbound and still counts as success.
  if (port == 0) return true;
  const int on = 1;
  // The option results are not checked: a refused reuse or buffer-size option does not fail the
  // open.
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
  const int receiveBuffer = 65536;
  setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof(receiveBuffer));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_ANY);
  if (bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
    close(fd);
    udp->fd = -1;
    return false;
  }
  // A group that does not parse or cannot be joined is passed over; the bound socket is still
  // reported as open.
  if (group) {
    ip_mreq membership{};
    if (inet_pton(AF_INET, group, &membership.imr_multiaddr) == 1) {
      membership.imr_interface.s_addr = htonl(INADDR_ANY);
      if (setsockopt(fd, IPPROTO_IP, IP_ADD_MEMBERSHIP, &membership, sizeof(membership)) == 0) {
        const unsigned char loop = multicastLoop ? 1 : 0;
        setsockopt(fd, IPPROTO_IP, IP_MULTICAST_LOOP, &loop, sizeof(loop));
      }
    }
  }
  return true;
}

bool udpSocketReceive(UdpSocket* udp, uint32_t* sender, uint32_t timeoutMs) {
  udp->lastLength = 0;
  // The buffer must hold a largest datagram before recvfrom may write into it; a closed socket,
  // whose buffer is released, fails here.
  if (udp->fd < 0 || udp->buffer.size() < kUdpMaxDatagram) return false;
  fd_set readable;
  FD_ZERO(&readable);
  FD_SET(udp->fd, &readable);
  timeval timeout;
  // The milliseconds split into seconds and microseconds, e.g. 3000 ms gives 3 s and 0 µs, 1500 ms
  // gives 1 s and 500000 µs.
  timeout.tv_sec = static_cast<time_t>(timeoutMs / 1000);
  timeout.tv_usec = static_cast<suseconds_t>((timeoutMs % 1000) * 1000);
  // Both a timeout (0) and a select error (-1) are reported as no datagram.
  if (select(udp->fd + 1, &readable, nullptr, nullptr, &timeout) <= 0) return false;
  sockaddr_in from{};
  socklen_t fromLength = sizeof(from);
  const ssize_t n = recvfrom(udp->fd, udp->buffer.data(), kUdpMaxDatagram, 0, reinterpret_cast<sockaddr*>(&from),
                             &fromLength);
  // An empty datagram counts as none, just as a read error does.
  if (n <= 0) return false;
  udp->lastLength = static_cast<size_t>(n);
  if (sender) *sender = ntohl(from.sin_addr.s_addr);
  return true;
}

void udpSocketClose(UdpSocket* udp) {
  if (udp->fd >= 0) {
    shutdown(udp->fd, SHUT_RDWR);
    close(udp->fd);
  }
  udp->fd = -1;
  udp->lastLength = 0;
  udp->buffer.clear();
  udp->buffer.shrink_to_fit();
}

uint64_t networkJoystickStateFromDatagram(const uint8_t* bytes, size_t length) {
  // Byte i fills bits 8i to 8i+7: bytes 01 02 03 04 05 06 give 0x060504030201.
  if (length < 6) return 0;
  uint64_t state = 0;
  for (int i = 0; i < 6; ++i) state |= static_cast<uint64_t>(bytes[i]) << (8 * i);
  return state;
}

void networkJoystickThread(void* argument) {
  (void)argument;
  UdpSocket udp;
  udpSocketInit(&udp);
  if (!udpSocketOpen(&udp, kNetworkJoystickPort, nullptr, true)) {
    // Every wait on a socket that is not there would fail at once: end instead of spinning.
    consoleEcho(&gConsoleLines, "[NETJOY] Cannot open UDP port %u: %s\n", kNetworkJoystickPort, strerror(errno));
    gNetworkJoystickState.store(0, std::memory_order_relaxed);
    udpSocketClose(&udp);
    return;
  }
  while (threadRecordRunning(&gRemoteInputThread)) {
    const bool received = udpSocketReceive(&udp, nullptr, kNetworkJoystickTimeoutMs);
    // A timeout or a datagram shorter than six bytes stores 0, so a sender that goes quiet clears
    // the ports after kNetworkJoystickTimeoutMs.
    const uint64_t state = received ? networkJoystickStateFromDatagram(udp.buffer.data(), udp.lastLength) : 0;
    gNetworkJoystickState.store(state, std::memory_order_relaxed);
  }
  udpSocketClose(&udp);
}

bool startNetworkJoystick() {
  setThreadRecordFunction(&gRemoteInputThread, networkJoystickThread, nullptr);
  return startThreadRecord(&gRemoteInputThread, false);
}

void stopNetworkJoystick() { stopThreadRecord(&gRemoteInputThread); }

std::string networkJoystickName() {
  const uint64_t state = gNetworkJoystickState.load(std::memory_order_relaxed);
  const auto byte = [state](int i) { return static_cast<unsigned>((state >> (8 * i)) & 0xFF); };
  // Only the two id bytes decide whether a device counts as connected; the port bits are ignored
  // here.
  if (byte(0) == 0 && byte(1) == 0) return "Disconnected.";
  char text[48];
  // Bytes 0 and 1 form the id and bytes 2 and 3 the bracketed part, e.g. a word ending 0x04030201
  // gives "CBM_Joystick_0102 [0304]", well inside the 48-byte buffer.
  snprintf(text, sizeof(text), "%s%02X%02X [%02X%02X]", "CBM_Joystick_", byte(0), byte(1), byte(2), byte(3));
  return text;
}

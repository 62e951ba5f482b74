// The network joystick listener: a thread that receives UDP datagrams on port 6666 and publishes the
// joystick state in them (gNetworkJoystickState, machine/input/input_events.h), which CIA 1 merges into
// the joystick ports. The program never starts it: it is here with its datagram and port merge, so that
// the ports see no network input unless a listener runs.
//
// Datagram: at least 6 bytes, bytes 0-5 in the order of the state word (device id 2 bytes, device
// information 2 bytes, port-1 bits, port-2 bits, active high); further bytes are ignored. A shorter
// datagram, and 3 s without any, clear the state.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/thread_record.h"

constexpr uint16_t kNetworkJoystickPort = 6666;
constexpr uint32_t kNetworkJoystickTimeoutMs = 3000;
constexpr size_t kUdpBufferSize = 65508;
constexpr size_t kUdpMaxDatagram = 65507;

// A non-blocking IPv4 UDP socket with its receive buffer.
struct UdpSocket {
  int fd = -1;                  // -1 when none
  uint16_t port = 0;            // the bound port
  size_t lastLength = 0;        // bytes of the last datagram
  std::vector<uint8_t> buffer;  // kUdpBufferSize bytes while the socket exists
};

// Allocates the buffer; no socket yet.
void udpSocketInit(UdpSocket* socket);
// Closes an open socket, then opens a non-blocking one; port 0 stays unbound (true). Otherwise
// SO_REUSEADDR, a 64 KiB receive buffer and a bind to the port on every local address; with a multicast
// group address (dotted text, or null for none) the group is joined and its loop flag set. False when
// the socket cannot be created or bound (then closed).
bool udpSocketOpen(UdpSocket* socket, uint16_t port, const char* group, bool multicastLoop);
// Waits up to timeoutMs for a datagram and reads it (at most kUdpMaxDatagram bytes) into the buffer;
// *sender gets its IPv4 address (host order) when given. True when a datagram of at least one byte came;
// otherwise lastLength 0 and false.
bool udpSocketReceive(UdpSocket* socket, uint32_t* sender, uint32_t timeoutMs);
// Shuts both directions down, closes the socket and releases the buffer.
void udpSocketClose(UdpSocket* socket);

// The listener's thread record.
extern ThreadRecord gRemoteInputThread;
// Stops a running listener, then starts networkJoystickThread on the record. False when it cannot start.
bool startNetworkJoystick();
// Stops the listener and waits until it has ended.
void stopNetworkJoystick();
// The listener's body: opens port 6666 and, while the record runs, takes datagrams into the state word.
// A port it cannot open is logged once and ends the thread (with the state cleared).
void networkJoystickThread(void* argument);
// The state word from one received datagram: its first six bytes, or 0 for one shorter than six bytes.
uint64_t networkJoystickStateFromDatagram(const uint8_t* bytes, size_t length);
// "Disconnected." while both id bytes are 0, else "CBM_Joystick_" with the id bytes and, in brackets, the
// information bytes, in hex ("CBM_Joystick_0102 [0304]").
std::string networkJoystickName();

// A C64-side serial bus master for tests: it drives ATN, CLK and DATA cycle by cycle with the timing of the
// KERNAL's serial routines and clocks drive 8's protocol machine once per cycle, as the emulation loop does.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "media/iec/iec_bus.h"

class IecTestBus {
 public:
  explicit IecTestBus(DriveRecord* device) : device_(device) {}

  uint64_t cycles() const { return cycles_; }
  bool failed() const { return failed_; }
  const std::string& failure() const { return failure_; }

  // The line byte the C64 sees: its own outputs plus the lines as the devices leave them.
  uint8_t lineByte() const {
    uint8_t b = pins_;
    if (!(pins_ & kIecClkOut) && gIecLines[0] == 255) b |= kIecClkIn;
    if (!(pins_ & kIecDataOut) && gIecLines[1] == 255) b |= kIecDataIn;
    return b;
  }
  bool clkHigh() const { return lineByte() & kIecClkIn; }
  bool dataHigh() const { return lineByte() & kIecDataIn; }

  void tick(uint32_t n = 1) {
    for (uint32_t i = 0; i < n; i++) {
      iecClockDeviceInline(device_, lineByte(), &gIecLines[0], &gIecLines[1], 1);
      cycles_++;
    }
  }
  bool waitFor(const std::function<bool()>& condition, uint32_t limit, const char* what) {
    for (uint32_t i = 0; i < limit; i++) {
      if (condition()) return true;
      tick();
    }
    fail(what);
    return false;
  }

  void setAtn(bool on) { setPin(kIecAtnOut, on); }
  void pullClk(bool on) { setPin(kIecClkOut, on); }
  void pullData(bool on) { setPin(kIecDataOut, on); }

  // Sends one byte as talker (the KERNAL's ISOUR): ready-to-send, optional EOI, 8 bits LSB first, then the
  // listener's frame acknowledge. False when a handshake timed out.
  bool sendByte(uint8_t byte, bool eoi) {
    tick(120);       // the KERNAL's way from one byte's acknowledge to the next byte
    pullClk(false);  // ready to send
    if (!waitFor([&] { return dataHigh(); }, 100000, "listener ready")) return false;
    if (eoi) {
      if (!waitFor([&] { return !dataHigh(); }, 1000, "EOI acknowledge")) return false;
      if (!waitFor([&] { return dataHigh(); }, 1000, "EOI acknowledge end")) return false;
    }
    pullClk(true);
    tick(40);
    for (int bit = 0; bit < 8; bit++) {
      pullData(!((byte >> bit) & 1));
      tick(20);
      pullClk(false);  // data valid
      tick(26);
      pullClk(true);
      pullData(false);
      tick(10);
    }
    return waitFor([&] { return !dataHigh(); }, 1000, "frame acknowledge");
  }

  // A command byte under ATN.
  bool sendCommand(uint8_t byte) {
    setAtn(true);
    pullClk(true);
    pullData(false);
    tick(1000);  // every byte under ATN starts after 1 ms with CLK held
    if (dataHigh()) {
      fail("device not present");
      return false;
    }
    return sendByte(byte, false);
  }

  void releaseAtn() {
    tick(20);
    setAtn(false);
    tick(20);
  }

  // LISTEN, OPEN/DATA secondary address, the bytes (EOI on the last unless told otherwise), UNLISTEN.
  bool listenAndSend(uint8_t device, uint8_t secondary, const std::vector<uint8_t>& bytes, bool eoiOnLast = true) {
    if (!sendCommand(uint8_t(0x20 + device)) || !sendCommand(secondary)) return false;
    releaseAtn();
    for (size_t i = 0; i < bytes.size(); i++) {
      if (!sendByte(bytes[i], eoiOnLast && i + 1 == bytes.size())) return false;
    }
    return unlisten();
  }

  bool unlisten() {
    if (!sendCommand(0x3F)) return false;
    releaseAtn();
    pullClk(false);
    pullData(false);
    tick(200);
    return true;
  }

  // TALK and a data channel, the turnaround, then bytes until EOI (or until the talker stops, which the
  // KERNAL reports as a read time-out). Returns the bytes received.
  std::vector<uint8_t> talkAndReceive(uint8_t device, uint8_t secondary, bool* timedOut, size_t limit = 1 << 20) {
    std::vector<uint8_t> bytes;
    *timedOut = false;
    if (!sendCommand(uint8_t(0x40 + device)) || !sendCommand(secondary)) {
      *timedOut = true;
      return bytes;
    }
    // Turnaround: the C64 becomes the listener.
    pullData(true);
    pullClk(false);
    tick(10);
    setAtn(false);
    if (!waitFor([&] { return !clkHigh(); }, 2000, "talker turnaround")) {
      *timedOut = true;
      return bytes;
    }
    while (bytes.size() < limit) {
      uint8_t byte;
      bool eoi;
      if (!receiveByte(&byte, &eoi)) {
        *timedOut = true;
        break;
      }
      bytes.push_back(byte);
      if (eoi) break;
    }
    untalk();
    return bytes;
  }

  void untalk() {
    tick(60);
    sendCommand(0x5F);
    releaseAtn();
    pullClk(false);
    pullData(false);
    tick(200);
  }

 private:
  bool receiveByte(uint8_t* byte, bool* eoi) {
    *eoi = false;
    // The talker releases CLK when it has a byte; the KERNAL waits for it without a limit, we take 64 ms.
    for (uint32_t i = 0; !clkHigh(); i++) {
      if (i > 64000) return false;
      tick();
    }
    pullData(false);  // ready for data
    uint32_t waited = 0;
    while (clkHigh()) {
      tick();
      if (++waited == 250) {
        if (*eoi) return false;  // a second time-out: the talker is gone
        *eoi = true;
        pullData(true);
        tick(60);
        pullData(false);
        waited = 0;
      }
    }
    uint8_t value = 0;
    for (int bit = 0; bit < 8; bit++) {
      if (!waitFor([&] { return clkHigh(); }, 1000, "bit clock high")) return false;
      value = uint8_t(value >> 1 | (dataHigh() ? 0x80 : 0));
      if (!waitFor([&] { return !clkHigh(); }, 1000, "bit clock low")) return false;
    }
    tick(10);
    pullData(true);  // frame acknowledge
    if (*eoi) {
      // After the last byte the KERNAL lets go of the lines following a short delay.
      tick(90);
      pullData(false);
    }
    *byte = value;
    return true;
  }

  void setPin(uint8_t bit, bool on) { pins_ = on ? uint8_t(pins_ | bit) : uint8_t(pins_ & ~bit); }
  void fail(const char* what) {
    if (!failed_) failure_ = what;
    failed_ = true;
  }

  DriveRecord* device_;
  uint8_t pins_ = 0;
  uint64_t cycles_ = 0;
  bool failed_ = false;
  std::string failure_;
};

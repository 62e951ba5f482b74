// How the two CIAs are wired on the C64 board: keyboard and joysticks on CIA1, VIC-II bank and serial bus
// on CIA2, and their interrupt outputs to the processor's IRQ and NMI inputs.
#include "machine/cia/cia6526.h"
#include "machine/input/input_events.h"
#include "machine/memory/memory_map.h"
#include "machine/vic/vic_ii.h"
#include "media/iec/iec_bus.h"

// Port A drives the keyboard columns and reads the rows back; joystick port 2 shares its lines. Port B lines
// that are driven low select rows. A pressed joystick-1 bit on port B takes that line out of the selection
// even when port B drives it low: the stick shorts the line, not the matrix.
namespace {

// A joystick port as the CIA sees it: the local joystick byte (active low) with the network joystick's
// pressed bits pulling their lines low too.
inline uint8_t joystickLines(int port) {
  const uint64_t network = gNetworkJoystickState.load(std::memory_order_relaxed);
  return static_cast<uint8_t>(gJoystickPorts[port] & ~networkJoystickPortBits(network, port, gJoystickSwap != 0));
}

}  // namespace

uint8_t cia1ReadPortA(CiaRecord* cia) {
  const uint8_t joystick1 = joystickLines(kJoystickPort1);
  const uint8_t joystick2 = joystickLines(kJoystickPort2);
  const uint8_t selected = static_cast<uint8_t>(~cia->state.prb & cia->state.ddrb & joystick1);
  const uint8_t rows = keyMatrixRowsAnd(selected);
  return static_cast<uint8_t>(joystick2 & ((cia->state.pra & cia->state.ddra) | ~cia->state.ddra) & rows);
}

uint8_t cia1ReadPortB(CiaRecord* cia) {
  const uint8_t joystick1 = joystickLines(kJoystickPort1);
  const uint8_t joystick2 = joystickLines(kJoystickPort2);
  const uint8_t selected = static_cast<uint8_t>(~cia->state.pra & cia->state.ddra & joystick2);
  const uint8_t columns = keyMatrixColumnsAnd(selected);
  const uint8_t pins =
      static_cast<uint8_t>(joystick1 & ((columns & ~cia->state.ddrb) | (cia->state.prb & cia->state.ddrb)));
  vicLightPenInput((pins >> 4) & 1);  // PB4 is also the light-pen input
  return pins;
}

// Bits 0-1 select the VIC-II bank (inverted), bits 3-5 drive ATN, CLK and DATA through inverters, bits 6-7
// read CLK and DATA back: high only when neither the C64 nor any device pulls the line. The same byte is the
// C64's side of the bus for the devices (the loop refreshes it every cycle while devices drive lines).
uint8_t cia2ReadPortA(CiaRecord* cia) {
  const uint8_t out = static_cast<uint8_t>((cia->state.pra & cia->state.ddra) | ~cia->state.ddra);
  uint8_t pins = out & 0x3F;
  if (!(out & 0x10) && gIecLines[0] == 0xFF) pins |= 0x40;
  if (!(out & 0x20) && gIecLines[1] == 0xFF) pins |= 0x80;
  vicUpdateBank(pins);
  gIecBus.lineByte = pins;  // the C64's side of the serial bus
  return pins;
}

uint8_t cia2ReadPortB(CiaRecord* cia) {
  return static_cast<uint8_t>((cia->state.prb & cia->state.ddrb) | ~cia->state.ddrb);  // user port: nothing connected
}

void ciaInstallBoardCallbacks() {
  gCia1.id = 1;
  gCia1.readPortA = cia1ReadPortA;
  gCia1.readPortB = cia1ReadPortB;
  gCia1.interruptCallback = cpuUpdateIrqInput;
  gCia2.id = 2;
  gCia2.readPortA = cia2ReadPortA;
  gCia2.readPortB = cia2ReadPortB;
  gCia2.interruptCallback = cpuUpdateNmiInput;
}

void ciaPowerUp() {
  ciaInstallBoardCallbacks();
  ciaReset(&gCia1);
  ciaReset(&gCia2);
}

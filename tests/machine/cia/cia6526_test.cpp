// The 6526 on its own: a record without board wiring, clocked cycle by cycle. In every cycle the processor's
// access (if any) comes first and the chip's clock second, as in the emulation loop.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "machine/cia/cia6526.h"

namespace {

int gInterruptCalls = 0;
void countInterrupt() { ++gInterruptCalls; }

struct Cia {
  CiaRecord r{};
  Cia() {
    r.id = 1;
    r.interruptCallback = countInterrupt;
    ciaReset(&r);
    gInterruptCalls = 0;
  }
  void write(int reg, uint8_t value) { ciaRegisterAccess(&r, 0, static_cast<uint16_t>(0xDC00 + reg), &value); }
  uint8_t read(int reg) {
    uint8_t value = 0;
    ciaRegisterAccess(&r, 1, static_cast<uint16_t>(0xDC00 + reg), &value);
    return value;
  }
  void clock(int cycles = 1, uint8_t flag = 0) {
    for (int i = 0; i < cycles; ++i) ciaClock(&r, flag);
    ciaCatchUp(&r);  // the tests read the counters from the record
  }
  // Latch written while the timer is stopped: the counter follows one cycle after the high byte.
  void loadTimerA(uint16_t value) {
    write(4, value & 0xFF);
    write(5, value >> 8);
    clock(2);
  }
  void loadTimerB(uint16_t value) {
    write(6, value & 0xFF);
    write(7, value >> 8);
    clock(2);
  }
};

// One cycle of a trace: what the chip shows after its clock.
struct TimerTraceRow {
  uint16_t counter;
  uint8_t icr;   // ICR flags (peeked)
  uint8_t line;  // interrupt output
};

TEST(Cia6526, TimerAStartFollowsThePipeline) {
  struct Case {
    const char* name;
    uint16_t latch;
    std::vector<TimerTraceRow> trace;  // from the cycle of the CRA write on
  };
  const Case cases[] = {
      // First decrement two cycles after the start; underflow at 0 reloads at once and raises the flag;
      // IR and the line follow one cycle later; the reload cycle does not count.
      {"latch 3", 3,
       {{3, 0x00, 1}, {3, 0x00, 1}, {2, 0x00, 1}, {1, 0x00, 1}, {3, 0x01, 1}, {3, 0x81, 0}, {2, 0x81, 0},
        {1, 0x81, 0}, {3, 0x81, 0}}},
      {"latch 1", 1, {{1, 0x00, 1}, {1, 0x00, 1}, {1, 0x01, 1}, {1, 0x81, 0}, {1, 0x81, 0}}},
      // Counter and latch 0: the count pipeline reaches its underflow stage one cycle after the start.
      {"latch 0", 0, {{0, 0x00, 1}, {0, 0x01, 1}, {0, 0x81, 0}, {0, 0x81, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Cia cia;
    cia.write(13, 0x81);  // enable the timer A interrupt
    cia.loadTimerA(c.latch);
    ASSERT_EQ(cia.r.state.timerA, c.latch);
    cia.write(14, 0x01);
    for (size_t t = 0; t < c.trace.size(); ++t) {
      cia.clock();
      SCOPED_TRACE(t);
      EXPECT_EQ(cia.r.state.timerA, c.trace[t].counter);
      EXPECT_EQ(ciaPeekRegister(&cia.r, 13), c.trace[t].icr);
      EXPECT_EQ(cia.r.state.interruptLine, c.trace[t].line);
    }
  }
}

TEST(Cia6526, ContinuousTimerUnderflowsEveryLatchPlusOneCycles) {
  for (uint16_t latch : {1, 2, 7, 100}) {
    Cia cia;
    cia.loadTimerA(latch);
    cia.write(14, 0x01);
    std::vector<int> underflows;
    for (int t = 0; t < 5 * (latch + 1) + 4; ++t) {
      cia.clock();
      if (cia.r.state.icrFlags & kCiaIcrTimerA) {
        underflows.push_back(t);
        cia.r.state.icrFlags = 0;
      }
    }
    ASSERT_GE(underflows.size(), 4u) << latch;
    for (size_t i = 1; i < underflows.size(); ++i) EXPECT_EQ(underflows[i] - underflows[i - 1], latch + 1) << latch;
  }
}

TEST(Cia6526, LatchWritesAndForceLoad) {
  // Latch high byte of a stopped timer: the counter takes the latch one cycle later.
  {
    Cia cia;
    cia.write(4, 0x34);
    cia.clock();
    EXPECT_EQ(cia.r.state.timerA, 0xFFFF);
    cia.write(5, 0x12);
    cia.clock();
    EXPECT_EQ(cia.r.state.timerA, 0xFFFF);
    cia.clock();
    EXPECT_EQ(cia.r.state.timerA, 0x1234);
  }
  // Latch high byte of a running timer: only the latch changes.
  {
    Cia cia;
    cia.loadTimerA(1000);
    cia.write(14, 0x01);
    cia.clock(10);
    const uint16_t counter = cia.r.state.timerA;
    cia.write(5, 0x20);
    cia.clock(2);
    EXPECT_EQ(cia.r.state.timerA, counter - 2);
    EXPECT_EQ(cia.r.state.latchA, 0x20E8);
  }
  // Force load while running: reloaded one cycle later, and that cycle does not count.
  {
    Cia cia;
    cia.loadTimerA(1000);
    cia.write(14, 0x01);
    cia.clock(20);
    const uint16_t before = cia.r.state.timerA;
    cia.write(14, 0x11);
    cia.clock();
    EXPECT_EQ(cia.r.state.timerA, before - 1);
    cia.clock();
    EXPECT_EQ(cia.r.state.timerA, 1000);
    cia.clock();
    EXPECT_EQ(cia.r.state.timerA, 1000);
    cia.clock();
    EXPECT_EQ(cia.r.state.timerA, 999);
  }
  // Timer B: the same latch rule.
  {
    Cia cia;
    cia.write(6, 0x02);
    cia.write(7, 0x01);
    cia.clock();
    EXPECT_EQ(cia.r.state.timerB, 0xFFFF);
    cia.clock();
    EXPECT_EQ(cia.r.state.timerB, 0x0102);
  }
}

TEST(Cia6526, OneShotStopsAndClearsStart) {
  Cia cia;
  cia.loadTimerA(5);
  cia.write(14, 0x09);  // start, one-shot
  int underflows = 0;
  for (int t = 0; t < 40; ++t) {
    cia.clock();
    if (cia.r.state.icrFlags & kCiaIcrTimerA) {
      ++underflows;
      cia.r.state.icrFlags = 0;
      EXPECT_EQ(cia.read(14) & 0x01, 0);
    }
  }
  EXPECT_EQ(underflows, 1);
  EXPECT_EQ(cia.r.state.timerA, 5);  // reloaded and stopped
}

TEST(Cia6526, TimerBCountsTimerAUnderflows) {
  Cia cia;
  cia.loadTimerB(2);
  cia.loadTimerA(9);
  cia.write(15, 0x41);  // timer B: start, count timer A underflows
  cia.write(14, 0x01);
  int aUnderflows = 0;
  int bUnderflowAtA = -1;
  for (int t = 0; t < 200 && bUnderflowAtA < 0; ++t) {
    cia.clock();
    if (cia.r.state.icrFlags & kCiaIcrTimerA) {
      ++aUnderflows;
      cia.r.state.icrFlags &= ~kCiaIcrTimerA;
    }
    if (cia.r.state.icrFlags & kCiaIcrTimerB) bUnderflowAtA = aUnderflows;
  }
  // B counts 2, 1, 0: it underflows after the third A underflow has reached it.
  EXPECT_EQ(bUnderflowAtA, 3);
}

TEST(Cia6526, IcrReadInTheCycleOfATimerBUnderflow) {
  // Find the cycle in which timer B underflows, counted from its start.
  auto startTimerB = [](Cia& cia) {
    cia.write(13, 0x82);  // enable the timer B interrupt
    cia.loadTimerB(4);
    cia.write(15, 0x01);
  };
  int underflowCycle = -1;
  {
    Cia cia;
    startTimerB(cia);
    for (int t = 0; t < 20 && underflowCycle < 0; ++t) {
      cia.clock();
      if (cia.r.state.icrFlags & kCiaIcrTimerB) underflowCycle = t;
    }
    ASSERT_GE(underflowCycle, 0);
  }
  Cia cia;
  startTimerB(cia);
  cia.clock(underflowCycle);
  // The read comes before the chip's clock in that cycle: it does not see TB.
  EXPECT_EQ(cia.read(13), 0x00);
  cia.clock();
  EXPECT_EQ(cia.r.state.icrFlags & kCiaIcrTimerB, kCiaIcrTimerB);  // TB set in that cycle ...
  EXPECT_EQ(cia.r.state.interruptLine, 1);
  cia.clock();
  EXPECT_EQ(cia.r.state.icrFlags, kCiaIcrIr);  // ... cleared again in the next, while IR is set
  EXPECT_EQ(cia.r.state.interruptLine, 0);     // and the line asserted
  EXPECT_EQ(cia.read(13), 0x80);
  EXPECT_EQ(cia.r.state.interruptLine, 1);

  // Timer A has no such rule: a read in its underflow cycle leaves TA set for the next read.
  Cia a;
  a.loadTimerA(4);
  a.write(14, 0x01);
  int aCycle = -1;
  {
    Cia probe;
    probe.loadTimerA(4);
    probe.write(14, 0x01);
    for (int t = 0; t < 20 && aCycle < 0; ++t) {
      probe.clock();
      if (probe.r.state.icrFlags & kCiaIcrTimerA) aCycle = t;
    }
  }
  a.clock(aCycle);
  EXPECT_EQ(a.read(13), 0x00);
  a.clock(2);
  EXPECT_EQ(a.read(13), 0x01);
}

TEST(Cia6526, IcrMaskAndRead) {
  // Setting a mask bit whose flag is already pending asserts the line one cycle later.
  Cia cia;
  cia.loadTimerA(2);
  cia.write(14, 0x09);
  cia.clock(10);
  ASSERT_EQ(cia.r.state.icrFlags, kCiaIcrTimerA);
  ASSERT_EQ(cia.r.state.interruptLine, 1);
  cia.write(13, 0x81);
  EXPECT_EQ(cia.r.state.interruptLine, 1);
  cia.clock();
  EXPECT_EQ(cia.r.state.interruptLine, 1);
  cia.clock();
  EXPECT_EQ(cia.r.state.interruptLine, 0);
  EXPECT_EQ(cia.r.state.icrFlags, kCiaIcrIr | kCiaIcrTimerA);
  EXPECT_GT(gInterruptCalls, 0);
  // Reading returns the flags, releases the line at once and clears everything.
  EXPECT_EQ(cia.read(13), 0x81);
  EXPECT_EQ(cia.r.state.interruptLine, 1);
  cia.clock(2);
  EXPECT_EQ(ciaPeekRegister(&cia.r, 13), 0x00);
  EXPECT_EQ(cia.r.state.interruptLine, 1);
  // Clearing the mask bit leaves the flag visible without interrupt.
  cia.write(13, 0x01);
  EXPECT_EQ(cia.r.state.icrMask, 0);
  // The FLAG input raises bit 4.
  cia.clock(1, 1);
  EXPECT_EQ(ciaPeekRegister(&cia.r, 13), kCiaIcrFlag);
}

TEST(Cia6526, AssertedLineSurvivesTheMaskClearUntilRead) {
  // A program that switches its interrupts off by writing $7F still has an interrupt that was already
  // asserted: only the ICR read releases the line (Lorenz trap17 runs into exactly that).
  Cia cia;
  cia.write(13, 0x81);
  cia.loadTimerA(2);
  cia.write(14, 0x09);
  cia.clock(10);
  ASSERT_EQ(cia.r.state.interruptLine, 0);
  cia.write(13, 0x7F);
  cia.clock(5);
  EXPECT_EQ(cia.r.state.interruptLine, 0);
  EXPECT_EQ(ciaPeekRegister(&cia.r, 13), 0x81);
  EXPECT_EQ(cia.read(13), 0x81);
  EXPECT_EQ(cia.r.state.interruptLine, 1);
}

TEST(Cia6526, ControlRegistersHideForceLoad) {
  struct Case {
    int reg;
    uint8_t written;
    uint8_t read;
  };
  const Case cases[] = {{14, 0x10, 0x00}, {14, 0x11, 0x01}, {14, 0xFE, 0xEE}, {15, 0x10, 0x00},
                        {15, 0x19, 0x09}, {15, 0xFF, 0xEF}};
  for (const Case& c : cases) {
    Cia cia;
    cia.write(c.reg, c.written);
    EXPECT_EQ(cia.read(c.reg), c.read) << c.reg << " " << int(c.written);
    EXPECT_EQ(ciaPeekRegister(&cia.r, static_cast<uint16_t>(c.reg)) & 0xEF, c.read);
  }
}

TEST(Cia6526, TimerOutputOnPb6) {
  // Pulse mode: PB6 high for the underflow cycle only.
  {
    Cia cia;
    cia.loadTimerA(3);
    cia.write(14, 0x03);
    std::vector<int> highs;
    for (int t = 0; t < 12; ++t) {
      cia.clock();
      if (cia.read(1) & 0x40) highs.push_back(t);
    }
    EXPECT_EQ(highs, (std::vector<int>{4, 8}));
  }
  // Toggle mode: PB6 goes high at the start and inverts at every underflow.
  {
    Cia cia;
    cia.loadTimerA(3);
    cia.write(14, 0x07);
    EXPECT_EQ(cia.read(1) & 0x40, 0x40);
    std::vector<int> levels;
    for (int t = 0; t < 12; ++t) {
      cia.clock();
      levels.push_back((cia.read(1) >> 6) & 1);
    }
    EXPECT_EQ(levels, (std::vector<int>{1, 1, 1, 1, 0, 0, 0, 0, 1, 1, 1, 1}));
  }
}

TEST(Cia6526, PortsWithoutWiring) {
  Cia cia;
  EXPECT_EQ(cia.read(0), 0xFF);
  cia.write(2, 0x0F);
  cia.write(0, 0x05);
  EXPECT_EQ(cia.read(0), 0xF5);
  EXPECT_EQ(cia.read(2), 0x0F);
  cia.write(3, 0xFF);
  cia.write(1, 0x81);
  EXPECT_EQ(cia.read(1), 0x81);
}

// ---- Time of day -------------------------------------------------------------------------------------------

TEST(Cia6526, TodCountingRules) {
  struct Case {
    uint8_t before[4];  // tenths, seconds, minutes, hours
    uint8_t after[4];
  };
  const Case cases[] = {
      {{0x09, 0x59, 0x59, 0x11}, {0x00, 0x00, 0x00, 0x92}},  // 11:59:59.9 AM -> 12:00:00.0 PM
      {{0x09, 0x59, 0x59, 0x92}, {0x00, 0x00, 0x00, 0x81}},  // 12:59:59.9 PM -> 1:00:00.0 PM
      {{0x09, 0x59, 0x59, 0x91}, {0x00, 0x00, 0x00, 0x12}},  // 11:59:59.9 PM -> 12:00:00.0 AM
      {{0x09, 0x59, 0x59, 0x09}, {0x00, 0x00, 0x00, 0x10}},  // 9 -> 10
      {{0x09, 0x59, 0x09, 0x01}, {0x00, 0x00, 0x10, 0x01}},  // minutes carry into the tens digit
      {{0x09, 0x09, 0x00, 0x01}, {0x00, 0x10, 0x00, 0x01}},  // seconds likewise
      {{0x05, 0x00, 0x00, 0x01}, {0x06, 0x00, 0x00, 0x01}},
      {{0x0A, 0x00, 0x00, 0x01}, {0x0B, 0x00, 0x00, 0x01}},  // tenths 10-15 run on without a carry
      {{0x0F, 0x00, 0x00, 0x01}, {0x00, 0x00, 0x00, 0x01}},
      // Out-of-range BCD: each digit counts on its own. A low digit 9 carries into the 3-bit high digit
      // only; exactly 59 carries on.
      {{0x09, 0x79, 0x00, 0x01}, {0x00, 0x00, 0x00, 0x01}},  // seconds $79 -> $00, no carry
      {{0x09, 0x69, 0x00, 0x01}, {0x00, 0x70, 0x00, 0x01}},
      {{0x09, 0x0F, 0x00, 0x01}, {0x00, 0x00, 0x00, 0x01}},  // other low digits wrap 15 -> 0 in place
      {{0x09, 0x5F, 0x00, 0x01}, {0x00, 0x50, 0x00, 0x01}},
      {{0x09, 0x7F, 0x00, 0x01}, {0x00, 0x70, 0x00, 0x01}},
      {{0x09, 0x5A, 0x00, 0x01}, {0x00, 0x5B, 0x00, 0x01}},
      {{0x09, 0x59, 0x79, 0x01}, {0x00, 0x00, 0x00, 0x01}},  // minutes alike, no carry into hours
      {{0x09, 0x59, 0x69, 0x01}, {0x00, 0x00, 0x70, 0x01}},
      {{0x09, 0x59, 0x5F, 0x01}, {0x00, 0x00, 0x50, 0x01}},
      {{0x09, 0x59, 0x7F, 0x01}, {0x00, 0x00, 0x70, 0x01}},
      {{0x09, 0x59, 0x59, 0x0F}, {0x00, 0x00, 0x00, 0x00}},  // hours: the low digit alone, bit 4 stays
      {{0x09, 0x59, 0x59, 0x8F}, {0x00, 0x00, 0x00, 0x80}},
      {{0x09, 0x59, 0x59, 0x19}, {0x00, 0x00, 0x00, 0x1A}},
      {{0x09, 0x59, 0x59, 0x1F}, {0x00, 0x00, 0x00, 0x10}},
      {{0x09, 0x59, 0x59, 0x00}, {0x00, 0x00, 0x00, 0x01}},
  };
  for (const Case& c : cases) {
    uint8_t tod[4];
    std::memcpy(tod, c.before, 4);
    advanceTodClock(tod);
    EXPECT_EQ(0, std::memcmp(tod, c.after, 4))
        << std::hex << int(c.before[3]) << ":" << int(c.before[2]) << ":" << int(c.before[1]) << "."
        << int(c.before[0]) << " -> " << int(tod[3]) << ":" << int(tod[2]) << ":" << int(tod[1]) << "."
        << int(tod[0]);
  }
}

TEST(Cia6526, TodHourWritesAndHalt) {
  struct Case {
    uint8_t written;
    uint8_t stored;
  };
  // Writing 12 to the clock's hours flips the PM bit; bits 5-6 do not exist.
  const Case cases[] = {{0x12, 0x92}, {0x92, 0x12}, {0x11, 0x11}, {0x81, 0x81}, {0x7F, 0x1F}};
  for (const Case& c : cases) {
    Cia cia;
    cia.write(11, c.written);
    EXPECT_EQ(cia.r.state.tod[3], c.stored) << int(c.written);
  }
  // The alarm takes hour 12 as written.
  Cia alarm;
  alarm.write(15, 0x80);
  alarm.write(11, 0x12);
  EXPECT_EQ(alarm.r.state.alarm[3], 0x12);
  EXPECT_EQ(alarm.r.state.tod[3], 0x01);

  // Writing hours stops the clock until tenths are written.
  Cia cia;
  cia.write(14, 0x80);  // 50 Hz
  cia.write(11, 0x01);
  cia.write(10, 0x00);
  cia.write(9, 0x00);
  cia.write(8, 0x00);
  const int almostHalfASecond = kCiaPowerLinePal.period * 45 / 100;  // 22 power-line pulses
  cia.clock(almostHalfASecond);
  EXPECT_EQ(ciaPeekRegister(&cia.r, 9), 0x00);
  EXPECT_EQ(ciaPeekRegister(&cia.r, 8), 0x04);  // running
  cia.write(11, 0x01);
  cia.clock(almostHalfASecond);
  EXPECT_EQ(ciaPeekRegister(&cia.r, 8), 0x04);  // halted
  cia.write(8, 0x00);
  cia.clock(almostHalfASecond);
  EXPECT_EQ(ciaPeekRegister(&cia.r, 8), 0x04);  // running again from 0 with a cleared divider
}

TEST(Cia6526, TodReadLatchIsConsistentAcrossATick) {
  Cia cia;
  cia.write(14, 0x80);
  cia.write(11, 0x01);
  cia.write(10, 0x59);
  cia.write(9, 0x59);
  cia.write(8, 0x09);
  EXPECT_EQ(cia.read(11), 0x01);  // latches 1:59:59.9
  cia.clock(kCiaPowerLinePal.period / 10 + 1000);  // one tick: the clock moves on to 2:00:00.0
  ASSERT_EQ(cia.r.state.tod[3], 0x02);
  ASSERT_EQ(cia.r.state.tod[0], 0x00);
  EXPECT_EQ(cia.read(10), 0x59);
  EXPECT_EQ(cia.read(9), 0x59);
  EXPECT_EQ(ciaPeekRegister(&cia.r, 8), 0x09);  // a peek keeps the latch
  EXPECT_EQ(cia.read(11), 0x01);                // still latched
  EXPECT_EQ(cia.read(8), 0x09);                 // reading tenths releases it
  EXPECT_EQ(cia.read(9), 0x00);
  EXPECT_EQ(cia.read(8), 0x00);
  EXPECT_EQ(cia.read(11), 0x02);
}

TEST(Cia6526, TodAlarmRaisesIcrBit2) {
  Cia cia;
  cia.write(13, 0x84);
  cia.write(14, 0x80);
  cia.write(15, 0x80);  // alarm 1:00:00.3 (tenths first, so that it never equals the clock on the way)
  cia.write(8, 0x03);
  cia.write(11, 0x01);
  cia.write(15, 0x00);  // clock
  cia.write(11, 0x01);
  cia.write(8, 0x00);
  int raisedAt = -1;
  for (int t = 0; t < kCiaPowerLinePal.period && raisedAt < 0; ++t) {
    cia.clock();
    if (cia.r.state.icrFlags & kCiaIcrAlarm) raisedAt = t;
  }
  ASSERT_GE(raisedAt, 0);
  EXPECT_EQ(cia.r.state.tod[0], 0x03);
  cia.clock();
  EXPECT_EQ(cia.r.state.interruptLine, 0);
  // Writing the alarm equal to the running clock raises it too.
  cia.read(13);
  cia.clock(2);
  cia.write(15, 0x80);
  cia.write(8, 0x04);
  cia.write(8, cia.r.state.tod[0]);
  cia.clock();
  EXPECT_EQ(cia.r.state.icrFlags & kCiaIcrAlarm, kCiaIcrAlarm);
}

// Tenths on the clock after running it for a number of processor cycles from 0:00:00.0.
int todTenthsAfter(uint8_t cra, int64_t cycles) {
  Cia cia;
  cia.write(14, cra);
  cia.write(11, 0x00);
  cia.write(10, 0x00);
  cia.write(9, 0x00);
  cia.write(8, 0x00);
  for (int64_t t = 0; t < cycles; ++t) ciaClock(&cia.r, 0);
  ciaCatchUp(&cia.r);
  const uint8_t* tod = cia.r.state.tod;
  const int seconds = (tod[1] >> 4) * 10 + (tod[1] & 15);
  const int minutes = (tod[2] >> 4) * 10 + (tod[2] & 15);
  return (minutes * 60 + seconds) * 10 + tod[0];
}

TEST(Cia6526, TodKeepsTimeOverTenSecondsAt50Hz) {
  const int tenths = todTenthsAfter(0x80, 10LL * kCiaPowerLinePal.period);
  EXPECT_GE(tenths, 99);
  EXPECT_LE(tenths, 101);
}

// The power line is the machine's mains: 50 Hz of the PAL clock on PAL, 60 Hz of the NTSC clock
// (1,022,727 cycles a second) on NTSC. Ten seconds of each machine's clock with CRA's 50/60 Hz bit set
// for its mains keep time; the other setting runs 6/5 or 5/6 as fast.
TEST(Cia6526, TodPowerLineFollowsTheVideoStandard) {
  struct Case {
    uint8_t standard;  // gVideoStandard
    uint8_t cra;       // bit 7: 50 Hz
    int64_t cycles;
    int tenths;
  };
  const Case cases[] = {
      {0, 0x80, 10LL * 985248, 100},  {0, 0x00, 10LL * 985248, 83},
      {1, 0x00, 10LL * 1022727, 100}, {1, 0x80, 10LL * 1022727, 120},
      {2, 0x00, 10LL * 1022727, 100},
  };
  const uint8_t saved = gVideoStandard;
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.standard) * 1000 + c.cra);
    gVideoStandard = c.standard;
    const int tenths = todTenthsAfter(c.cra, c.cycles);
    EXPECT_GE(tenths, c.tenths - 1);
    EXPECT_LE(tenths, c.tenths + 1);
  }
  gVideoStandard = saved;
}

TEST(Cia6526, PowerLineAccumulatorMayGoNegative) {
  // The jitter subtraction can take the accumulator below zero; the next pulse must still be a full
  // period away (about 19706 cycles), not the very next cycle.
  Cia cia;
  cia.write(14, 0x80);
  cia.r.state.todFlags = 0;
  cia.r.state.powerLineLfsr = 0xFF;  // the largest jitter: 99 cycles
  cia.r.state.powerLineAccumulator = kCiaPowerLinePal.period;
  cia.r.state.todDivider = 0;
  cia.clock();
  EXPECT_LT(cia.r.state.powerLineAccumulator, 0);
  EXPECT_EQ(cia.r.state.todDivider, 1);
  cia.clock(19000);
  EXPECT_EQ(cia.r.state.todDivider, 1);
  cia.clock(1000);
  EXPECT_EQ(cia.r.state.todDivider, 2);
}

TEST(Cia6526, ResetState) {
  Cia cia;
  cia.loadTimerA(5);
  cia.write(14, 0x01);
  cia.write(13, 0x81);
  cia.clock(20);
  ciaReset(&cia.r);
  EXPECT_EQ(cia.r.state.timerA, 0xFFFF);
  EXPECT_EQ(cia.r.state.latchB, 0xFFFF);
  EXPECT_EQ(cia.r.state.delay, 0u);
  EXPECT_EQ(cia.r.state.feed, 0u);
  EXPECT_EQ(cia.r.state.interruptLine, 1);
  EXPECT_EQ(cia.r.state.icrFlags, 0);
  EXPECT_EQ(cia.r.state.cnt, 1);
  EXPECT_EQ(cia.r.state.powerLineLfsr, 1);
  const uint8_t tod[4] = {0, 0, 0, 1};
  EXPECT_EQ(0, std::memcmp(cia.r.state.tod, tod, 4));
  EXPECT_EQ(cia.r.state.todFlags, kCiaTodHalted);
  cia.clock(3 * kCiaPowerLinePal.period / 10);
  EXPECT_EQ(cia.r.state.tod[0], 0);  // halted until tenths are written
}

// The quiet run is derived data: a chip whose cache is scrambled and rebuilt (after its state was brought
// up to date, as before a snapshot) runs on exactly like one that kept it, through timer underflows, ICR
// reads, reloads and the TOD clock, whatever lies in the cache.
TEST(Cia6526, ScrambledCacheRebuiltRunsOnIdentically) {
  for (uint32_t seed = 1; seed <= 20; ++seed) {
    SCOPED_TRACE(seed);
    std::mt19937 random(seed);
    Cia kept, rebuilt;
    for (Cia* cia : {&kept, &rebuilt}) {
      cia->write(13, 0x83);  // timer A and B interrupts
      cia->write(8, 0);      // TOD runs
      cia->loadTimerA(static_cast<uint16_t>(200 + seed * 37));
      cia->loadTimerB(static_cast<uint16_t>(3 + seed));
      cia->write(14, 0x01);  // timer A continuous
      cia->write(15, 0x41);  // timer B counts timer A's underflows
    }
    // Long enough for quiet runs of hundreds of cycles between the underflows.
    for (uint32_t cycle = 0; cycle < 5000; ++cycle) {
      ciaClock(&kept.r, 0);
      ciaClock(&rebuilt.r, 0);
    }
    ciaCatchUp(&rebuilt.r);
    auto* bytes = reinterpret_cast<uint8_t*>(&rebuilt.r.cache);
    for (size_t i = 0; i < sizeof(CiaCache); ++i) bytes[i] = static_cast<uint8_t>(random());
    ciaRebuildCache(&rebuilt.r);
    for (uint32_t cycle = 0; cycle < 200000; ++cycle) {
      if (random() % 4096 == 0) {
        const uint8_t icrKept = kept.read(13), icrRebuilt = rebuilt.read(13);
        ASSERT_EQ(icrKept, icrRebuilt) << "cycle " << cycle;
      }
      ciaClock(&kept.r, 0);
      ciaClock(&rebuilt.r, 0);
      if (cycle % 997 == 0) {
        ciaCatchUp(&kept.r);
        ciaCatchUp(&rebuilt.r);
        ASSERT_EQ(0, std::memcmp(&kept.r.state, &rebuilt.r.state, sizeof(CiaState))) << "cycle " << cycle;
      }
    }
    kept.clock(0);
    rebuilt.clock(0);
    EXPECT_EQ(0, std::memcmp(&kept.r.state, &rebuilt.r.state, sizeof(CiaState)));
    EXPECT_GT(kept.r.state.tod[0] + kept.r.state.tod[1], 0);  // the clock ran
  }
}

}  // namespace

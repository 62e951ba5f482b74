// The chip as a whole: the bus value of write-only registers, the stereo mix of one to three chips, the
// forbidden-ADSR gate mask and its list, the debug-cartridge register, resets and the test signal.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "machine/emulation/debug_cart.h"
#include "machine/vic/vic_ii.h"
#include "sid/sid_chip.h"
#include "sid/sid_filter_step.h"
#include "sid/sid_mix.h"
#include "sid/sid_settings.h"
#include "sid_harness.h"
#include "sid_workload.h"

namespace {

TEST(SidBus, WriteOnlyRegistersReadTheBusValueUntilTheHoldEnds) {
  struct Case {
    uint32_t writtenRegister;
    uint32_t hold;  // cycles the byte stays on the bus
  };
  const Case cases[] = {{0, 110080}, {3, 110080}, {9, 110080}, {17, 110080},
                        {4, 65024},  {6, 65024},  {21, 65024}, {24, 65024}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.writtenRegister);
    harnessPowerOn(4);
    harnessWrite(0, c.writtenRegister, 0x5A);
    EXPECT_EQ(harnessRead(0, 13), 0x5A);  // another write-only register
    EXPECT_EQ(harnessRead(0, 29), 0x5A);  // unused slot outside configuration mode
    harnessRun(c.hold - 1);
    EXPECT_EQ(harnessRead(0, 13), 0x5A) << "one cycle before the hold ends";
    harnessRun(1);
    EXPECT_EQ(harnessRead(0, 13), 0x00) << "the hold has run out";
  }
}

TEST(SidBus, ReadableRegistersLatchTheBusWithoutRestartingTheHold) {
  harnessPowerOn(4);
  EXPECT_EQ(harnessRead(0, 25), 0xFF);  // POTX after reset
  EXPECT_EQ(harnessRead(0, 0), 0xFF);   // the read put 0xFF on the bus
  harnessWrite(0, 5, 0x11);
  harnessRun(1000);
  EXPECT_EQ(harnessRead(0, 26), 0xFF);
  EXPECT_EQ(harnessRead(0, 1), 0xFF);
  harnessRun(65024 - 1000);  // the hold of the write runs out; the read did not restart it
  EXPECT_EQ(harnessRead(0, 1), 0x00);
  // A read after the hold ran out latches the byte until the next catch-up.
  EXPECT_EQ(harnessRead(0, 25), 0xFF);
  EXPECT_EQ(harnessRead(0, 1), 0xFF);
  harnessRun(1);
  EXPECT_EQ(harnessRead(0, 1), 0x00);
}

TEST(SidBus, ChipIndexAboveTwoIsIgnored) {
  harnessPowerOn(4);
  uint8_t data = 0x77;
  sidAccessRegister(false, 0xD400, &data, 3);
  sidAccessRegister(true, 0xD419, &data, 7);
  EXPECT_EQ(data, 0x77);
}

// The three chips produce known samples through the test signal (board byte 1 bit 7): sample =
// (counter & (2^width - 1)) - 32768 with counter += step per sample.
void setTestSignal(uint32_t chip, uint8_t width, uint8_t step) {
  SidChip& c = sidChip(chip);
  c.config.bytes[1] |= 0x80;
  c.config.bytes[2] = width;
  c.config.bytes[3] = step;
  c.testCounter = 0;
}

TEST(SidOutput, StereoTableForOneTwoAndThreeChips) {
  struct Case {
    uint8_t sid2, sid3;
    int32_t s1, s2, s3;  // chip samples
  };
  // Steps chosen so that samples are positive, negative and mixed, including sums beyond 16 bits.
  for (int steps = 0; steps < 3; steps++) {
    const uint8_t step[3][3] = {{200, 100, 50}, {30, 250, 255}, {255, 255, 255}};
    for (int presence = 0; presence < 4; presence++) {
      harnessPowerOn(4);
      gSid2Enabled = presence & 1;
      gSid3Enabled = (presence >> 1) & 1;
      for (uint32_t i = 0; i < 3; i++) setTestSignal(i, 16, step[steps][i]);
      for (int n = 1; n <= 300; n++) {
        sidOutputStep();
        int64_t s[3];
        for (int i = 0; i < 3; i++) s[i] = int64_t((uint32_t(n) * step[steps][i]) & 0xFFFF) - 32768;
        int64_t l, r;
        if (gSid2Enabled && gSid3Enabled) {
          l = s[0] + s[2] + (s[1] >> 2);
          r = s[1] + s[2] + (s[0] >> 2);
        } else if (gSid2Enabled) {
          l = s[0] + (s[1] >> 2);
          r = s[1] + (s[0] >> 2);
        } else if (gSid3Enabled) {
          l = s[0] + (s[2] >> 2);
          r = s[2] + (s[0] >> 2);
        } else {
          l = r = s[0];
        }
        l = std::clamp<int64_t>(l, -32768, 32767);
        r = std::clamp<int64_t>(r, -32768, 32767);
        ASSERT_EQ(gSidStereoOut[0], l) << "presence " << presence << " sample " << n;
        ASSERT_EQ(gSidStereoOut[1], r) << "presence " << presence << " sample " << n;
      }
    }
  }
}

TEST(SidOutput, AbsentChipsAreNotClockedAndKeepTheirState) {
  harnessPowerOn(4);
  harnessWrite(1, 1, 0x20);  // chip 2 is absent: the write still lands
  uint32_t acc = gSidChip2.voices[0].accumulator;
  harnessRun(2200);
  EXPECT_EQ(gSidChip2.voices[0].accumulator, acc);
  gSid2Enabled = 1;
  harnessRun(22);
  EXPECT_NE(gSidChip2.voices[0].accumulator, acc);
}

TEST(SidOutput, TestSignalWidthsUpTo31BitsStayWithin16Bits) {
  // The test signal's mask used to be formed in signed 32 bits, which overflows for width 31; any width
  // above 16 must clamp, not wrap. The counter starts at $7FFFFF00 and takes 255 per sample, so it reads
  // $7FFFFFFF, $800000FE, $800001FD, $800002FC; each row is those counters under the width's mask, less
  // 32768, clamped to 16 bits (worked out by hand).
  struct Case {
    uint8_t width;
    int32_t samples[4];
  };
  const Case cases[] = {
      {0, {-32768, -32768, -32768, -32768}},   // mask 0
      {1, {-32767, -32768, -32767, -32768}},   // bit 0: 1, 0, 1, 0
      {15, {-1, -32514, -32259, -32004}},      // $7FFF, $FE, $1FD, $2FC
      {16, {32767, -32514, -32259, -32004}},   // $FFFF
      {17, {32767, -32514, -32259, -32004}},   // $1FFFF clamps
      {24, {32767, -32514, -32259, -32004}},
      {30, {32767, -32514, -32259, -32004}},
      {31, {32767, -32514, -32259, -32004}},   // $7FFFFFFF clamps; bit 31 is masked off after the carry
  };
  for (const Case& c : cases) {
    harnessPowerOn(4);
    setTestSignal(0, c.width, 255);
    sidChip(0).testCounter = 0x7FFFFF00u;
    for (int n = 0; n < 4; n++)
      EXPECT_EQ(sidOutputSample(sidChip(0)), c.samples[n]) << "width " << int(c.width) << " sample " << n;
  }
}

TEST(SidOutput, VoiceThreeOffStillHeardThroughTheFilter) {
  // Voice 3 with a constant output (test bit: pulse reads high), envelope held at its attack peak.
  for (bool routedToFilter : {false, true}) {
    harnessPowerOn(4);
    sidChip(0).config.bytes[0] &= 0x7F;  // filter off: the filter sum passes unchanged
    harnessWrite(0, 19, 0x00);           // attack 0, decay 0
    harnessWrite(0, 20, 0xF0);           // sustain 15
    harnessWrite(0, 18, 0x49);           // pulse, test, gate
    harnessWrite(0, 24, 0x8F);           // voice 3 off, volume 15
    harnessWrite(0, 23, routedToFilter ? 0x04 : 0x00);
    harnessRun(22 * 200);
    SidChip& c = sidChip(0);
    int32_t bias = (c.mixerBias << 10) >> 8;
    if (routedToFilter)
      EXPECT_GT(c.filterInput, bias + 5000);
    else
      EXPECT_EQ(c.filterInput, 0);
    EXPECT_EQ(c.directInput, ((c.mixerBias << 10) * 2) >> 8) << "voices 1 and 2 give their bias only";
  }
}

TEST(SidOutput, MixFollowsVoiceSwitchesRoutingAndVoiceThreeOff) {
  // Voice 3 loud and constant (as above), voices 1 and 2 at their bias. The board block is changed
  // directly between samples, as the front end may, and registers 23 and 24 through the bus; each voice
  // and the external input must land in the filter sum, the direct sum or neither.
  enum { kNone, kFilter, kDirect };
  struct Case {
    uint8_t board;     // byte 0 bits 3-6: voices 1-3 and the external input switched in (filter off)
    uint8_t routing;   // register 23 bits 0-3
    bool voice3Off;    // register 24 bit 7
    int where[4];      // voices 1-3, external input
  };
  const Case cases[] = {
      {0x38, 0x00, false, {kDirect, kDirect, kDirect, kNone}},
      {0x38, 0x05, false, {kFilter, kDirect, kFilter, kNone}},
      {0x30, 0x03, true, {kNone, kFilter, kNone, kNone}},
      {0x28, 0x04, true, {kDirect, kNone, kFilter, kNone}},
      {0x78, 0x08, true, {kDirect, kDirect, kNone, kFilter}},
      {0x40, 0x07, false, {kNone, kNone, kNone, kDirect}},
      {0x00, 0x0F, false, {kNone, kNone, kNone, kNone}},
  };
  harnessPowerOn(4);
  harnessWrite(0, 19, 0x00);
  harnessWrite(0, 20, 0xF0);
  harnessWrite(0, 18, 0x49);
  SidChip& c = sidChip(0);
  c.externalInput = 12345;
  for (const Case& k : cases) {
    harnessWrite(0, 23, k.routing);
    harnessWrite(0, 24, k.voice3Off ? 0x8F : 0x0F);
    harnessRun(22 * 100);
    c.config.bytes[0] = uint8_t((c.config.bytes[0] & 7) | k.board);
    harnessRun(22 * 100);
    int32_t sums[3] = {0, 0, 0};
    for (int n = 0; n < 3; n++) sums[k.where[n]] += c.voiceLevel[n];
    const int32_t filter = (sums[kFilter] >> 8) + (k.where[3] == kFilter ? c.externalInput : 0);
    const int32_t direct = (sums[kDirect] >> 8) + (k.where[3] == kDirect ? c.externalInput : 0);
    EXPECT_GT(c.voiceLevel[2], c.voiceLevel[0] + (5000 << 8)) << "voice 3 plays";
    EXPECT_EQ(c.filterInput, filter) << "board " << int(k.board) << " routing " << int(k.routing);
    EXPECT_EQ(c.directInput, direct) << "board " << int(k.board) << " routing " << int(k.routing);
  }
  c.externalInput = 0;
}

TEST(SidAdsrMask, ForbiddenPairLeavesTheGateOffOtherBitsWritten) {
  harnessPowerOn(4);
  std::memset(gForbiddenAdsrSet, 0, 8192);
  std::string list = "09F0";
  sidLoadForbiddenAdsrList(list);
  harnessWrite(0, 12, 0x09);  // voice 2 attack/decay
  harnessWrite(0, 13, 0xF0);  // sustain/release
  harnessWrite(0, 11, 0x41);  // pulse + gate
  EXPECT_EQ(sidReadRegister(sidChip(0), 11, true), 0x40);
  EXPECT_EQ(sidChip(0).voices[1].control, 0x40);
  EXPECT_EQ(sidChip(0).busValue, 0x40) << "the bus carries the masked byte";
  harnessWrite(0, 4, 0x41);  // voice 1's pair (00/00) is not forbidden
  EXPECT_EQ(sidChip(0).voices[0].control, 0x41);
  harnessWrite(0, 13, 0xF1);
  harnessWrite(0, 11, 0x41);
  EXPECT_EQ(sidChip(0).voices[1].control, 0x41);
  std::memset(gForbiddenAdsrSet, 0, 8192);
}

TEST(SidAdsrMask, ListParsingNormalisesAndReports) {
  struct Case {
    const char* text;
    const char* normalised;
    std::vector<uint16_t> entered;
  };
  const Case cases[] = {
      {"", "", {}},
      {"09f0", "09f0", {0x09F0}},
      {" 1;2 , ,0x3ff  ;;FFFF", "0001,0002,03ff,ffff", {1, 2, 0x3FF, 0xFFFF}},
      {"0000,zz,10000,12345", "2345", {0x2345}},  // low 16 bits 0 and unparsable pieces are skipped
      {"\t0a0a\n", "0a0a", {0x0A0A}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::memset(gForbiddenAdsrSet, 0, 8192);
    std::string text = c.text;
    testing::internal::CaptureStdout();
    sidLoadForbiddenAdsrList(text);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(text, c.normalised);
    if (*c.normalised)
      EXPECT_EQ(out, std::string("List of forbidden ADSR values: ") + c.normalised + "\n");
    else
      EXPECT_EQ(out, "");
    int count = 0;
    for (int i = 0; i < 8192; i++) count += __builtin_popcount(gForbiddenAdsrSet[i]);
    EXPECT_EQ(count, int(c.entered.size()));
    for (uint16_t v : c.entered) EXPECT_TRUE((gForbiddenAdsrSet[v >> 3] >> (v & 7)) & 1) << v;
  }
  std::memset(gForbiddenAdsrSet, 0, 8192);
}

TEST(SidDebugCart, SecondWriteIsAnOrdinaryRegisterWrite) {
  harnessPowerOn(4);
  gDebugCartEnabled = 1;
  gDebugCartDontQuit = 1;
  debugCartClearEvent();
  testing::internal::CaptureStdout();
  uint8_t code = 0x2A;
  sidAccessRegister(false, 0xD7FF, &code, 0);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(gDebugCartExitCode.load(), 0x2A);
  EXPECT_EQ(sidChip(0).busValue, 0) << "the first write does not reach the chip";
  EXPECT_EQ(sidReadRegister(sidChip(0), 31, true), 188);
  uint8_t again = 0x33;
  sidAccessRegister(false, 0xD7FF, &again, 0);
  EXPECT_EQ(gDebugCartExitCode.load(), 0x2A);
  EXPECT_EQ(sidReadRegister(sidChip(0), 31, true), 0x33) << "lands in register 31";
  // $D41F is register 31 too, but never the debug cartridge.
  debugCartClearEvent();
  uint8_t other = 0x44;
  sidAccessRegister(false, 0xD41F, &other, 0);
  EXPECT_EQ(gDebugCartEvent.load(), 0);
  EXPECT_EQ(sidReadRegister(sidChip(0), 31, true), 0x44);
  gDebugCartEnabled = 0;
  gDebugCartDontQuit = 0;
  debugCartClearEvent();
}

TEST(SidReset, PowerOnSlots) {
  harnessPowerOn(4);
  SidChip& c = sidChip(0);
  for (uint32_t reg = 0; reg < 32; reg++) {
    uint32_t expected = 0;
    if (reg == 25 || reg == 26) expected = 0xFF | kSidReadableBit;
    if (reg == 27 || reg == 28) expected = kSidReadableBit;
    if (reg == 31) expected = 188;
    EXPECT_EQ(c.registers[reg], expected) << reg;
  }
  for (const SidVoice& v : c.voices) {
    EXPECT_EQ(v.accumulator, 0x55555500u);
    EXPECT_EQ(v.lfsr, 0x7FFFFEu);
    EXPECT_EQ(v.noiseOutput, 4064u);
    EXPECT_EQ(v.env.flags, 4u);
    EXPECT_EQ(v.noiseCountdown, -1);
  }
  EXPECT_EQ(c.voices[0].source, &c.voices[2]);
  EXPECT_EQ(c.voices[0].destination, &c.voices[1]);
  EXPECT_EQ(c.voices[2].destination, &c.voices[0]);
}

TEST(SidReset, ColdResetImposesDisabledBiases) {
  harnessPowerOn(0);
  gDisableSidBiases = 1;
  sidColdReset();
  for (uint32_t i = 0; i < 3; i++) {
    EXPECT_EQ(sidChip(i).mixerBias, 0);
    EXPECT_EQ(sidChip(i).waveformBias, 2048);
  }
  gDisableSidBiases = 0;
  sidColdReset();
  EXPECT_EQ(sidChip(0).mixerBias, 1596);
  EXPECT_EQ(sidChip(0).waveformBias, 1388);
}

TEST(SidReset, EmulationStartTakesThePreferred6581Model) {
  struct Case {
    int sidModel, preferred;
    int expectedModel;
  };
  const Case cases[] = {{4, 3, 4}, {1, 2, 2}, {0, 0, 0}, {6, 1, 6}};
  for (const Case& c : cases) {
    harnessPowerOn(4);
    gSidModel = c.sidModel;
    gPreferred6581SidModel = c.preferred;
    gIsolateSidMasterVolumeDigi = 1;
    sidEmulationStart();
    for (uint32_t i = 0; i < 3; i++) {
      EXPECT_EQ(sidChip(i).config.bytes[0] & 7, c.expectedModel);
      EXPECT_TRUE(sidChip(i).modelFlags & kSidFlagIsolatedDigi);
    }
    EXPECT_EQ(gSidModel, c.expectedModel);
  }
  gSidModel = 4;
  gPreferred6581SidModel = 3;
  gIsolateSidMasterVolumeDigi = 0;
}

}  // namespace

namespace {

// A chip saved as a snapshot does (32 register bytes, each voice's 1112 bytes from its flags on) and
// restored into a freshly reset chip plays on exactly as the original.
TEST(SidSnapshot, SavedAndRestoredChipPlaysOnIdentically) {
  harnessPowerOn(1);
  gSid2Enabled = 1;
  SidChip& original = sidChip(0);
  const uint8_t writes[][2] = {{0, 0x11}, {1, 0x22}, {5, 0x35}, {6, 0xA7}, {4, 0x41}, {3, 0x06},
                               {7, 0x80}, {8, 0x30}, {12, 0x11}, {13, 0xF0}, {11, 0x81}, {14, 0x40},
                               {15, 0x05}, {18, 0x15}, {21, 0x03}, {22, 0x40}, {23, 0xF3}, {24, 0x3F}};
  for (auto& w : writes) harnessWrite(0, w[0], w[1]);
  harnessRun(22 * 777);
  harnessSync();

  uint8_t registerBytes[32];
  for (int r = 0; r < 32; r++) registerBytes[r] = uint8_t(original.registers[r]);
  uint8_t images[3][kSidVoiceSize];
  for (int v = 0; v < 3; v++) std::memcpy(images[v], &original.voices[v], kSidVoiceSize);

  SidChip& restored = sidChip(1);
  restored.config = original.config;
  sidReset(restored, 0);
  for (int v = 0; v < 3; v++) sidCopyVoiceState(restored.voices[v], images[v]);
  sidRestoreRegisters(restored, registerBytes);
  EXPECT_EQ(restored.voices[0].source, &restored.voices[2]) << "links are kept";
  EXPECT_EQ(restored.voices[1].destination, &restored.voices[2]);
  // The original's filter state is cleared as the restore clears it, so both continue from rest.
  sidClearFilterState(original);

  for (int n = 0; n < 2000; n++) {
    harnessRun(22);
    ASSERT_EQ(sidOutputSample(original), sidOutputSample(restored)) << "sample " << n;
  }
  for (int r = 0; r < 29; r++) EXPECT_EQ(uint8_t(original.registers[r]), uint8_t(restored.registers[r])) << r;
}

// OSC3 of a restored chip reads the restored register byte until the chip runs again, then voice 3's output
// (a sawtooth: it moves every batch), whether or not the image's byte matched the output.
TEST(SidSnapshot, RestoredOsc3StandsUntilTheChipRuns) {
  for (const uint8_t saved : {uint8_t(0x00), uint8_t(0x5A), uint8_t(0xFF)}) {
    harnessPowerOn(4);
    SidChip& chip = sidChip(0);
    harnessWrite(0, 14, 0x00);
    harnessWrite(0, 15, 0x40);
    harnessWrite(0, 18, 0x20);
    harnessRun(22 * 100);
    harnessSync();
    uint8_t registerBytes[32];
    for (int r = 0; r < 32; r++) registerBytes[r] = uint8_t(chip.registers[r]);
    registerBytes[27] = saved;
    uint8_t images[3][kSidVoiceSize];
    for (int v = 0; v < 3; v++) std::memcpy(images[v], &chip.voices[v], kSidVoiceSize);
    sidReset(chip, 0);
    for (int v = 0; v < 3; v++) sidCopyVoiceState(chip.voices[v], images[v]);
    sidRestoreRegisters(chip, registerBytes);
    EXPECT_EQ(sidReadRegister(chip, 27, true), saved);
    EXPECT_EQ(harnessRead(0, 27), saved) << "no cycle has passed";
    harnessRun(22);
    sidCatchUp();
    EXPECT_EQ(harnessRead(0, 27), uint8_t(chip.voices[2].output >> 4)) << "saved byte " << int(saved);
    EXPECT_NE(harnessRead(0, 27), saved);
  }
}

TEST(SidSnapshot, OlderVoiceLayoutConverts) {
  harnessPowerOn(4);
  SidVoice& v = sidChip(0).voices[0];
  harnessWrite(0, 0, 0x77);
  harnessWrite(0, 1, 0x10);
  harnessWrite(0, 5, 0x12);
  harnessWrite(0, 4, 0x21);
  harnessRun(22 * 50);
  sidCatchUp();
  // Build the older 1120-byte image: the same fields from the flags on, two extra words after the
  // pending cycles.
  const uint8_t* current = reinterpret_cast<const uint8_t*>(&v) + kSidVoiceSavedOffset;
  uint8_t old[kSidVoiceOldLayoutSize];
  std::memcpy(old, current, 28);
  std::memset(old + 28, 0xEE, 8);
  std::memcpy(old + 36, current + 28, kSidVoiceOldLayoutSize - 36);
  SidVoice converted;
  std::memset(&converted, 0, sizeof(converted));
  converted.source = &converted;
  sidConvertVoiceState(converted, old);
  EXPECT_EQ(converted.source, &converted);
  EXPECT_EQ(std::memcmp(reinterpret_cast<const uint8_t*>(&converted) + kSidVoiceSavedOffset, current,
                        kSidVoiceSavedSize),
            0);
}

}  // namespace

namespace {

TEST(SidOutput, VideoLeakIsAddedToBothChannelsAndClamped) {
  harnessPowerOn(4);
  gEnableVideoLeak = 1;
  SidChip& c = sidChip(0);
  c.config.bytes[1] |= 0x80;  // test signal: sample = (n x step & 0xFFFF) - 32768
  c.config.bytes[2] = 16;
  c.config.bytes[3] = 0;      // constant -32768
  c.testCounter = 0x8000 + 100;  // sample 100
  gVideoLeakSum = -4003;
  gVideoLeakCount = 4;
  sidOutputStep();
  EXPECT_EQ(gSidStereoOut[0], 100 - 1000);  // -4003 / 4 truncates toward zero
  EXPECT_EQ(gSidStereoOut[1], 100 - 1000);
  EXPECT_EQ(gVideoLeakCount, 0u);
  sidOutputStep();  // no new pixels: the last level holds
  EXPECT_EQ(gSidStereoOut[0], 100 - 1000);
  c.testCounter = 0xFFFF;  // sample 32767: the leak would push it past the top
  gVideoLeakSum = 5000;
  gVideoLeakCount = 1;
  sidOutputStep();
  EXPECT_EQ(gSidStereoOut[0], 32767);
  gEnableVideoLeak = 0;
  sidOutputStep();
  EXPECT_EQ(gSidStereoOut[1], 32767);
  c.testCounter = 0x8000;
  sidOutputStep();
  EXPECT_EQ(gSidStereoOut[1], 0) << "leak off: the level is not added";
}

// The filter steps the chips that play in vector lanes, one chip per lane, with the integers held in doubles:
// every output, state, band sum and sample at the master volume must equal the chip-by-chip step, for every
// mode, DAC curve and volume, with and without the isolated digi, with
// lanes idle, states from zero to the largest the lanes take and beyond them (where the lanes decline and
// leave everything as it was), and cutoff and resonance curves of several models.
TEST(SidFilterLanes, StepEqualsTheChipByChipStep) {
  struct Case {
    int model;
    int32_t stateLimit, inputLimit;  // magnitudes drawn below these
  };
  const Case cases[] = {{4, 1 << 12, 1 << 10},  {4, 1 << 22, 1 << 20},   {7, 1 << 28, 1 << 26},
                        {5, 1 << 28, 1 << 26},  {4, 1 << 29, 1 << 27},   {6, INT32_MAX, INT32_MAX},
                        {0, 1 << 24, 1 << 19},  {2, (1 << 28) + 1, 1 << 26}};
  uint32_t seed = 12345;
  const auto next = [&seed] {
    seed = seed * 1664525u + 1013904223u;
    return seed >> 4;
  };
  const auto draw = [&next](int32_t limit) {
    const int64_t v = int64_t(next() % (uint64_t(limit) + 1));
    return int32_t(next() & 1 ? -v : v);
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.model);
    harnessPowerOn(c.model);
    static SidChip before[3], reference[3];
    for (int round = 0; round < 3000; round++) {
      SidChip* lanes[3];
      int32_t expectedBands[3][3];
      for (uint32_t i = 0; i < 3; i++) {
        SidChip& chip = sidChip(i);
        SidFilter& f = chip.filter;
        lanes[i] = next() % 5 ? &chip : nullptr;
        f.cutoffCurveIndex = next() % 4096;
        f.resonanceGain = f.resonanceTable[next() % 256];
        f.mode = next() % 8;
        chip.dacNonlinear = next() & 1;
        // States as a step leaves them, or drawn afresh.
        if (round == 0 || next() % 4 == 0) {
          f.lp = draw(c.stateLimit);
          f.bp = draw(c.stateLimit);
          f.hp = draw(c.stateLimit);
        }
        chip.filterInput = next() % 8 ? draw(c.inputLimit) : 0;
        chip.filterOutput = int32_t(next());
        chip.directInput = next() % 4 ? draw(c.inputLimit) : draw(INT32_MAX);
        chip.registers[24] = next() & 0xFF;
        chip.masterGain = next() % 4 ? 66 : int32_t(next() % 2400) - 1200;
        chip.modelFlags = uint8_t(next() & 1 ? chip.modelFlags | kSidFlagIsolatedDigi : chip.modelFlags & ~kSidFlagIsolatedDigi);
        chip.mixerBias = draw(1 << 15);
        chip.sample = chip.digiLevel = int32_t(next());
        before[i] = chip;
        reference[i] = chip;
        if (lanes[i]) {
          reference[i].filterOutput = sidFilterStepPlaying(reference[i], chip.filterInput);
          sidVolumeSample(reference[i]);
        }
        sidFilterBands(reference[i], expectedBands[i]);
      }
      if (!sidFilterStepLanes(lanes)) {
        for (uint32_t i = 0; i < 3; i++) {
          const SidChip& chip = sidChip(i);
          ASSERT_EQ(chip.filterOutput, before[i].filterOutput) << "declined lanes change nothing";
          ASSERT_EQ(chip.filter.lp, before[i].filter.lp);
          ASSERT_EQ(chip.filter.bp, before[i].filter.bp);
          ASSERT_EQ(chip.filter.hp, before[i].filter.hp);
          ASSERT_EQ(chip.sample, before[i].sample);
          if (lanes[i]) {
            sidChip(i).filterOutput = sidFilterStepPlaying(sidChip(i), chip.filterInput);
            sidVolumeSample(sidChip(i));
          }
        }
      }
      for (uint32_t i = 0; i < 3; i++) {
        const SidChip& chip = sidChip(i);
        ASSERT_EQ(chip.filterOutput, reference[i].filterOutput) << "round " << round << " chip " << i;
        ASSERT_EQ(chip.filter.lp, reference[i].filter.lp) << "round " << round << " chip " << i;
        ASSERT_EQ(chip.filter.bp, reference[i].filter.bp) << "round " << round << " chip " << i;
        ASSERT_EQ(chip.filter.hp, reference[i].filter.hp) << "round " << round << " chip " << i;
        ASSERT_EQ(chip.sample, reference[i].sample) << "round " << round << " chip " << i;
        ASSERT_EQ(chip.digiLevel, reference[i].digiLevel) << "round " << round << " chip " << i;
        int32_t bands[3];
        sidFilterBands(chip, bands);
        for (int b = 0; b < 3; b++) ASSERT_EQ(bands[b], expectedBands[i][b]) << "round " << round << " chip " << i;
      }
    }
  }
}

}  // namespace

namespace {

// What one output step leaves behind, for the comparison below.
struct StepRecord {
  int16_t left, right;
  int32_t sample[3], filterOutput[3], bands[3][3];
  bool operator==(const StepRecord& o) const { return std::memcmp(this, &o, sizeof(*this)) == 0; }
};

// Three chips playing through their filters, with everything that changes the lanes' settings or touches
// the filter state done in the middle of the play: register writes of cutoff, resonance, mode and volume,
// model changes (to a distorting 6581 and back), a filter preset whose curves are rebuilt entry by entry
// while playing, a snapshot saved and loaded, chips switched off and on (down to one chip), the state
// cleared, the isolated digi switched, an input beyond the lanes' exact range, a hard reset, voices falling
// silent and starting again. Chip 2's registers stay untouched from the preset on until its curves are
// rebuilt, and nothing else happens around the moments the rebuild reaches its cutoff and resonance
// entries, so that those entries' changes must reach the lanes by themselves. Every step's output and band
// values are recorded, and the filter state every so often.
std::vector<StepRecord> playThroughChanges(bool lanes, std::vector<int32_t>& states, int& stepsInLanes) {
  sidFilterUseLanes(lanes);
  harnessPowerOn(4);
  gSid2Enabled = gSid3Enabled = 1;
  const auto startVoices = [](uint32_t c) {
    const uint8_t waves[3] = {0x41, 0x21, 0x11};
    for (uint32_t v = 0; v < 3; v++) {
      harnessWrite(c, 7 * v + 0, uint8_t(0x31 * (c + 1) + 0x17 * v));
      harnessWrite(c, 7 * v + 1, uint8_t(0x08 + 5 * c + 3 * v));
      harnessWrite(c, 7 * v + 2, 0x80);
      harnessWrite(c, 7 * v + 3, uint8_t(0x04 + v));
      harnessWrite(c, 7 * v + 5, 0x11);
      harnessWrite(c, 7 * v + 6, 0xE4);
      harnessWrite(c, 7 * v + 4, waves[(v + c) % 3]);
    }
  };
  const uint8_t modes[3] = {0x1F, 0x2C, 0x6F};
  for (uint32_t c = 0; c < 3; c++) {
    startVoices(c);
    harnessWrite(c, 21, 0x05);
    harnessWrite(c, 22, uint8_t(0x30 + 0x20 * c));
    harnessWrite(c, 23, uint8_t(0x87 + 0x30 * c));
    harnessWrite(c, 24, modes[c]);
  }
  uint32_t seed = 777;
  const auto next = [&seed] {
    seed = seed * 1664525u + 1013904223u;
    return seed >> 8;
  };
  std::vector<StepRecord> records;
  stepsInLanes = 0;
  for (int n = 0; n < 6000; n++) {
    if (n % 23 == 0) {
      const uint32_t reg = 21 + next() % 4;
      const uint32_t chip = n >= 4000 && n < 4100 ? 0 : n >= 250 && n < 5000 ? next() % 2 : next() % 3;
      harnessWrite(chip, reg, uint8_t(reg == 24 ? (next() & 0xF0) | (1 + next() % 15) : next()));
    }
    switch (n) {
      case 250:  // chip 2's cutoff entry: 955 x 2 less the preset's offset of 409 (reached near step 1800)
        harnessWrite(2, 21, 955 & 7);
        harnessWrite(2, 22, 955 >> 3);
        break;
      case 300:  // a preset that moves the curve's offset and rebuilds both curves from here on
        sidSetFilterParams(sidChip(2), 400, 9000, 6.0f, 0.6f, 0, 0.3f, 1.9f);
        break;
      case 400: sidStepModel(sidChip(1), true); break;   // 8580 to a 6581 (distorting filter)
      case 700: sidStepModel(sidChip(1), false); break;  // and back
      case 2500: {  // a snapshot of chip 0 saved and loaded back
        harnessSync();
        SidChip& c = sidChip(0);
        uint8_t registerBytes[32];
        for (int r = 0; r < 32; r++) registerBytes[r] = uint8_t(c.registers[r]);
        static uint8_t images[3][kSidVoiceSize];
        for (int v = 0; v < 3; v++) std::memcpy(images[v], &c.voices[v], kSidVoiceSize);
        for (int v = 0; v < 3; v++) sidCopyVoiceState(c.voices[v], images[v]);
        sidRestoreRegisters(c, registerBytes);
        break;
      }
      case 2700: gSid3Enabled = 0; break;
      case 2900: gSid3Enabled = 1; break;
      case 3100: gSid2Enabled = gSid3Enabled = 0; break;
      case 3300: gSid2Enabled = gSid3Enabled = 1; break;
      case 3500: sidClearFilterState(sidChip(2)); break;
      case 3700:
      case 3900:
        gIsolateSidMasterVolumeDigi = n == 3700;
        sidApplyOverrides();
        break;
      case 4000:
      case 4100:
        // An external input into the filter beyond the lanes' exact range: chip 1 steps on its own meanwhile.
        sidChip(1).config.bytes[0] ^= 0x40;
        sidChip(1).externalInput = n == 4000 ? (1 << 27) + 5 : 0;
        harnessWrite(1, 23, 0xFF);
        break;
      case 4200:
        sidHardReset(sidChip(0));
        startVoices(0);
        harnessWrite(0, 23, 0xF7);
        harnessWrite(0, 24, 0x3F);
        break;
      // (Chip 2's resonance entry is rebuilt near step 4650.)
      case 5000:
        for (uint32_t v = 0; v < 3; v++) harnessWrite(2, 7 * v + 4, 0x40);  // released: chip 2 falls silent
        break;
      case 5600: startVoices(2); break;
      default: break;
    }
    harnessRun(22);
    if (gSidFilterLanesResident == 7) stepsInLanes++;
    StepRecord r;
    std::memset(&r, 0, sizeof(r));
    r.left = gSidStereoOut[0];
    r.right = gSidStereoOut[1];
    for (uint32_t c = 0; c < 3; c++) {
      r.sample[c] = sidChip(c).sample;
      r.filterOutput[c] = sidChip(c).filterOutput;
      sidFilterBands(sidChip(c), r.bands[c]);
    }
    records.push_back(r);
    if (n % 997 == 996) {
      sidFilterLanesRelease();
      for (uint32_t c = 0; c < 3; c++) {
        states.push_back(sidChip(c).filter.lp);
        states.push_back(sidChip(c).filter.bp);
        states.push_back(sidChip(c).filter.hp);
      }
    }
  }
  gIsolateSidMasterVolumeDigi = 0;
  sidFilterUseLanes(true);
  return records;
}

TEST(SidFilterLanes, ResidentLanesFollowEveryChangeAsTheChipByChipStep) {
  std::vector<int32_t> statesInLanes, statesByChip;
  int stepsInLanes = 0, stepsByChip = 0;
  const std::vector<StepRecord> inLanes = playThroughChanges(true, statesInLanes, stepsInLanes);
  const std::vector<StepRecord> byChip = playThroughChanges(false, statesByChip, stepsByChip);
  EXPECT_EQ(stepsByChip, 0);
  if (sidFilterUseLanes(true)) {
    EXPECT_GT(stepsInLanes, 3000) << "the three chips played in lanes";
  }
  ASSERT_EQ(inLanes.size(), byChip.size());
  for (size_t n = 0; n < inLanes.size(); n++) ASSERT_TRUE(inLanes[n] == byChip[n]) << "step " << n;
  ASSERT_EQ(statesInLanes.size(), statesByChip.size());
  for (size_t i = 0; i < statesInLanes.size(); i++)
    ASSERT_EQ(statesInLanes[i], statesByChip[i]) << "check " << i / 9 << " chip " << i / 3 % 3;
}

}  // namespace

// The note-frequency history: rows and weights of a painted note, the ring of columns, the voices'
// entries from the chips.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "frontend/visualizers/frequency_history.h"
#include "frontend/visualizers/scope_buffer.h"
#include "frontend/visualizers/visualizers.h"
#include "machine/vic/vic_ii.h"
#include "sid/sid_chip.h"
#include "sid/sid_harness.h"

namespace {

constexpr uint32_t kWhite = 0xFFFFFFFFu;

FrequencyHistory freshHistory() {
  FrequencyHistory h;
  frequencyHistoryInit(&h, 512, 972, 0.0f, 107.0f);
  return h;
}

TEST(FrequencyHistory, A4PaintsItsRowWithThicknessTwo) {
  FrequencyHistory h = freshHistory();
  EXPECT_EQ(h.rowsPerNote, 9.0f);
  NoteEntry a4;
  a4.note = 69.0f;
  a4.level = 255;
  a4.colour = 0xFF2080C0u;  // alpha 255, blue 0x20, green 0x80, red 0xC0
  frequencyHistorySetNote(&h, 0, a4);
  scrollIntensityGraph(&h, 1.0f, 2, nullptr, 128);
  // Row truncate(972 - 69.5 x 9) = truncate(346.5) = 346, fraction 0.5 x 255 = 127: rows 344 (255 - 127),
  // 345-347 (255) and 348 (127); full level and alpha give the weight as intensity.
  const struct {
    int row;
    uint32_t alpha;
  } rows[] = {{343, 0}, {344, 128}, {345, 255}, {346, 255}, {347, 255}, {348, 127}, {349, 0}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.row);
    const uint32_t cell = frequencyHistoryCell(h, r.row, 0);
    EXPECT_EQ(cell >> 24, r.alpha);
    if (r.alpha) {
      EXPECT_EQ(cell & 0xFFFFFFu, 0x2080C0u);
    }
  }
}

TEST(FrequencyHistory, LevelAndColourAlphaScaleTheIntensity) {
  const struct {
    uint8_t level;
    uint32_t alpha;
    uint32_t expected;  // at a row of weight 255
  } cases[] = {{255, 255, 255}, {128, 255, 128}, {255, 128, 128}, {128, 128, 64}, {1, 1, 0}};
  for (const auto& c : cases) {
    FrequencyHistory h = freshHistory();
    NoteEntry e;
    e.note = 69.0f;
    e.level = c.level;
    e.colour = (c.alpha << 24) | 0x00FFFFFFu;
    frequencyHistorySetNote(&h, 3, e);
    scrollIntensityGraph(&h, 1.0f, 2, nullptr, 128);
    EXPECT_EQ(frequencyHistoryCell(h, 346, 0) >> 24, c.expected) << int(c.level) << " " << c.alpha;
  }
}

TEST(FrequencyHistory, TwoNotesOnOneCellMix) {
  FrequencyHistory h = freshHistory();
  NoteEntry red{69.0f, 255, 0xFF0000FFu}, blue{69.0f, 255, 0xFFFF0000u};
  frequencyHistorySetNote(&h, 0, red);
  frequencyHistorySetNote(&h, 1, blue);
  scrollIntensityGraph(&h, 1.0f, 2, nullptr, 128);
  // Red first (alpha 255), then blue over it: each channel (old x 255 + 255 x new) / 255, held at 255.
  EXPECT_EQ(frequencyHistoryCell(h, 346, 0), 0xFFFF00FFu);
}

TEST(FrequencyHistory, EveryColumnOfAScrollIsPainted) {
  FrequencyHistory h = freshHistory();
  frequencyHistorySetNote(&h, 0, NoteEntry{69.0f, 255, kWhite});
  for (int frame = 0; frame < 3; ++frame) scrollIntensityGraph(&h, 2.0f, 2, nullptr, 128);
  for (int age = 0; age < 6; ++age) EXPECT_EQ(frequencyHistoryCell(h, 346, age) >> 24, 255u) << age;
  EXPECT_EQ(frequencyHistoryCell(h, 346, 6), 0u);
  EXPECT_EQ(h.columnsAdded, 6u);
  // Fractions of a column add up.
  scrollIntensityGraph(&h, 0.5f, 2, nullptr, 128);
  EXPECT_EQ(h.columnsAdded, 6u);
  scrollIntensityGraph(&h, 0.5f, 2, nullptr, 128);
  EXPECT_EQ(h.columnsAdded, 7u);
  // The ring: after a whole turn the oldest columns are cleared again when nothing is set.
  frequencyHistorySetNote(&h, 0, NoteEntry{});
  scrollIntensityGraph(&h, 512.0f, 2, nullptr, 128);
  for (int age = 0; age < 512; age += 37) EXPECT_EQ(frequencyHistoryCell(h, 346, age), 0u);
}

TEST(FrequencyHistory, NotesAtAndBeyondTheEdges) {
  const struct {
    float note;
    int row;  // a row that must be lit (-1: none)
  } cases[] = {{0.0f, 967}, {107.0f, 4}, {-1.0f, -1}, {108.5f, -1}, {1e30f, -1}, {-1e30f, -1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.note);
    FrequencyHistory h = freshHistory();
    frequencyHistorySetNote(&h, 0, NoteEntry{c.note, 255, kWhite});
    scrollIntensityGraph(&h, 1.0f, 2, nullptr, 128);
    int lit = 0;
    for (int r = 0; r < 972; ++r) lit += (frequencyHistoryCell(h, r, 0) >> 24) != 0;
    if (c.row < 0) {
      EXPECT_LE(lit, 2);  // at most the edge of the line
    } else {
      EXPECT_GT(frequencyHistoryCell(h, c.row, 0) >> 24, 0u);
    }
  }
}

TEST(FrequencyHistory, SpectrumFillsTheNewColumn) {
  FrequencyHistory h = freshHistory();
  ScopeChannel channel;
  channel.sampleRate = 44784;
  scopeBufferInit(&channel.buffer, 512, 32);
  for (int i = 0; i < 512 * 8; ++i) {
    const float v = static_cast<float>(0.5 * std::sin(2.0 * M_PI * 440.0 * i / 44784.0));
    const float values[5] = {v, 0, 0, 0, 0};
    scopePushFrame(&channel.buffer, values, false);
  }
  scrollIntensityGraph(&h, 1.0f, 2, &channel, 128);
  // Row r takes band ((971 - r) x 512 - 1) / 971: the 440 Hz bands (223..226, logarithmic) are rows
  // 545..548; the top row takes band 0.
  uint32_t best = 0;
  int bestRow = -1;
  for (int r = 0; r < 972; ++r) {
    const uint32_t cell = frequencyHistoryCell(h, r, 0);
    EXPECT_EQ(cell & 0xFFFFFFu, 0xFFFFFFu);
    if ((cell >> 24) > best) best = cell >> 24, bestRow = r;
  }
  EXPECT_GT(best, 0u);
  EXPECT_GE(bestRow, 543);
  EXPECT_LE(bestRow, 550);
}

// The entries the frame end takes from the chips.
TEST(FrequencyHistory, VoiceEntriesFromTheChips) {
  harnessPowerOn(4);
  SidChip& chip = gSidChip1;
  // Voice 1 at 440.03 Hz (register 7493 at the PAL clock), its envelope and the volume full.
  chip.registers[0] = 7493 & 0xFF;
  chip.registers[1] = 7493 >> 8;
  chip.registers[24] = 15;
  chip.voices[0].env.envelope = 255;
  NoteEntry e = frequencyHistoryVoiceEntry(0, 0, 985248.0);
  EXPECT_NEAR(e.note, 69.0, 0.01);
  EXPECT_EQ(e.level, 255);
  // Volume 14: 255 x 14 / 15; the isolated digi counts as volume 15.
  chip.registers[24] = 14;
  EXPECT_EQ(frequencyHistoryVoiceEntry(0, 0, 985248.0).level, 238);
  chip.modelFlags |= kSidFlagIsolatedDigi;
  EXPECT_EQ(frequencyHistoryVoiceEntry(0, 0, 985248.0).level, 255);
  chip.modelFlags &= ~kSidFlagIsolatedDigi;
  // The NTSC clock raises the note: 7493 x 1022727 / 2^24 = 456.8 Hz.
  EXPECT_NEAR(frequencyHistoryVoiceEntry(0, 0, 1022727.0).note, 69.0 + 12.0 * std::log2(456.77 / 440.0), 0.01);
  // Switched off in board byte 0, or a frequency of 0: no entry (and no note maths on 0 Hz).
  chip.config.bytes[0] &= ~0x08;
  EXPECT_EQ(frequencyHistoryVoiceEntry(0, 0, 985248.0).level, 0);
  chip.config.bytes[0] |= 0x08;
  chip.registers[0] = chip.registers[1] = 0;
  EXPECT_EQ(frequencyHistoryVoiceEntry(0, 0, 985248.0).level, 0);

  // The frame end: voice 1 paints two columns; a voice switched off paints nothing.
  chip.registers[0] = 7493 & 0xFF;
  chip.registers[1] = 7493 >> 8;
  chip.registers[24] = 15;
  gVideoStandard = 0;
  frequencyHistoryInit(&gFrequencyHistory, 512, 972, 0.0f, 107.0f);
  frequencyHistoryFrameEnd();
  EXPECT_EQ(gFrequencyHistory.columnsAdded, 2u);
  EXPECT_GT(frequencyHistoryCell(gFrequencyHistory, 346, 0) >> 24, 200u);
  EXPECT_GT(frequencyHistoryCell(gFrequencyHistory, 346, 1) >> 24, 200u);
  chip.config.bytes[0] &= ~0x08;
  frequencyHistoryInit(&gFrequencyHistory, 512, 972, 0.0f, 107.0f);
  frequencyHistoryFrameEnd();
  for (int r = 0; r < 972; ++r) ASSERT_EQ(frequencyHistoryCell(gFrequencyHistory, r, 0), 0u) << r;
  chip.voices[0].env.envelope = 0;
  harnessPowerOn(4);
}

TEST(FrequencyHistory, MirrorTakesTheNewColumns) {
  FrequencyHistory h = freshHistory();
  FrequencyHistoryMirror m;
  frequencyHistoryTakeColumns(h, &m);
  EXPECT_TRUE(m.whole);
  frequencyHistorySetNote(&h, 0, NoteEntry{69.0f, 255, kWhite});
  scrollIntensityGraph(&h, 2.0f, 2, nullptr, 128);
  frequencyHistoryTakeColumns(h, &m);
  EXPECT_FALSE(m.whole);
  ASSERT_EQ(m.changedSlots.size(), 2u);
  EXPECT_EQ(m.grid, h.grid);
  EXPECT_EQ(m.head, h.head);
  frequencyHistoryTakeColumns(h, &m);
  EXPECT_TRUE(m.changedSlots.empty());
  // More than a whole ring since the last take: everything.
  scrollIntensityGraph(&h, 600.0f, 2, nullptr, 128);
  frequencyHistoryTakeColumns(h, &m);
  EXPECT_TRUE(m.whole);
  EXPECT_EQ(m.grid, h.grid);
}

// The names at the history's right edge: at the usual window heights the rows are a few pixels high,
// so the names take turns by priority; none overlaps another, every C is named, and no unnamed note's
// name would fit between those drawn.
TEST(FrequencyHistory, NoteNamesAreDrawnWhereverTheyFit) {
  struct Case {
    float height;
    size_t atLeast;  // names drawn
    std::vector<int32_t> named, unnamed;
  };
  const Case cases[] = {
      {480.0f, 27, {0, 12, 60, 64, 69, 96}, {1, 61, 62, 67}},       // rows of 4.2 px: C, E and A of each octave
      {720.0f, 45, {0, 60, 62, 64, 67, 69, 105}, {61, 65, 71}},      // rows of 6.4 px: C, D, E, G and A
      {1080.0f, 45, {60, 62, 64, 67, 69}, {61, 65, 71}},             // rows of 9.8 px: the same, larger apart
      {1400.0f, 108, {1, 61, 106, 107}, {}},                          // rows of 12.7 px: every note
  };
  for (const Case& c : cases) {
    const float h = historyNameHeight(c.height);
    const std::vector<int32_t> notes = historyNamedNotes(c.height, h);
    EXPECT_GE(notes.size(), c.atLeast) << c.height;
    auto named = [&](int32_t n) { return std::find(notes.begin(), notes.end(), n) != notes.end(); };
    for (int32_t n : c.named) EXPECT_TRUE(named(n)) << c.height << ": note " << n;
    for (int32_t n : c.unnamed) EXPECT_FALSE(named(n)) << c.height << ": note " << n;
    for (int32_t octave = 0; octave < 9; ++octave) EXPECT_TRUE(named(12 * octave)) << c.height << ": C" << octave - 1;
    // No two names overlap; each unnamed note's name would touch a drawn one.
    for (size_t i = 1; i < notes.size(); ++i) {
      EXPECT_GE(historyNoteY(c.height, notes[i - 1]) - historyNoteY(c.height, notes[i]), h) << c.height;
    }
    for (int32_t n = 0; n <= 107; ++n) {
      if (named(n)) continue;
      bool blocked = false;
      for (int32_t m : notes) blocked = blocked || std::fabs(historyNoteY(c.height, n) - historyNoteY(c.height, m)) < h;
      EXPECT_TRUE(blocked) << c.height << ": note " << n << " would fit";
    }
  }
}

}  // namespace

/*
 * Keeps a scrolling grid of RGBA cells with one column slot per time step, used as a ring with
 * head at the newest column. Each frame, every voice of each enabled chip becomes a note entry
 * with pitch, level and colour. The scroll step clears each new column, or fills it from spectrum
 * bands, then paints the entries as soft horizontal lines. A mirror copies only the columns added
 * since it last took.
 */
#include "frontend/visualizers/frequency_history.h"

#include <algorithm>
#include <cmath>

#include "frontend/visualizers/note_maths.h"
#include "frontend/visualizers/scope_buffer.h"
#include "machine/vic/vic_ii.h"
#include "sid/sid_chip.h"

FrequencyHistory gFrequencyHistory;

namespace {
struct HistoryBuilt {
  // Sizes the global history during static initialisation, before any frame uses it.
  HistoryBuilt() { frequencyHistoryInit(&gFrequencyHistory, kHistoryColumns, kHistoryRows, kHistoryLowNote, kHistoryHighNote); }
};
HistoryBuilt gHistoryBuilt;

// Packs red in the low byte and blue in bits 16 to 23, with alpha fixed at 255.
constexpr uint32_t rgba(uint32_t r, uint32_t g, uint32_t b) { return r | g << 8 | b << 16 | 0xFFu << 24; }

// Paints one entry into the column slot.
void paintEntry(FrequencyHistory* h, uint32_t slot, const NoteEntry& e, uint32_t thickness) {
  // Higher notes land on smaller rows. For example, with 96 rows over 96 notes (rowsPerNote 1),
  // the note lowNote + 10 lands at 96 - 10.5 = 85.5.
  const double position = h->rows - (e.note - h->lowNote + 0.5) * h->rowsPerNote;
  const int32_t t = static_cast<int32_t>(thickness);
  // Far outside the grid nothing is painted (and no huge value becomes an integer).
  if (!(position > -t - 1.0 && position < h->rows + t + 1.0)) return;
  const int32_t r0 = static_cast<int32_t>(position);  // truncated
  // For a position of 85.5: r0 = 85, f = 127.
  const uint32_t f = static_cast<uint32_t>((position - r0) * 255.0);
  const uint32_t entryAlpha = e.colour >> 24;
  for (int32_t r = r0 - t; r <= r0 + t; ++r) {
    if (r < 0 || r >= h->rows) continue;
    // The line spans 2t + 1 rows. The top row gets 255 - f, the bottom row f, and the rows between
    // full weight, so fractional positions shade smoothly.
    const uint32_t weight = r == r0 - t ? 255 - f : r == r0 + t ? f : 255;
    // 65025 is 255 x 255. Level 255, alpha 255 and weight 255 give intensity 255.
    const uint32_t intensity = e.level * entryAlpha * weight / 65025;
    if (intensity == 0) continue;
    uint32_t& cell = h->grid[static_cast<size_t>(r) * h->columns + slot];
    const uint32_t oldAlpha = cell >> 24;
    // The new alpha is the larger of the two. Each channel averages old and new by their alphas
    // over that maximum, which cannot be 0 because intensity is above 0 here.
    const uint32_t alpha = std::max(intensity, oldAlpha);
    uint32_t out = std::min<uint32_t>(alpha, 255) << 24;
    for (int c = 0; c < 3; ++c) {
      const uint32_t oldChannel = cell >> (8 * c) & 0xFF, entryChannel = e.colour >> (8 * c) & 0xFF;
      out |= std::min<uint32_t>(255, (oldChannel * oldAlpha + intensity * entryChannel) / alpha) << (8 * c);
    }
    cell = out;
  }
}

}  // namespace

const uint32_t kVoiceColours[kHistoryVoices] = {
    rgba(255, 96, 96),  rgba(96, 255, 96),  rgba(96, 160, 255),   // chip 1
    rgba(255, 200, 64), rgba(64, 255, 220), rgba(220, 120, 255),  // chip 2
    rgba(255, 150, 40), rgba(180, 255, 40), rgba(255, 110, 200),  // chip 3
};

void frequencyHistoryInit(FrequencyHistory* h, int32_t columns, int32_t rows, float lowNote, float highNote) {
  h->columns = columns;
  h->rows = rows;
  h->lowNote = lowNote;
  // Counts both ends of the note range, so 96 rows over notes 24..119 gives 1 row per note.
  h->rowsPerNote = static_cast<float>(rows) / (highNote - lowNote + 1.0f);
  h->fraction = 0.0f;
  h->grid.assign(static_cast<size_t>(columns) * rows, 0u);
  h->head = 0;
  h->columnsAdded = 0;
  h->entries.fill(NoteEntry{});
}

void frequencyHistorySetNote(FrequencyHistory* h, uint32_t index, const NoteEntry& entry) {
  if (index < h->entries.size()) h->entries[index] = entry;
}

void scrollIntensityGraph(FrequencyHistory* h, float columnsToAdvance, uint32_t thickness, ScopeChannel* channel,
                          uint8_t gain) {
  if (h->columns <= 0 || h->rows <= 0) return;
  if (channel) spectrumAnalyze(channel, true);
  // Whole columns are added as the fraction passes 1. A step of 2.0 adds two columns per call, and
  // 0.5 adds one every second call.
  h->fraction += columnsToAdvance;
  const int32_t bands = channel ? channel->buffer.columns : 0;
  while (h->fraction >= 1.0f) {
    h->fraction -= 1.0f;
    h->head = (h->head + 1) % static_cast<uint32_t>(h->columns);
    ++h->columnsAdded;
    for (int32_t r = 0; r < h->rows; ++r) {
      uint32_t cell = 0;
      if (channel && bands > 0 && h->rows > 1) {
        // Row 0 at the top reads the last band, and the bottom row reads band 0, since -1 / (rows
        // - 1) truncates to 0. The clamp keeps other values in range.
        const int32_t band = ((h->rows - r - 1) * bands - 1) / (h->rows - 1);
        const float level = gain * channel->buffer.bands[std::clamp(band, 0, bands - 1)];
        const uint32_t intensity = static_cast<uint32_t>(std::clamp(level, 0.0f, 255.0f));
        // Spectrum cells are white, with alpha equal to the gained level clamped to 0..255.
        cell = 0x00FFFFFFu | intensity << 24;
      }
      h->grid[static_cast<size_t>(r) * h->columns + h->head] = cell;
    }
    // Every column added is painted: a held note stays an unbroken line.
    for (const NoteEntry& e : h->entries)
      if (e.level) paintEntry(h, h->head, e, thickness);
  }
}

uint32_t frequencyHistoryCell(const FrequencyHistory& h, int32_t row, int32_t age) {
  // Age 0 is the newest column. Ages at or above columns wrap around.
  const uint32_t slot = (h.head + static_cast<uint32_t>(h.columns) - static_cast<uint32_t>(age % h.columns)) % h.columns;
  return h.grid[static_cast<size_t>(row) * h.columns + slot];
}

NoteEntry frequencyHistoryVoiceEntry(uint32_t chipIndex, uint32_t voice, double clockHz) {
  const SidChip& chip = sidChip(chipIndex);
  NoteEntry e;
  e.colour = kVoiceColours[chipIndex * 3 + voice];
  // While the voice's bit (0x08 shifted by the voice) is clear, the entry keeps only its colour,
  // and its zero level paints nothing.
  if (!(chip.config.bytes[0] & (0x08u << voice))) return e;
  const uint32_t reg = voice * 7;
  const uint32_t frequency = (chip.registers[reg] & 0xFF) | (chip.registers[reg + 1] & 0xFF) << 8;
  // The voice's 16-bit frequency sits 7 registers apart per voice. Hz is frequency x clock / 2^24:
  // 7493 at 985248 Hz gives about 440 Hz.
  const double hz = frequency * clockHz / 16777216.0;
  const double note = hzToNote(hz);
  // The test is false only for NaN, so a NaN note is skipped.
  if (!(note == note)) return e;  // frequency 0: no note
  // The chip's volume is the low nibble of register 24, or a full 15 when the isolated-digi flag
  // is set.
  const uint32_t volume = (chip.modelFlags & kSidFlagIsolatedDigi) ? 15 : (chip.registers[24] & 15);
  e.note = static_cast<float>(note);
  e.level = static_cast<uint8_t>(chip.voices[voice].env.envelope * volume / 15);
  return e;
}

void frequencyHistoryFrameEnd() {
  // A video standard index out of range falls back to the first timing entry.
  const double clockHz = kVideoStandardTiming[gVideoStandard < kVideoStandardCount ? gVideoStandard : 0].clockHz;
  // Chips that are not enabled get empty entries, which erases any note left from an earlier
  // frame.
  const bool present[3] = {true, gSid2Enabled != 0, gSid3Enabled != 0};
  for (uint32_t chip = 0; chip < 3; ++chip)
    for (uint32_t voice = 0; voice < 3; ++voice)
      frequencyHistorySetNote(&gFrequencyHistory, chip * 3 + voice,
                              present[chip] ? frequencyHistoryVoiceEntry(chip, voice, clockHz) : NoteEntry{});
  scrollIntensityGraph(&gFrequencyHistory, 2.0f, 2, nullptr, 128);
}

void frequencyHistoryTakeColumns(const FrequencyHistory& h, FrequencyHistoryMirror* m) {
  const size_t cells = static_cast<size_t>(h.columns) * h.rows;
  m->changedSlots.clear();
  const uint64_t added = h.columnsAdded - m->columnsTaken;
  // A full copy is taken when the size differs, when the history has wrapped completely since the
  // last take, or when the counter has gone backwards after a re-init.
  if (m->grid.size() != cells || added >= static_cast<uint64_t>(h.columns) || h.columnsAdded < m->columnsTaken) {
    m->grid = h.grid;
    m->whole = true;
  } else {
    m->whole = false;
    for (uint64_t k = 0; k < added; ++k) {
      // Walks back from head. For example, with head 10 and 2 added columns, slots 10 and 9 are
      // copied and listed as changed.
      const uint32_t slot = static_cast<uint32_t>((h.head + h.columns - k) % h.columns);
      for (int32_t r = 0; r < h.rows; ++r) {
        const size_t at = static_cast<size_t>(r) * h.columns + slot;
        m->grid[at] = h.grid[at];
      }
      m->changedSlots.push_back(slot);
    }
  }
  m->head = h.head;
  m->columnsTaken = h.columnsAdded;
}

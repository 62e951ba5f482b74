// The note-frequency history (visualizer mode 5): a scrolling piano-roll grid of the voices' notes.
//
// The grid's columns form a ring: a scroll moves the newest column slot (head) on instead of shifting
// every cell, and the picture is drawn from the slot after the head (the texture repeats). The emulation
// thread scrolls and paints it at each frame end; the render thread copies the columns added since its
// last look while the emulation thread is parked (frequencyHistoryTakeColumns).
#pragma once

#include <array>
#include <cstdint>
#include <vector>

struct ScopeChannel;

struct NoteEntry {
  float note = 0.0f;    // note number with its fraction
  uint8_t level = 0;    // 0: none
  uint32_t colour = 0;  // RGBA bytes in memory order (R in the low byte)
};

constexpr int32_t kHistoryColumns = 512;
constexpr int32_t kHistoryLowNote = 0;
constexpr int32_t kHistoryHighNote = 107;
constexpr int32_t kHistoryRowsPerNote = 9;
constexpr int32_t kHistoryRows = (kHistoryHighNote - kHistoryLowNote + 1) * kHistoryRowsPerNote;  // 972
constexpr int32_t kHistoryVoices = 9;

struct FrequencyHistory {
  int32_t columns = 0;
  int32_t rows = 0;
  float lowNote = 0.0f;
  float rowsPerNote = 0.0f;
  float fraction = 0.0f;  // of a column not yet scrolled
  // rows x columns cells, row-major: colour in the low three bytes, intensity in the top byte.
  std::vector<uint32_t> grid;
  uint32_t head = 0;           // slot of the newest (rightmost) column
  uint64_t columnsAdded = 0;   // every column scrolled in so far
  std::array<NoteEntry, kHistoryVoices> entries{};  // what the next columns paint, by voice
};

extern FrequencyHistory gFrequencyHistory;

void frequencyHistoryInit(FrequencyHistory* history, int32_t columns, int32_t rows, float lowNote, float highNote);
void frequencyHistorySetNote(FrequencyHistory* history, uint32_t index, const NoteEntry& entry);
// Advances by the given columns (the fraction is kept): each whole column becomes the new head, filled
// from the channel's spectrum (analysed first, logarithmic; intensity min(255, gain x band), white) or
// cleared without one, and painted with every entry of non-zero level, lineThickness rows above and below
// its row.
void scrollIntensityGraph(FrequencyHistory* history, float columnsToAdvance, uint32_t lineThickness,
                          ScopeChannel* channel, uint8_t gain);
// The cell of a row in the column `age` columns before the newest (0: the newest).
uint32_t frequencyHistoryCell(const FrequencyHistory& history, int32_t row, int32_t age);

// The frame end in mode 5 (emulation thread): one entry per voice of the three chips (absent chips and
// voices switched off in board byte 0 get none), then two columns with thickness 2 and no channel.
void frequencyHistoryFrameEnd();
// The entry of a voice at this moment: note of frequency register x clock / 2^24, level = envelope x
// volume / 15 (volume 15 with the isolated digi), 0 when switched off or the frequency is 0.
NoteEntry frequencyHistoryVoiceEntry(uint32_t chip, uint32_t voice, double clockHz);
// The colour of each of the nine voices (RGBA bytes, R low).
extern const uint32_t kVoiceColours[kHistoryVoices];

// The render side's copy of the grid: the columns added since the last take are copied in, and their
// slots listed (the caller uploads them). Call while the emulation thread is parked.
struct FrequencyHistoryMirror {
  std::vector<uint32_t> grid;
  uint32_t head = 0;
  uint64_t columnsTaken = 0;
  std::vector<uint32_t> changedSlots;
  bool whole = true;  // every slot changed (first take, or more columns than the ring holds)
};
void frequencyHistoryTakeColumns(const FrequencyHistory& history, FrequencyHistoryMirror* mirror);

// The visualizers' screens (SHOW_VISUALIZERS 1-5): what the render thread hands the feed, the panel layout
// of each mode (pure) and the drawing (host/ui/visualizers_gl.cpp).
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "frontend/visualizers/frequency_history.h"

struct BitmapFont;

// The display gain of the SID-fed scopes (the input scope's is the audio input's gAudioInputScale).
extern std::atomic<double> gVisualizerOutputScale;

// Render thread, while the emulation thread is parked (before the next frame is requested): hands the
// mode to the feed, the SID channels their sample rate (one frame per SID step: clock / 22 of the video
// standard), serves a reset and copies the history's new columns into gFrequencyHistoryMirror.
void visualizersTakeWhileParked(int32_t mode, uint8_t videoStandard);
extern FrequencyHistoryMirror gFrequencyHistoryMirror;

// The sample rate of the SID-fed channels under a video standard (clock / 22, rounded).
int32_t visualizerSidSampleRate(uint8_t videoStandard);

// One panel of a screen: a channel drawn into a rectangle of the window.
enum class PanelKind : uint8_t {
  kScope,           // trace of plane 0 (and the spectrum when shown)
  kInputUnderlay,   // mode 4's middle band: the input again in a second colour, always logarithmic
  kFilter,          // the filter channel's five traces with their labels
};
struct VisualizerPanel {
  PanelKind kind = PanelKind::kScope;
  uint32_t channel = 0;
  float x = 0, y = 0, width = 0, height = 0;
  std::string caption;
  uint32_t captionFlags = 0;  // 1 from the right, 2 from the bottom, 4 centred
  bool dimmed = false;        // a voice switched off in its chip's board byte 0
};
// What the layout depends on besides the window.
struct VisualizerChips {
  bool present[3] = {true, false, false};
  bool isolatedDigi[3] = {false, false, false};
  uint8_t boardByte0[3] = {0xF8, 0xF8, 0xF8};
  uint8_t model = 0;  // chip 1's model (board byte 0 bits 0-2)
};
VisualizerChips visualizerChipsNow();
// The panels of modes 1-4 in drawing order (mode 5 and 0: none).
std::vector<VisualizerPanel> visualizerLayout(int32_t mode, float width, float height, const VisualizerChips& chips);

// The history's geometry in mode 5: the grid drawn from y 12 with height H - 24, one note row's height.
float historyRowHeight(float height);
// The y of the centre of a note's row.
float historyNoteY(float height, int32_t note);
// The height of the note names at the right edge: as tall as a row (at most 18 pixels) where rows are
// at least 12 pixels, else 12 pixels.
float historyNameHeight(float height);
// The notes whose names are drawn, ascending: each where its name, centred on its row, does not reach
// into the names already placed, taken in this order: the C of every octave, then A, E, G, D, F, B
// and the sharps. Tall rows name every note.
std::vector<int32_t> historyNamedNotes(float height, float nameHeight);

// Drawing (render thread, GL): the screen of the mode after the machine screen. paused: the spectra stay
// as they were (the middle band of mode 4 is analysed anyway).
struct VisualizerDrawInputs {
  int32_t mode = 0;
  float width = 0, height = 0;
  bool spectrum = true;
  bool logarithmic = true;
  bool paused = false;
  float rasterFraction = 0.0f;  // raster line / (lines per frame - 1) at the hand-off
  bool cursorHidden = false;
  // The music player's screen is drawn over the visualizers, and the filter analyser over it: the filter
  // panels wait for drawVisualizerFilterPanels.
  bool filterPanelsLater = false;
  const BitmapFont* font = nullptr;
};
void drawVisualizers(const VisualizerDrawInputs& in);
// Mode 4's filter analyser alone (after the music player's screen).
void drawVisualizerFilterPanels(const VisualizerDrawInputs& in);
void visualizersReleaseTextures();

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "frontend/visualizers/scope_buffer.h"
#include "frontend/visualizers/visualizers.h"
#include "machine/emulation/loop_hooks.h"
#include "machine/vic/vic_ii.h"
#include "sid/sid_chip.h"

FrequencyHistoryMirror gFrequencyHistoryMirror;

int32_t visualizerSidSampleRate(uint8_t videoStandard) {
  const VideoStandardTiming& t = kVideoStandardTiming[videoStandard < kVideoStandardCount ? videoStandard : 0];
  return static_cast<int32_t>(std::lround(t.clockHz / 22.0));
}

void visualizersTakeWhileParked(int32_t mode, uint8_t videoStandard) {
  gVisualizerFeedMode.store(static_cast<uint8_t>(mode >= 0 && mode <= 5 ? mode : 0), std::memory_order_relaxed);
  const int32_t rate = visualizerSidSampleRate(videoStandard);
  for (uint32_t i = 0; i < kScopeChannelCount; ++i)
    if (i != kScopeChannelInput) gScopeChannels[i].sampleRate = rate;
  visualizersServeReset();
  if (mode == 5) frequencyHistoryTakeColumns(gFrequencyHistory, &gFrequencyHistoryMirror);
}

VisualizerChips visualizerChipsNow() {
  VisualizerChips c;
  c.present[1] = gSid2Enabled != 0;
  c.present[2] = gSid3Enabled != 0;
  for (uint32_t i = 0; i < 3; ++i) {
    const SidChip& chip = sidChip(i);
    c.isolatedDigi[i] = (chip.modelFlags & kSidFlagIsolatedDigi) != 0;
    c.boardByte0[i] = chip.config.bytes[0];
  }
  c.model = gSidChip1.config.bytes[0] & 7;
  return c;
}

namespace {

// The captions of a chip's group: "OSC1".. for chip 1, "OSC1|4".. for the second group, "OSC1|4|7".. for
// the third.
std::string voiceCaption(uint32_t group, uint32_t voice) {
  char text[32];
  if (group == 0) std::snprintf(text, sizeof(text), "OSC%u", voice + 1);
  else if (group == 1) std::snprintf(text, sizeof(text), "OSC%u|%u", voice + 1, voice + 4);
  else std::snprintf(text, sizeof(text), "OSC%u|%u|%u", voice + 1, voice + 4, voice + 7);
  return text;
}

// A chip's panels side by side (row) or stacked (column) in a rectangle.
void chipGroup(std::vector<VisualizerPanel>* out, const VisualizerChips& chips, uint32_t chip, uint32_t group,
               float x, float y, float width, float height, bool row) {
  const uint32_t count = chips.isolatedDigi[chip] ? 4 : 3;
  for (uint32_t k = 0; k < count; ++k) {
    VisualizerPanel p;
    p.channel = scopeVoiceChannel(chip, k);
    p.caption = k < 3 ? voiceCaption(group, k) : "Master volume digi";
    p.dimmed = k < 3 && !(chips.boardByte0[chip] & (0x08u << k));
    if (row) {
      p.x = x + width * k / count;
      p.y = y;
      p.width = width / count;
      p.height = height;
    } else {
      p.x = x;
      p.y = y + height * k / count;
      p.width = width;
      p.height = height / count;
    }
    out->push_back(p);
  }
}

}  // namespace

std::vector<VisualizerPanel> visualizerLayout(int32_t mode, float W, float H, const VisualizerChips& chips) {
  std::vector<VisualizerPanel> out;
  const uint32_t model = chips.model & 7;
  if (mode == 1) {
    VisualizerPanel p;
    p.channel = kScopeChannelOutput;
    p.width = W;
    p.height = H;
    p.caption = kSidModelNames[model];
    out.push_back(p);
  } else if (mode == 4) {
    const float third = H / 3.0f;
    VisualizerPanel input;
    input.channel = kScopeChannelInput;
    input.width = W;
    input.height = third;
    input.caption = "External input";
    out.push_back(input);
    VisualizerPanel under = input;
    under.kind = PanelKind::kInputUnderlay;
    under.y = third;
    under.caption.clear();
    out.push_back(under);
    VisualizerPanel output;
    output.channel = kScopeChannelOutput;
    output.y = third;
    output.width = W;
    output.height = third;
    output.caption = kSidModelExternalNames[model];
    out.push_back(output);
    VisualizerPanel filter;
    filter.kind = PanelKind::kFilter;
    filter.channel = kScopeChannelFilter;
    filter.y = 2.0f * third;
    filter.width = W;
    filter.height = H - 2.0f * third;
    filter.caption = "Tulvan filter analyzer";
    out.push_back(filter);
  } else if (mode == 2 || mode == 3) {
    uint32_t chipList[3], groups = 0;
    for (uint32_t c = 0; c < 3; ++c)
      if (chips.present[c]) chipList[groups++] = c;
    float top = 0.0f, area = H;
    if (mode == 3) {
      VisualizerPanel output;
      output.channel = kScopeChannelOutput;
      output.width = W;
      output.height = H / 2.0f;
      output.caption = kSidModelNames[model];
      out.push_back(output);
      top = H / 2.0f;
      area = H - top;
      // Each chip's panels side by side in a row of the lower half.
      for (uint32_t g = 0; g < groups; ++g)
        chipGroup(&out, chips, chipList[g], g, 0.0f, top + area * g / groups, W, area / groups, true);
    } else {
      // Each chip's panels stacked in a column (one chip: the whole window).
      for (uint32_t g = 0; g < groups; ++g)
        chipGroup(&out, chips, chipList[g], g, W * g / groups, 0.0f, W / groups, H, false);
    }
  }
  return out;
}

float historyRowHeight(float height) { return (height - 24.0f) / (kHistoryHighNote - kHistoryLowNote + 1); }

float historyNoteY(float height, int32_t note) {
  return 12.0f + (height - 24.0f) * (1.0f - (note - kHistoryLowNote + 0.5f) / (kHistoryHighNote - kHistoryLowNote + 1));
}

float historyNameHeight(float height) {
  const float row = historyRowHeight(height);
  return row >= 12.0f ? std::min(row * 0.95f, 18.0f) : 12.0f;
}

std::vector<int32_t> historyNamedNotes(float height, float nameHeight) {
  static const int32_t kOrder[12] = {0, 9, 4, 7, 2, 5, 11, 1, 3, 6, 8, 10};  // semitones by priority
  std::vector<std::pair<float, float>> placed;  // the names' spans (top, bottom)
  std::vector<int32_t> notes;
  for (int32_t semitone : kOrder) {
    for (int32_t note = kHistoryLowNote; note <= kHistoryHighNote; ++note) {
      if (note % 12 != semitone) continue;
      const float y = historyNoteY(height, note);
      const float top = y - 0.5f * nameHeight, bottom = y + 0.5f * nameHeight;
      bool clear = true;
      for (const auto& span : placed) {
        if (top < span.second && span.first < bottom) {
          clear = false;
          break;
        }
      }
      if (!clear) continue;
      placed.emplace_back(top, bottom);
      notes.push_back(note);
    }
  }
  std::sort(notes.begin(), notes.end());
  return notes;
}

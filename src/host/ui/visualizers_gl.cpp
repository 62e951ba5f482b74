// The visualizers' screens in GL: scope traces, spectrum bars, panels with captions, and the note-frequency
// history's texture with its note lines and names. Render thread, over the machine screen.
#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "frontend/render/gl_layer.h"
#include "frontend/ui/overlay_draw.h"
#include "frontend/visualizers/note_maths.h"
#include "frontend/visualizers/scope_buffer.h"
#include "frontend/visualizers/visualizers.h"
#include "host/ui/pixel_space.h"

namespace {

// Pixel space, untextured, blending by alpha.
struct PlainPixels : PixelSpace {
  PlainPixels() {
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_DEPTH_TEST);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  }
};

void colourOf(uint32_t rgba, float alphaScale, float out[4]) {
  for (int c = 0; c < 4; ++c) out[c] = static_cast<float>(rgba >> (8 * c) & 0xFF) / 255.0f;
  out[3] *= alphaScale;
}

constexpr uint32_t rgba(uint32_t r, uint32_t g, uint32_t b, uint32_t a = 255) { return r | g << 8 | b << 16 | a << 24; }

// Trace colours (RGBA, R low).
constexpr uint32_t kOutColour = rgba(120, 255, 120);
constexpr uint32_t kInColour = rgba(255, 255, 255);
constexpr uint32_t kLpColour = rgba(255, 110, 110);
constexpr uint32_t kBpColour = rgba(255, 220, 80);
constexpr uint32_t kHpColour = rgba(110, 170, 255);
constexpr uint32_t kSpectrumColour = rgba(80, 160, 255);
constexpr uint32_t kUnderlayColour = rgba(255, 140, 60);
constexpr uint32_t kUnderlaySpectrumColour = rgba(255, 110, 40);
constexpr uint32_t kCaptionColour = rgba(255, 255, 255);
constexpr uint32_t kDimCaptionColour = rgba(255, 255, 255, 90);

// Caption text height for a window: read at a glance, never larger than a quarter of a panel.
float captionHeight(float windowHeight) { return std::clamp(windowHeight * 0.028f, 14.0f, 30.0f); }

TextureRecord gHistoryTexture;

}  // namespace

// Draws a trace of the buffer: 0-4 a display line as a polyline, 5 the band magnitudes as bars rising from
// the baseline. Alpha is drawn at half.
void drawScopeTrace(ScopeBuffer* b, uint32_t trace, float x, float baseline, float width, float scale, float yMin,
                    float yMax, uint32_t colour) {
  if (trace > 5 || b->columns < 2) return;
  float c[4];
  colourOf(colour, 0.5f, c);
  const int32_t n = b->columns;
  PlainPixels space;
  glColor4fv(c);
  if (trace < 5) {
    const std::vector<float>& line = b->display[trace];
    float* v = b->vertices.data();
    for (int32_t i = 0; i < n; ++i) {
      v[2 * i] = x + i * width / (n - 1);
      v[2 * i + 1] = std::clamp(baseline - scale * line[i], yMin, yMax);
    }
    glLineWidth(2.0f);
    glBegin(GL_LINE_STRIP);
    for (int32_t i = 0; i < n; ++i) glVertex2f(v[2 * i], v[2 * i + 1]);
    glEnd();
    glLineWidth(1.0f);
    return;
  }
  glBegin(GL_QUADS);
  const float step = width / n;
  for (int32_t i = 0; i < n; ++i) {
    const float top = std::clamp(baseline - scale * b->bands[i], yMin, yMax);
    if (top >= baseline) continue;
    const float left = x + i * step;
    glVertex2f(left, top);
    glVertex2f(left + step, top);
    glVertex2f(left + step, baseline);
    glVertex2f(left, baseline);
  }
  glEnd();
}

// A panel: its spectrum (unless kept, analysed first), the traces with colours, the caption and, with
// more than one trace, the labels IN, LP, BP, HP, OUT. colours: OUT, IN, LP, BP, HP, spectrum, caption
// (0: not drawn).
void drawScopePanel(ScopeChannel* channel, const BitmapFont* font, const char* caption, uint32_t alignment, float x,
                    float y, float width, float height, const uint32_t colours[7], bool logarithmic,
                    bool keepSpectrum, float textHeight) {
  ScopeBuffer* b = &channel->buffer;
  if (!keepSpectrum) {
    if (colours[5]) spectrumAnalyze(channel, logarithmic);
    else scopeExtractTriggeredFrame(b, scopeTriggerWindow(*channel));
  }
  const float bottom = y + height;
  if (colours[5]) drawScopeTrace(b, 5, x, bottom, width, height, y, bottom, colours[5]);
  // Planes: 0 output, 1 input, 2 low-, 3 band-, 4 high-pass; drawn IN, LP, BP, HP, then OUT on top.
  const uint32_t order[5] = {1, 2, 3, 4, 0};
  int traces = 0;
  for (uint32_t k : order) {
    if (!colours[k]) continue;
    ++traces;
    drawScopeTrace(b, k, x, y + height * 0.5f, width, height * 0.5f, y, bottom, colours[k]);
  }
  float c[4];
  if (caption && *caption && colours[6]) {
    colourOf(colours[6], 1.0f, c);
    float cx = x + 16.0f, cy = y + 16.0f;
    uint32_t flags = 0;
    if (alignment & 4) {
      cx = x + width * 0.5f;
      flags |= kAlignCenterX;
    } else if (alignment & 1) {
      cx = x + width - 16.0f;
      flags |= kAlignRight;
    }
    if (alignment & 2) {
      cy = bottom - 16.0f;
      flags |= kAlignBottom;
    }
    drawText(font, cx, cy, textHeight, c, caption, flags);
  }
  if (traces > 1) {
    static const char* const kLabels[5] = {"IN", "LP", "BP", "HP", "OUT"};
    for (uint32_t k = 0; k < 5; ++k) {
      if (!colours[order[k]]) continue;
      colourOf(colours[order[k]], 1.0f, c);
      drawText(font, x + width - 16.0f, y + 48.0f + 16.0f * k, std::min(textHeight, 15.0f), c, kLabels[k], kAlignRight);
    }
  }
}

namespace {

// A dark backing that keeps the traces readable over the machine screen.
void drawBacking(float x, float y, float width, float height) {
  PlainPixels space;
  glColor4f(0.0f, 0.0f, 0.0f, 0.55f);
  glBegin(GL_QUADS);
  glVertex2f(x, y);
  glVertex2f(x + width, y);
  glVertex2f(x + width, y + height);
  glVertex2f(x, y + height);
  glEnd();
  // A thin frame between panels.
  glColor4f(1.0f, 1.0f, 1.0f, 0.15f);
  glBegin(GL_LINE_LOOP);
  glVertex2f(x + 0.5f, y + 0.5f);
  glVertex2f(x + width - 0.5f, y + 0.5f);
  glVertex2f(x + width - 0.5f, y + height - 0.5f);
  glVertex2f(x + 0.5f, y + height - 0.5f);
  glEnd();
}

// The panels of the mode: all of them, all but the filter analyser, or the filter analyser alone.
enum class PanelSet : uint8_t { kAll, kAllButFilter, kFilterOnly };

void drawPanels(const VisualizerDrawInputs& in, PanelSet set) {
  const std::vector<VisualizerPanel> panels = visualizerLayout(in.mode, in.width, in.height, visualizerChipsNow());
  const float text = captionHeight(in.height);
  for (const VisualizerPanel& p : panels) {
    const bool filter = p.kind == PanelKind::kFilter;
    if ((set == PanelSet::kAllButFilter && filter) || (set == PanelSet::kFilterOnly && !filter)) continue;
    ScopeChannel* channel = &gScopeChannels[p.channel];
    uint32_t colours[7] = {0, 0, 0, 0, 0, 0, 0};
    bool logarithmic = in.logarithmic, keep = in.paused;
    switch (p.kind) {
      case PanelKind::kScope:
        colours[0] = p.channel == kScopeChannelInput ? kInColour : kOutColour;
        if (in.spectrum) colours[5] = kSpectrumColour;
        // Over mode 4's input underlay the output panel has no backing of its own.
        if (!(in.mode == 4 && p.channel == kScopeChannelOutput)) drawBacking(p.x, p.y, p.width, p.height);
        break;
      case PanelKind::kInputUnderlay:
        colours[0] = kUnderlayColour;
        if (in.spectrum) colours[5] = kUnderlaySpectrumColour;
        logarithmic = true;
        keep = false;
        drawBacking(p.x, p.y, p.width, p.height);
        break;
      case PanelKind::kFilter:
        colours[0] = kOutColour;
        colours[1] = kInColour;
        colours[2] = kLpColour;
        colours[3] = kBpColour;
        colours[4] = kHpColour;
        if (in.spectrum) colours[5] = kSpectrumColour;
        drawBacking(p.x, p.y, p.width, p.height);
        break;
    }
    colours[6] = p.dimmed ? kDimCaptionColour : kCaptionColour;
    drawScopePanel(channel, in.font, p.caption.c_str(), p.captionFlags, p.x, p.y, p.width, p.height, colours,
                   logarithmic, keep, std::min(text, p.height * 0.25f));
  }
}

// Mode 5: the grid (uploaded column by column as it grows), scrolled smoothly between frames; the note
// lines and names over it.
void drawHistory(const VisualizerDrawInputs& in) {
  FrequencyHistoryMirror& m = gFrequencyHistoryMirror;
  const uint32_t columns = kHistoryColumns, rows = kHistoryRows;
  if (m.grid.size() != static_cast<size_t>(columns) * rows) return;
  if (!gHistoryTexture.id || m.whole) {
    textureUpload(&gHistoryTexture, columns, rows, columns, m.grid.data(), kMipmapNone, kGlRgba, kGlRepeat, kGlRgba,
                  kGlUnsignedByte);
    m.whole = false;
    m.changedSlots.clear();
  } else if (!m.changedSlots.empty()) {
    glBindTexture(GL_TEXTURE_2D, gHistoryTexture.id);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, static_cast<GLint>(columns));
    for (uint32_t slot : m.changedSlots) {
      glPixelStorei(GL_UNPACK_SKIP_PIXELS, static_cast<GLint>(slot));
      glTexSubImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(slot), 0, 1, static_cast<GLsizei>(rows), GL_RGBA,
                      GL_UNSIGNED_BYTE, m.grid.data());
    }
    glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    m.changedSlots.clear();
  }
  const float W = in.width, H = in.height;
  const float s = W * 2.0f / columns;  // one frame's scroll
  const float shift = s * std::clamp(in.rasterFraction, 0.0f, 1.0f);
  // The oldest slot (after the head) at the left edge; the texture repeats.
  const float u0 = static_cast<float>((m.head + 1) % columns) / columns;
  {
    PlainPixels space;
    glColor4f(0.0f, 0.0f, 0.0f, 0.6f);
    glBegin(GL_QUADS);
    glVertex2f(0, 0);
    glVertex2f(W, 0);
    glVertex2f(W, H);
    glVertex2f(0, H);
    glEnd();
  }
  const float white[4] = {1.0f, 1.0f, 1.0f, 1.0f};
  // The newest frame's columns stand beyond the right edge at the frame's start and come in as the
  // picture shifts by the raster line of the hand-off.
  drawTexturedQuadRegion(&gHistoryTexture, -shift, 12.0f, W + s, H - 24.0f, u0, 0.0f, u0 + 1.0f, 1.0f, white, 0);
  glBindTexture(GL_TEXTURE_2D, 0);
  const float row = historyRowHeight(H);
  const float nameHeight = historyNameHeight(H);
  {
    PlainPixels space;
    glBegin(GL_QUADS);
    for (int32_t note = kHistoryLowNote; note <= kHistoryHighNote; ++note) {
      const bool c = note % 12 == 0, middle = note == 60;
      const float thick = row * (middle ? 0.25f : 0.125f);
      const float y = historyNoteY(H, note);
      if (middle) glColor4f(0.6f, 1.0f, 0.2f, 0.1f);
      else glColor4f(1.0f, 1.0f, 1.0f, c ? 0.1f : 0.05f);
      glVertex2f(0, y - thick * 0.5f);
      glVertex2f(W, y - thick * 0.5f);
      glVertex2f(W, y + thick * 0.5f);
      glVertex2f(0, y + thick * 0.5f);
    }
    glEnd();
  }
  // The names of the notes wherever they fit, the C of each octave first.
  for (const int32_t note : historyNamedNotes(H, nameHeight)) {
    const float y = historyNoteY(H, note);
    const float colour[4] = {1.0f, 1.0f, 1.0f, note % 12 == 0 ? 0.85f : 0.6f};
    drawText(in.font, W - 8.0f, y, nameHeight, colour, kNoteNames[note], kAlignRight | kAlignCenterY);
    if (in.cursorHidden) drawText(in.font, W * 0.5f, y, nameHeight, colour, kNoteNames[note], kAlignRight | kAlignCenterY);
  }
}

}  // namespace

void drawVisualizers(const VisualizerDrawInputs& in) {
  if (in.mode <= 0 || in.mode > 5 || in.width <= 0 || in.height <= 0) return;
  if (in.mode == 5) drawHistory(in);
  else drawPanels(in, in.filterPanelsLater ? PanelSet::kAllButFilter : PanelSet::kAll);
  glDisable(GL_TEXTURE_2D);
}

void drawVisualizerFilterPanels(const VisualizerDrawInputs& in) {
  if (in.mode != 4 || in.width <= 0 || in.height <= 0) return;
  drawPanels(in, PanelSet::kFilterOnly);
  glDisable(GL_TEXTURE_2D);
}

void visualizersReleaseTextures() { releaseTexture(&gHistoryTexture); }

// Drawing of the music player's screen (render thread, GL): the first block slides in from below as the
// tune fades in, the STIL text sits centred on the window, the tune's lines, its progress bar and time,
// the playlist and the next item stand at the bottom.
#include <string>

#include "frontend/ui/overlay_draw.h"
#include "frontend/ui/psid_player.h"
#include "host/ui/ui_screens.h"

namespace {

struct PsidLayout {
  float scale, step, slide;
};

void drawLine(const UiDrawContext& ui, const PsidLayout& layout, float y, const std::string& text, float alpha) {
  const float yellow[4] = {1.0f, 1.0f, 0.0f, alpha};
  drawText(ui.font, 12.0f, y, layout.scale, yellow, text.c_str(), 0, ui.width - 24.0f);
}

}  // namespace

void drawPsidScreen(const UiDrawContext& ui, const PsidScreen& s) {
  if (s.textFade <= 0.0f) return;
  PsidLayout layout;
  layout.scale = ui.height * 0.018f;
  layout.step = 1.25f * layout.scale;
  layout.slide = (1.0f - s.fade) * ui.height;
  float y = layout.slide + 12.0f;
  for (const std::string& line : s.head) {
    drawLine(ui, layout, y, line, 0.5f * s.textFade);
    y += layout.step;
  }
  if (!s.stil.empty()) {
    const float yellow[4] = {1.0f, 1.0f, 0.0f, s.textFade};
    const float blockHeight = static_cast<float>(s.stilLines) * layout.step;
    drawTextLines(ui.font, ui.width * 0.5f, layout.slide + (ui.height - blockHeight) * 0.5f, layout.scale, yellow,
                  s.stil.c_str(), kAlignCenterX | kAlignCenterBlock, 1.25f);
  }
  const size_t lines = s.body.size() + (s.bar ? 1 : 0) + 1 + s.tail.size();
  y = layout.slide + ui.height - 12.0f - static_cast<float>(lines) * layout.step;
  for (const std::string& line : s.body) {
    drawLine(ui, layout, y, line, s.textFade);
    y += layout.step;
  }
  if (s.bar) {
    const float width = 32.0f * layout.step, height = 0.6f * layout.scale;
    const float left = (ui.width - width) * 0.5f, top = y + 0.2f * layout.scale;
    const float full[4] = {1.0f, 1.0f, 0.0f, 0.125f * s.textFade};
    const float played[4] = {1.0f, 1.0f, 0.0f, 0.25f * s.textFade};
    drawFilledRect(left, top, width, height, full, 0);
    drawFilledRect(left, top, width * s.barPlayed, height, played, 0);
    if (s.barFaded > 0.0f) {
      const float red[4] = {0.5f, 0.0f, 0.0f, 0.25f * (1.0f - s.barFaded)};
      drawFilledRect(left + width * (1.0f - s.barFaded), top, width * s.barFaded, height, red, 0);
    }
    y += layout.step;
  }
  drawLine(ui, layout, y, s.timeLine, s.textFade);
  y += layout.step;
  for (const std::string& line : s.tail) {
    drawLine(ui, layout, y, line, s.textFade);
    y += layout.step;
  }
}

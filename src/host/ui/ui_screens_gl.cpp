// The menu panel, banners, text screens, prompt and on-screen keyboard drawn with the overlay primitives.
#include "host/ui/ui_screens.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>

#include "app/window/text_input.h"
#include "foundation/console_lines.h"
#include "frontend/render/embedded_assets.h"
#include "frontend/render/gl_layer.h"
#include "frontend/ui/hotkeys.h"
#include "frontend/ui/key_caps.h"
#include "frontend/ui/menu.h"
#include "frontend/ui/overlay_draw.h"
#include "frontend/ui/prompts.h"
#include "frontend/ui/text_screens.h"
#include "frontend/ui/virtual_keyboard.h"
#include "machine/bus/c64_bus.h"
#include "machine/emulation/front_end_flags.h"
#include "machine/input/host_keys.h"

namespace {

// A dark brown RGB shared by the menu background, the shadow under the highlighted label and the
// logo's shade; each use adds its own alpha.
constexpr float kPanel[3] = {0.15f, 0.10f, 0.0f};
constexpr uint32_t kCentre = kAlignCenterX | kAlignCenterY;

// The cast to unsigned char keeps std::toupper defined for bytes above 127.
std::string upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// The overlay strip font (its own glyphs for the lower-case letters of the entries drawn as written).
float strip(const UiDrawContext& ui, float x, float y, const std::string& text, uint32_t flags, float height,
            const float* colour) {
  // Uses glyph table 2 with the strip overlay image. It returns drawStripText's result, which the
  // menu uses as the drawn label's width when placing suffixes.
  return drawStripText(gGlyphTables[2], &ui.images[kImageStripOverlay], x, y, text.c_str(), false, flags, height,
                       colour);
}

// The bitmap font's scale is the line height in pixels.
float fontScale(float textHeight) { return textHeight; }

// The rows share the client height less 24 pixels of margin. Each row is mapped to a buffer line,
// and rows with no line or an empty line are skipped. For example, with 25 rows and a height of
// 624, a row is 24 pixels and its text 19.2.
void drawConsoleRows(const UiDrawContext& ui, const ConsoleLines* buffer, bool fullPage, bool centred,
                     const float* colour) {
  const int rows = static_cast<int>(gTextRows);
  const float rowHeight = (ui.height - 24.0f) / static_cast<float>(rows);
  const int count = logBufferCountLines(buffer);
  // textScreenFirstRow chooses where drawing starts, which depends on whether the whole page is
  // shown.
  for (int k = textScreenFirstRow(rows, fullPage); k < rows; ++k) {
    const int line = textScreenLineForRow(k, rows, count, fullPage);
    if (line < 0) continue;
    const std::string text = logBufferGetLine(buffer, line);
    if (text.empty()) continue;
    drawTextLines(ui.font, centred ? ui.width * 0.5f : 12.0f, 12.0f + k * rowHeight, fontScale(0.8f * rowHeight),
                  colour, text.c_str(), centred ? kAlignCenterX : 0, 1.2f);
  }
}

}  // namespace

// Draws the background, the titles, one row per child of the current level and the logo. The
// highlighted row also stores gPromptRect, which drawPrompt reads afterwards.
void drawMenuPanel(const UiDrawContext& ui, const char* buildText) {
  const float W = ui.width, H = ui.height;
  const std::vector<MenuNode*>& children = gMenuCurrent->children;
  const size_t n = children.size();
  const MenuPanelLayout layout = menuPanelLayout(H, n);
  const float r = layout.rowPitch, y0 = layout.firstRowY;
  const float background[4] = {kPanel[0], kPanel[1], kPanel[2], 0.66f};
  // The background spans one pixel past each side edge; its vertical extent comes from the layout
  // for this height and child count.
  drawFilledRect(-1.0f, layout.backgroundTop, W + 2.0f, layout.backgroundHeight, background, 0);
  const float white[4] = {1.0f, 1.0f, 1.0f, 1.0f};
  // The program's name is drawn at one third of the row pitch, inset from the left by 5 percent of
  // the height.
  strip(ui, 0.05f * H, layout.titleY, "MORVEX", kAlignCenterY, r / 3.0f, white);
  strip(ui, W - 0.05f * H, layout.titleY, upper(menuLevelTitle(gMenuCurrent->id)), kAlignRight | kAlignCenterY, r,
        white);
  if (buildText) {
    strip(ui, W - 0.05f * H, layout.buildY, upper(buildText), kAlignRight | kAlignCenterY, r / 3.0f, white);
  }
  const bool atRoot = gMenuCurrent->parent == nullptr;
  for (size_t i = 0; i < n; ++i) {
    const float y = y0 + static_cast<float>(i) * r;
    const MenuLine line = menuDescribeItem(children[i]->id, atRoot);
    // Labels marked asWritten keep their case, which the strip font supports with its own
    // lower-case glyphs; all others are upper-cased.
    const std::string label = line.asWritten ? line.label : upper(line.label);
    const std::string suffix = upper(line.suffix);
    float rgb[3];
    menuClassColour(line.colourClass, rgb);
    const float alpha = line.greyed ? 0.5f : 1.0f;
    // An ordinary row draws its label centred at 0.75 of the pitch. Any suffix starts at the
    // label's right end (centre plus half the returned width) and is raised 0.375 of the pitch.
    if (i != gMenuSelectedIndex) {
      const float colour[4] = {rgb[0], rgb[1], rgb[2], alpha};
      const float width = strip(ui, 0.5f * W, y, label, kCentre, 0.75f * r, colour);
      if (!suffix.empty()) strip(ui, 0.5f * W + width * 0.5f, y - 0.375f * r, suffix, kAlignCenterY, 0.3f * r, colour);
      continue;
    }
    // The selected row gets a bar half a pitch tall in the class's dim colour. The label is drawn
    // twice, first in panel colour at 0.75 pitch, then bright at full pitch, and the bright
    // label's width places the suffix.
    float dim[3];
    menuClassDimColour(line.colourClass, dim);
    const float bar[4] = {dim[0], dim[1], dim[2], 0.75f};
    drawFilledRect(-1.0f, y - 0.25f * r, W + 2.0f, 0.5f * r, bar, 0);
    const float panel[4] = {kPanel[0], kPanel[1], kPanel[2], alpha};
    const float bright[4] = {1.0f, 1.0f, 1.0f, alpha};
    strip(ui, 0.5f * W, y, label, kCentre, 0.75f * r, panel);
    const float width = strip(ui, 0.5f * W, y, label, kCentre, r, bright);
    if (!suffix.empty()) {
      strip(ui, 0.5f * W + width * 0.5f, y - 0.5f * r, suffix, kAlignCenterY, 0.3f * r, panel);
      strip(ui, 0.5f * W + width * 0.5f, y - 0.5f * r, suffix, kAlignCenterY, 0.4f * r, bright);
    }
    // Records the full-width row at its centre line with a height of 0.75 pitch. When no child is
    // selected, gPromptRect keeps its earlier value.
    gPromptRect = {0.0f, y, W, 0.75f * r};
  }
  const TextureRecord* logo = &ui.images[kImageLogo];
  // A zero logo height is skipped because it divides the width. The logo sits at the bottom left,
  // a quarter of the height tall.
  if (logo->id && logo->height) {
    const float h = 0.25f * H, w = h * static_cast<float>(logo->width) / static_cast<float>(logo->height);
    const float shade[4] = {kPanel[0], kPanel[1], kPanel[2], 1.0f};
    const float light[4] = {1.0f, 1.0f, 1.0f, 0.75f};
    // The shade is drawn first, 1.25 percent of the logo's height lower, and the lighter logo is
    // drawn over it.
    drawTexturedQuad(logo, 0.05f * H, 0.95f * H + 0.0125f * h, w, h, shade, kAlignBottom);
    drawTexturedQuad(logo, 0.05f * H, 0.95f * H, w, h, light, kAlignBottom);
  }
}

// A banner whose text begins with NUL is not drawn. The main text is 5 percent of the height tall,
// and only the top-left banner has a detail line, at 2.5 percent, placed 12 pixels below the main
// text.
void drawStatusBanners(const UiDrawContext& ui, const StatusBanners& banners) {
  const float size = 0.05f * ui.height;
  if (banners.topLeft.text[0]) {
    const float colour[4] = {banners.topLeft.rgb[0], banners.topLeft.rgb[1], banners.topLeft.rgb[2], 1.0f};
    drawTextLines(ui.font, 12.0f, 12.0f, fontScale(size), colour, banners.topLeft.text, 0);
    if (banners.topLeft.detail[0]) {
      drawTextLines(ui.font, 12.0f, size + 24.0f, fontScale(0.025f * ui.height), colour, banners.topLeft.detail, 0);
    }
  }
  if (banners.topRight.text[0]) {
    const float colour[4] = {banners.topRight.rgb[0], banners.topRight.rgb[1], banners.topRight.rgb[2], 1.0f};
    drawTextLines(ui.font, ui.width - 12.0f, 12.0f, fontScale(size), colour, banners.topRight.text, kAlignRight);
  }
}

// The about text is recognised by comparing the buffer's address and is drawn centred in white;
// any other screen is left-aligned in yellow.
void drawTextScreens(const UiDrawContext& ui) {
  const float yellow[4] = {1.0f, 1.0f, 0.0f, 1.0f};
  const float white[4] = {1.0f, 1.0f, 1.0f, 1.0f};
  if (gTextScreenOpen) {
    const ConsoleLines* buffer = textScreenBuffer();
    const bool about = buffer == &gAboutText;
    drawConsoleRows(ui, buffer, buffer->fullPage != 0, about, about ? white : yellow);
  }
}

void drawPrompt(const UiDrawContext& ui, uint32_t nowMs, bool foreground) {
  static TextInputView view;  // render thread only; large, so not on the stack
  textInputView(&gTextInput, &view);
  // A detached input draws nothing, not even the black box.
  if (!view.attached) return;
  const PromptRect rect = gPromptRect;
  const float black[4] = {0.0f, 0.0f, 0.0f, 1.0f};
  // The black box is 1.25 heights tall, vertically centred on the row stored by drawMenuPanel.
  drawFilledRect(rect.x, rect.y, rect.width, 1.25f * rect.height, black, kAlignCenterY);
  float height = rect.height;
  float width = textWidth(ui.font, fontScale(height), view.text, std::strlen(view.text));
  // Text wider than the box less 24 pixels is scaled down. For example, with a box 824 wide and
  // text 1000 wide, the height is multiplied by 0.8 and the width becomes 800. The check on width
  // above zero keeps the division from using zero.
  if (width > rect.width - 24.0f && width > 0.0f) {
    height *= (rect.width - 24.0f) / width;
    width = rect.width - 24.0f;
  }
  const float white[4] = {1.0f, 1.0f, 1.0f, 1.0f};
  const float centre = rect.x + rect.width * 0.5f;
  drawText(ui.font, centre, rect.y, fontScale(height), white, view.text, kCentre);
  if (textInputCaretVisible(view, nowMs, foreground)) {
    // The caret sits at the centred text's left edge plus the width of the characters before the
    // cursor, moved left by 0.3 of the height.
    const float before = textWidth(ui.font, fontScale(height), view.text, view.cursor);
    drawText(ui.font, centre - width * 0.5f + before - 0.3f * height, rect.y, fontScale(height), white, "|",
             kAlignCenterY);
  }
}

void drawVirtualKeyboard(const UiDrawContext& ui, float mouseX, float mouseY, bool cursorShown) {
  const VirtualKeyboardLayout layout = virtualKeyboardLayout(ui.width, ui.height);
  // The C64's CTRL, SHIFT and Commodore keys as the matrix holds them: the caps show what the keys type.
  const KeyModifiers held = keyModifiersFromMatrix();
  // The hovered key is stored before the keys are drawn, so this frame's caps already show the
  // hover.
  gHoveredVirtualKey = virtualKeyboardHitTest(layout, mouseX, mouseY, cursorShown);
  const float hint[4] = {1.0f, 0.9f, 0.0f, 0.5f};
  const float up[4] = {0.25f, 0.25f, 0.25f, 0.5f};
  const float down[4] = {0.5f, 0.5f, 0.5f, 0.5f};
  for (int i = 0; i < kVirtualKeyCount; ++i) {
    float x, y, w, h;
    virtualKeyRect(layout, i, &x, &y, &w, &h);
    const bool pressed = osdKeyIsDown(i);
    // Each cap gets the pressed or released fill and a legend 0.65 of the layout unit tall; the
    // modifiers held in the matrix decide what the cap shows.
    drawKeyCap(ui.font, &ui.images[kImageStripLegendLarge], x, y, w, h, 0.65f * layout.unit, hint,
               pressed ? down : up, i, kVirtualKeys[i].hint, pressed, i == gHoveredVirtualKey, mouseX, mouseY,
               &held);
  }
}

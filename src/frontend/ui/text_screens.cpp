/*
 * Keeps the text row count and maps rows to buffer lines bottom-up, so the newest line sits on the
 * last row. TAB toggles the IEC console flag, which picks the buffer unless the about text is
 * shown.
 */
#include "frontend/ui/text_screens.h"

#include "foundation/console_lines.h"
#include "frontend/ui/hotkeys.h"
#include "machine/emulation/front_end_flags.h"
#include "machine/input/host_keys.h"

uint32_t gTextRows = 63;

void textScreensInit(uint32_t cyclesPerLine) { gTextRows = cyclesPerLine; }

// With 63 rows and no full page, drawing starts at row 43. Fewer than 20 rows always start at 0.
int textScreenFirstRow(int rows, bool fullPage) { return fullPage || rows < 20 ? 0 : rows - 20; }

int textScreenLineForRow(int row, int rows, int lineCount, bool fullPage) {
  if (row < textScreenFirstRow(rows, fullPage) || row >= rows) return -1;
  const int line = row - rows + lineCount;
  return line >= 0 ? line : -1;
}

void textScreensHandleKeys(HostKeyState* keys) {
  if (takeKeyPress(keys, kVkTab) && !gShowAboutText) gIecConsoleShown ^= 1;
}

const ConsoleLines* textScreenBuffer() {
  if (gShowAboutText) return &gAboutText;
  return gIecConsoleShown ? &gIecConsoleLines : &gConsoleLines;
}

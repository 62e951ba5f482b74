// The text screens: the main console, the IEC drives' console or the about text over the whole window,
// and in trace mode the last lines of the bus trace at its bottom. The row layout is GL-free; the frame
// loop draws.
#pragma once

#include <cstdint>

struct ConsoleLines;
struct HostKeyState;

// Text rows, fixed when the render thread starts: the cycles per raster line of the video standard then
// in use (63 PAL, 65 and 64 NTSC).
extern uint32_t gTextRows;
void textScreensInit(uint32_t cyclesPerLine);

// The buffer line drawn on a row (-1: the row stays blank). A full page uses all rows, otherwise the last
// 20 rows; the newest line is on the last row.
int textScreenLineForRow(int row, int rows, int lineCount, bool fullPage);
// The first row drawn.
int textScreenFirstRow(int rows, bool fullPage);

// While a text screen is open: TAB (not on the about page) switches between the main and the IEC
// console.
void textScreensHandleKeys(HostKeyState* keys);
// The buffer the open screen shows.
const ConsoleLines* textScreenBuffer();

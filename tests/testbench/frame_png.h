// Writes the VIC-II's colour-index frame as a PNG picture (416 x 288 for PAL, 416 x 240 for NTSC).
#pragma once

#include <string>

// The frame converted with the current palette, one pixel per colour index, no line doubling. False
// with a reason when the file cannot be written.
bool benchWriteFramePng(const std::string& path, std::string* error);

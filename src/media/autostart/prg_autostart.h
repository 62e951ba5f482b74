// Starting a program from drive 8's disk: injecting a PRG straight into RAM, and the typed LOAD line.
#pragma once

#include <cstdint>
#include <vector>

#include "media/disk/d64_image.h"

// Copies the file of directory entry `index` into the 64 KB RAM image at its load address (wrapping at
// $FFFF); with setBasic, sets the BASIC end pointers and the device number and relinks the program at $0801.
bool autostartLoadPrg(const DiskImage* image, uint32_t index, uint8_t* ram, bool setBasic, uint8_t deviceNumber);
// The typed-text code entries (screen code << 8 | $FF) that type the name of directory entry `index`
// (up to 16 bytes, ending at the first $A0), so that what is typed is the name on the disk.
std::vector<uint16_t> autostartNameKeyCodes(const DiskImage* image, uint32_t index);

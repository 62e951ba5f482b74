#include "media/autostart/prg_autostart.h"

#include "foundation/file_buffer.h"

std::string gOutputNamePrefix;

void setOutputNamePrefix(const std::string& path) { gOutputNamePrefix = outputBaseName(path); }

namespace {

void pokeWord(uint8_t* ram, uint16_t address, uint16_t value) {
  ram[address] = uint8_t(value & 0xFF);
  ram[uint16_t(address + 1)] = uint8_t(value >> 8);
}

}  // namespace

bool autostartLoadPrg(const DiskImage* image, uint32_t index, uint8_t* ram, bool setBasic, uint8_t deviceNumber) {
  if (!image->mounted || index >= d64CountDirEntries(image)) return false;
  const std::vector<uint8_t> file = d64ReadFile(image, index);
  if (file.size() < 3) return false;
  const uint16_t load = uint16_t(file[0] | file[1] << 8);
  uint16_t address = load;
  for (size_t i = 2; i < file.size(); i++) ram[address++] = file[i];
  const uint16_t end = uint16_t(load + (file.size() - 2));
  if (setBasic) {
    pokeWord(ram, 0x2D, end);  // start of variables
    pokeWord(ram, 0x2F, end);  // start of arrays
    pokeWord(ram, 0x31, end);  // end of arrays
    pokeWord(ram, 0x33, end);  // bottom of strings
    pokeWord(ram, 0xAE, end);  // KERNAL end address
    pokeWord(ram, 0x22, uint16_t(end - 2));
    ram[0xBA] = deviceNumber;
    autostartRelinkBasic(ram, end);
  }
  return true;
}

void autostartRelinkBasic(uint8_t* ram, uint16_t end) {
  // Each line: link word, line number word, text, zero byte. The last line's link high byte is 0. A line
  // that runs to the end of the loaded data (or a chain that wraps past $FFFF) ends the relinking, so RAM
  // beyond the program is never scanned or written.
  uint32_t line = 0x0801;
  while (line + 4 < end && ram[line + 1] != 0) {
    uint32_t scan = line + 4;
    while (scan < end && ram[scan] != 0) scan++;
    if (scan >= end) return;
    const uint32_t next = scan + 1;
    if (next > 0xFFFF) return;
    pokeWord(ram, uint16_t(line), uint16_t(next));
    line = next;
  }
}

std::vector<uint8_t> autostartNameScreenCodes(const DiskImage* image, uint32_t index) {
  std::vector<uint8_t> codes;
  const uint8_t* entry = d64GetDirEntry(image, index);
  if (entry == nullptr) return codes;
  for (int i = 0; i < 16 && entry[5 + i] != 0xA0; i++) codes.push_back(petsciiToScreenCode(entry[5 + i]));
  return codes;
}

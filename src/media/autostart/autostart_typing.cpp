/*
 * Types LOAD"name",8,1 and a newline into the typed text for a directory entry, refusing when the
 * entry is missing.
 */
#include "machine/input/input_events.h"
#include "media/autostart/prg_autostart.h"

bool autostartTypeLoadCommand(const DiskImage* image, uint32_t index) {
  if (d64GetDirEntry(image, index) == nullptr) return false;
  const std::vector<uint8_t> codes = autostartNameScreenCodes(image, index);
  typedTextReplace("LOAD\"");
  typedTextAppendCodes(codes.data(), codes.size());
  typedTextAppend("\",8,1\n");
  return true;
}

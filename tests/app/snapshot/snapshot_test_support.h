// What the state and gameplay tests share: the main console as one text, and the whole machine as a save
// with a fixed seed shows it (media included), so that two machines compare byte for byte.
#pragma once

#include <string>
#include <vector>

#include "app/snapshot/state_container.h"
#include "app/snapshot/state_snapshot.h"
#include "foundation/console_lines.h"

inline std::string consoleText() {
  std::string text;
  for (int i = 0; i < logBufferCountLines(&gConsoleLines); ++i) text += logBufferGetLine(&gConsoleLines, i) + "\n";
  return text;
}

inline std::vector<uint8_t> machineImage() {
  stateSeedForTests(1);
  std::vector<uint8_t> image;
  saveState(&image, false, true, false, "", "", "");
  stateSeedForTests(-1);
  return image;
}

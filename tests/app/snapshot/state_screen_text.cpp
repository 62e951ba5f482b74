// Loads a state file into a headless machine (free ROMs) and prints the C64's text screen, one row a line
// with trailing blanks cut: `state_screen_text <rom folder> <state file>`. Exit code 1 when the file is
// refused. The program test of the state saved at exit reads it.
#include <cstdio>
#include <string>
#include <vector>

#include "app/snapshot/state_snapshot.h"
#include "machine/memory/memory_map.h"
#include "testbench/testbench.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: state_screen_text <rom folder> <state file>\n");
    return 2;
  }
  BenchMachineOptions options;
  options.romDirectory = argv[1];
  std::string error;
  std::vector<uint8_t> image;
  if (!benchMachineCreate(options, &error) || !benchReadFile(argv[2], &image)) {
    fprintf(stderr, "%s\n", error.empty() ? "cannot read the state file" : error.c_str());
    return 2;
  }
  if (!loadState(image.data(), image.size(), false, false, true)) return 1;
  // The screen at the VIC-II's matrix address ($0400 after the KERNAL's start), screen codes to ASCII.
  for (int row = 0; row < 25; ++row) {
    std::string line;
    for (int column = 0; column < 40; ++column) {
      const uint8_t code = gRam[0x0400 + row * 40 + column] & 0x7F;
      line += static_cast<char>(code < 32 ? code + 64 : code);
    }
    line.erase(line.find_last_not_of(' ') + 1);
    printf("%s\n", line.c_str());
  }
  benchMachineDestroy();
  return 0;
}

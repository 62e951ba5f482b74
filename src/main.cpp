// Morvex: a cycle-exact Commodore 64 emulator.
#include <cstdio>

#include "foundation/console_lines.h"

int main(int argc, char** argv) {
  (void)argc;
  (void)argv;
  consoleEcho(&gConsoleLines, "Morvex - Commodore 64 emulator\n");
  return 0;
}

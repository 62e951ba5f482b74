// Morvex: a cycle-exact Commodore 64 emulator.
#include "host/startup/app_main.h"

int main(int argc, char** argv) { return appMain(argc, argv); }

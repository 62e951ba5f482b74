// Stand-in for the application's start-up and shutdown globals; replaced by the start-up and shutdown
// code (the program's entry point and its process-wide flags).
#include "standins/standins.h"

std::atomic<uint8_t> gAppRunning{1};

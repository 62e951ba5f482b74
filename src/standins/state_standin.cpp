// Stand-in for in-memory state images; replaced by state snapshots (save and load of the whole machine).
#include "standins/standins.h"

bool stateSaveImage(std::vector<uint8_t>* image) {
  image->clear();
  return false;
}

bool stateLoadImage(const std::vector<uint8_t>& image) {
  (void)image;
  return false;
}

std::vector<uint8_t> gPowerOnSnapshot;

bool snapshotStateToBuffer(std::vector<uint8_t>* out, bool, bool, bool, const char*, const char*, const char*) {
  out->clear();
  return false;
}

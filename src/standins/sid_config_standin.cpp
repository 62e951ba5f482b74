// Stand-in for the SID engine's configuration hooks (declared in app/config/settings.h). The SID engine
// (src/sid/) replaces this file with the real board-configuration parser and live model.
#include "app/config/settings.h"

void sidConfigApplyBoardText(int chipIndex, const std::string& text) {
  (void)chipIndex;
  (void)text;
}

int32_t sidConfigLiveModel() { return gSidModel & 7; }

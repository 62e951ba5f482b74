#include "app/window/media_request.h"

#include <cstring>

#include "app/platform/platform_time.h"
#include "app/startup/startup.h"

std::atomic<const char*> gMediaRequestPath{nullptr};
std::atomic<uint32_t> gMediaRequestKind{kMediaByExtension};
char gMediaRequestText[kMediaRequestTextSize];

bool postMediaRequest(const char* path) {
  while (gMediaRequestPath.load(std::memory_order_acquire) != nullptr) {
    if (!gAppRunning.load(std::memory_order_acquire)) return false;
    platformSleepMs(1);
  }
  strncpy(gMediaRequestText, path, kMediaRequestTextSize - 1);
  gMediaRequestText[kMediaRequestTextSize - 1] = '\0';
  gMediaRequestKind.store(kMediaByExtension, std::memory_order_relaxed);
  gMediaRequestPath.store(gMediaRequestText, std::memory_order_release);
  return true;
}

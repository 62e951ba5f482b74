#include "app/window/media_request.h"

#include <cstring>
#include <mutex>

#include "platform/platform_time.h"
#include "app/startup/startup.h"

std::atomic<const char*> gMediaRequestPath{nullptr};
std::atomic<uint32_t> gMediaRequestKind{kMediaByExtension};
char gMediaRequestText[kMediaRequestTextSize];

namespace {
// Held only while a poster checks the slot and fills it, never while it waits: the consumer (render/UI
// thread) takes no lock and may post its own requests.
std::mutex gPosterLock;

bool postIfIdle(const char* path) {
  std::lock_guard<std::mutex> lock(gPosterLock);
  if (gMediaRequestPath.load(std::memory_order_acquire) != nullptr) return false;
  strncpy(gMediaRequestText, path, kMediaRequestTextSize - 1);
  gMediaRequestText[kMediaRequestTextSize - 1] = '\0';
  gMediaRequestKind.store(kMediaByExtension, std::memory_order_relaxed);
  gMediaRequestPath.store(gMediaRequestText, std::memory_order_release);
  return true;
}
}  // namespace

bool postMediaRequest(const char* path) {
  while (!postIfIdle(path)) {
    if (!gAppRunning.load(std::memory_order_acquire)) return false;
    platformSleepMs(1);
  }
  return true;
}

bool postMediaRequestIfIdle(const char* path) { return postIfIdle(path); }

// Stand-in for the media-request dispatch of the render/UI thread (PRG, D64, G64, TAP, CRT, SID, state
// and gameplay files, pictures); replaced by the media dispatch and the disk file selector. Until then a
// tune (.sid) is started through the tune start and every other request is refused, so that posters never
// wait for ever.
#include <cstring>
#include <strings.h>

#include "app/media/sid_start.h"
#include "app/window/media_request.h"
#include "foundation/console_lines.h"
#include "standins/standins.h"

void mediaServeRequest() {
  const char* path = gMediaRequestPath.load(std::memory_order_acquire);
  if (!path) return;
  const uint32_t kind = gMediaRequestKind.load(std::memory_order_relaxed);
  const size_t length = strlen(path);
  const bool tune = length >= 4 && strcasecmp(path + length - 4, ".sid") == 0;
  if (kind == kMediaSid || (kind == kMediaByExtension && tune)) {
    if (kind == kMediaByExtension) consoleEcho(&gConsoleLines, "Loading \"%s\"...\n", path);
    gMediaRequestKind.store(kMediaSid, std::memory_order_relaxed);
    if (!sidStartServeRequest(path, kind == kMediaByExtension)) return;
  } else {
    consoleEcho(&gConsoleLines, "Media request not served yet: \"%s\"\n", path);
    gMediaRequestKind.store(kMediaDone, std::memory_order_relaxed);
  }
  gMediaRequestPath.store(nullptr, std::memory_order_release);
}

// No file selector yet: nothing to rebuild, and it never opens.
void refreshD64Selector() {}
bool fileSelectorOpenDrive8() { return false; }

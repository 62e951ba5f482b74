// Stand-in for the media-request dispatch of the render/UI thread (PRG, D64, G64, TAP, CRT, SID, state
// and gameplay files, pictures); replaced by the media dispatch and the disk file selector. Until then a
// request is refused, so that posters never wait for ever.
#include "app/window/media_request.h"
#include "foundation/console_lines.h"
#include "standins/standins.h"

void mediaServeRequest() {
  const char* path = gMediaRequestPath.load(std::memory_order_acquire);
  if (!path) return;
  consoleEcho(&gConsoleLines, "Media request not served yet: \"%s\"\n", path);
  gMediaRequestKind.store(kMediaDone, std::memory_order_relaxed);
  gMediaRequestPath.store(nullptr, std::memory_order_release);
}

// No file selector yet: nothing to rebuild, and it never opens.
void refreshD64Selector() {}
bool fileSelectorOpenDrive8() { return false; }

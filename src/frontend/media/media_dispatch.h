// The media dispatch and the disk file selector (render/UI thread).
//
// Once per frame the render thread serves the media request (app/window/media_request.h): the file is
// classified by its lower-cased extension and mounted, started or loaded; the result is shown as an
// on-screen message and logged on the console (a failure names the path). Programs chosen from drive 8's
// disk wait for the machine's fresh-start point, are then loaded (typed LOAD"name",8,1 or put straight
// into RAM) and "RUN:" follows once the load's bus traffic has ended.
//
// Threads: everything here that changes the machine or its media runs while the emulation thread is
// parked. The frame loop calls mediaDispatchFrame in the hand-off's parked window (before it requests the
// next frame); called at any other time it first waits for the parked thread itself. The flags the
// emulation loop reads (gFileSelectorOpen, gMediaRequestPending, gTypingPending) change only then.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct HostKeyState;

// ---- Classification (pure) ------------------------------------------------------------------------------

// The request kind of a path by the extension of its file name (the part after the last '/'), compared
// lower-cased: prg 2, tap 3, d64 4, g64 5, sid 6, crt 7, morvexstate 8, morvexgameplay 9, jpeg/jpg 10,
// png 11; anything else (no extension, an empty name, a name ending in '.') 1, refused.
uint32_t mediaKindForPath(const char* path);

// ---- The per-frame service -------------------------------------------------------------------------------

// Serves a new request, the deferred tune start, the file start and the pending RUN, in this order.
void mediaDispatchFrame();
// A typed LOAD waits for its RUN and the drive was busy at the last frame's check (the frame pacing then
// runs the machine free).
bool mediaTypingWaitsForDrive();
// Forgets the dispatch's own state across frames (start index, pending RUN, selector); tests.
void mediaDispatchReset();

// ---- Pending RUN (pure) -----------------------------------------------------------------------------------

// The text typed once a load over the bus has ended.
struct PendingRun {
  std::string text;             // "RUN:\n" after a typed LOAD, empty when none
  bool previousActive = false;  // the bus was active at the previous check
  uint32_t busyEntriesSeen = 0; // iecBusyEntries at the previous check
};
// One frame's check. The bus counts as having been busy when it was active at the previous check or a
// transfer began since (busyMeanwhile: one that began and ended between two checks, which a check once a
// displayed frame would miss, counts too). When it has been busy, is idle now and text is pending, the
// text is handed out in *append when the processor has run at least kFreshStartCycle cycles (dropped
// otherwise), and the pending text is emptied. True when something was handed out. The current activity
// is kept either way.
bool pendingRunStep(PendingRun* run, bool busActive, bool busyMeanwhile, uint64_t cycles, std::string* append);

// ---- The disk file selector ----------------------------------------------------------------------------------

// What a key does in the selector (pure).
enum class SelectorKey { kNone, kDown, kUp, kReturn };
enum class SelectorAction {
  kNone,          // nothing to do (index moved or unchanged)
  kInjectNow,     // SHIFT+RETURN on a PRG: put it into RAM at once, close
  kStartTyped,    // RETURN on a PRG: clean restart, then typed LOAD and RUN
  kStartDirect,   // CTRL+RETURN on a PRG: clean restart, then straight into RAM and RUN
};
// DOWN moves down unless on the last entry, UP up unless on the first; RETURN acts only on a PRG entry
// (isPrg: its type text, trimmed, is "PRG"). An index outside the list is first set back to 0.
SelectorAction selectorKeyStep(int32_t* index, uint32_t entries, SelectorKey key, bool isPrg, bool shift, bool ctrl);

// Rebuilds the selector's listing picture from drive 8's disk (render thread, emulation parked).
void refreshD64Selector();
// Opens the selector on drive 8's disk with the first entry highlighted. It opens only when the disk
// has at least one directory entry (an empty list would show nothing while the emulation ignores keys).
// True when it is open.
bool fileSelectorOpenDrive8();
// The selector is drawn and takes keys this frame: open, a disk in drive 8, trace mode off, entries.
bool fileSelectorShown();
// The selector's keys of this frame (DOWN, UP, RETURN with SHIFT or CTRL), each press taken once.
void fileSelectorHandleKeys(HostKeyState* keys);

// What the drawing needs (render thread).
struct FileSelectorView {
  std::vector<uint8_t> pixels;  // one byte a pixel: 1 ink, 0 paper; width x height
  uint32_t width = 0, height = 0;
  uint32_t generation = 0;      // changes whenever the picture is rebuilt
  uint32_t entries = 0;
  int32_t index = 0;            // the highlighted entry
  char diskName[17] = {};       // as ASCII
  char diskId[6] = {};
};
const FileSelectorView& fileSelectorView();

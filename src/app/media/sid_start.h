// Starting a PSID/RSID tune from a media request (a ".sid" file dropped, named on the command line, sent
// by a second instance or posted by the music player's navigation).
//
// sidStartServeRequest(path, isNew) is the one entry of the media dispatch (render/UI thread):
//  - isNew = true on the frame the request is classified as a tune: the machine gets a clean restart
//    (gameplay replay stopped, pending injection and tune cleared, cartridge out, the fresh-start state
//    loaded, or the power-on state with the fresh start wanted again) and the debug modes are cleared;
//  - then, on that frame and on every later one (isNew = false) while the request stays pending, the
//    deferred start: once the fresh-start state exists, the file is loaded, the SIDs, their models and the
//    video standard are set from its header, the driver is installed and "SYS <driver>" (or "RUN" for a
//    BASIC tune) is typed; the tune's data goes into RAM when the processor reaches the driver.
// Returns true when the request is finished (the caller clears it: started, or refused because the file
// is not a playable tune), false while it waits for the fresh-start state (keep it pending as a tune).
// The caller refreshes its disk file selector itself. Waits for the parked emulation thread before it
// changes the machine.
#pragma once

#include <cstdint>

bool sidStartServeRequest(const char* path, bool isNew);

// The clean restart alone (also used by other media kinds).
void mediaCleanRestart();

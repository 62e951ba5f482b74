// The media request: the one-slot hand-over through which a file to open reaches the render/UI thread
// (a dropped file, the command line, a second instance, the front end itself).
//
// A poster waits until gMediaRequestPath is null, copies the path into gMediaRequestText, sets the kind
// and then publishes the pointer (release). The render/UI thread is the only consumer: it reads the
// pointer (acquire), handles the file and stores null when it is done with the text.
#pragma once

#include <atomic>
#include <cstdint>

// Kinds: 0 = classify by the file's extension; 1 = finished or refused; 2 PRG, 3 TAP, 4 D64, 5 G64,
// 6 SID, 7 CRT, 8 state snapshot, 9 gameplay recording, 10 JPEG, 11 PNG.
enum MediaRequestKind : uint32_t {
  kMediaByExtension = 0, kMediaDone = 1, kMediaPrg = 2, kMediaTap = 3, kMediaD64 = 4, kMediaG64 = 5,
  kMediaSid = 6, kMediaCrt = 7, kMediaState = 8, kMediaGameplay = 9, kMediaJpeg = 10, kMediaPng = 11,
};

constexpr uint32_t kMediaRequestTextSize = 4096;
extern std::atomic<const char*> gMediaRequestPath;
extern std::atomic<uint32_t> gMediaRequestKind;
extern char gMediaRequestText[kMediaRequestTextSize];

// Posts a path (cut to the text's size) with kind 0: waits, sleeping 1 ms at a time, until the previous
// request has been taken. Gives up and returns false when the program stops meanwhile (nobody would take
// it). Posters on different threads (window, instance server, render/UI thread) take turns: only one of
// them fills the shared text at a time.
bool postMediaRequest(const char* path);
// The render/UI thread's own requests: posts like postMediaRequest when no request is pending, else
// leaves the pending one alone and returns false (it never waits for itself).
bool postMediaRequestIfIdle(const char* path);

// What the recording tests that run a machine share: a folder's entries, one of our own programs or a
// tune started on the bench machine, and the render side's steps of one frame of a rendering.
#pragma once

#include <gtest/gtest.h>
#include <dirent.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/media/sid_start.h"
#include "frontend/actions/recording_actions.h"
#include "frontend/actions/screenshot_actions.h"
#include "media/player/sid_tune.h"
#include "testbench/testbench.h"

// The folder's entries but the hidden ones, sorted (none when it does not exist).
inline std::vector<std::string> folderEntries(const std::string& folder) {
  std::vector<std::string> names;
  if (DIR* d = opendir(folder.c_str())) {
    while (dirent* e = readdir(d))
      if (e->d_name[0] != '.') names.push_back(e->d_name);
    closedir(d);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Creates the bench machine (sidModel as SID_MODEL, -1 the default), loads the PRG at `path` once the
// machine is READY, types RUN and runs `frames` frames; the program's first and last address in *start
// and *end.
inline ::testing::AssertionResult benchStartOwnProgram(const char* path, int32_t sidModel, uint64_t frames,
                                                       uint16_t* start, uint16_t* end) {
  BenchMachineOptions options;
  options.romDirectory = MORVEX_SHARED_DIR "/roms";
  options.sidModel = sidModel;
  std::string error;
  if (!benchMachineCreate(options, &error)) return ::testing::AssertionFailure() << error;
  std::vector<uint8_t> prg;
  if (!benchReadFile(path, &prg)) return ::testing::AssertionFailure() << "cannot read " << path;
  if (!benchWaitForReady(10000000)) return ::testing::AssertionFailure() << "no READY";
  if (!benchLoadPrg(prg, start, end)) return ::testing::AssertionFailure() << "cannot load " << path;
  benchTypeText("RUN\n");
  benchRunFrames(frames);
  return ::testing::AssertionSuccess();
}

// Creates the bench machine on the shared ROMs and starts the tune at `path` in the music player until it
// plays.
inline ::testing::AssertionResult benchStartTune(const std::string& path) {
  BenchMachineOptions options;
  options.romDirectory = MORVEX_SHARED_DIR "/roms";
  std::string error;
  if (!benchMachineCreate(options, &error)) return ::testing::AssertionFailure() << error;
  bool isNew = true;
  for (int f = 0; f < 400 && !sidStartServeRequest(path.c_str(), isNew); ++f, isNew = false) benchRunFrames(1);
  if (!gPsidMode) return ::testing::AssertionFailure() << "not in PSID mode";
  for (int f = 0; f < 400 && !gPsidTuneStarted.load(); ++f) benchRunFrames(1);
  if (!gPsidTuneStarted.load()) return ::testing::AssertionFailure() << "the tune did not start";
  return ::testing::AssertionSuccess();
}

// The render side of one frame of a rendering between the headless loop's frames, as the frame loop
// makes it: what the loop ended is followed up, the frame the hand-off delivers is kept (a headless run
// leaves it where the machine drew it), the rendering's frame slot is taken, one frame runs, and the kept
// frame is written as the plain picture when a file was due (*wrote then true).
inline ::testing::AssertionResult benchRenderOneFrame(bool* wrote) {
  *wrote = false;
  renderingFollowUp();
  screenshotKeepShownFrame(benchFrame(), 288);
  uint32_t number = 0;
  const bool slot = renderingTakeFrameSlot(&number);
  benchRunFrames(1);
  if (!slot) return ::testing::AssertionSuccess();
  std::vector<uint8_t> pixels;
  uint32_t w = 0, h = 0;
  if (!shownFramePixels(false, &pixels, &w, &h)) return ::testing::AssertionFailure() << "no kept frame";
  if (!renderingWriteFrame(number, pixels.data(), w, h)) return ::testing::AssertionFailure() << "frame " << number;
  *wrote = true;
  return ::testing::AssertionSuccess();
}

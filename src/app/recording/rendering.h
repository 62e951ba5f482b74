// Renderings: a gameplay replay (gGameplayRenderActive) or a PSID tune (gSidVideoActive) written frame by
// frame into a folder of numbered picture files, with the sound in "audio.wav" beside them.
//
// A rendering starts while the emulation thread is parked, right as its replay (or tune) starts: the
// format is latched, the folder is made, the recording rate is set (its resampler starting a new phase)
// and audio.wav is opened, so the sound begins with the first emulated cycle of the rendering. The frame
// the next hand-off delivers was finished before the start and is skipped; from then on every frame the
// hand-off delivers becomes one file, numbered from 0000000001. It ends with its replay (or the tune's
// length), on the first frame file that cannot be written, or when its sound file fails.
#pragma once

#include <cstdint>
#include <string>

#include "machine/emulation/loop_hooks.h"

// The rendering format of a video file (VIDEO_RENDERING_FILE_FORMAT 3), beside the picture formats 0-2.
constexpr uint32_t kRenderingVideoFile = 3;

struct RenderingState {
  bool active = false;         // frames are written (render thread)
  uint32_t frameCounter = 0;   // the number of the next frame file; 0: the next frame is skipped
  uint32_t format = 1;         // 0 BMP, 1 PNG, 2 JPEG, 3 video file (latched at the start)
  bool fullFeatured = false;   // latched at the start
  std::string name;            // "Rendering_<time>"
  std::string folder;          // the frame folder, with a trailing '/'
  uint32_t channels = 1;
  bool soundOpen = false;      // audio.wav could be opened
};
extern RenderingState gRendering;

// VIDEO_RENDERING_FILE_FORMAT as a rendering uses it: the video-file format (3) only while the video
// encoder is available (never in the program: it becomes PNG, 1); anything else outside 0-2 becomes PNG.
int32_t renderingAvailableFormat(int32_t configured);
// The rendering channel count: 2 with surround audio or a second or third SID, else 1.
uint32_t renderingChannelCount();

// Starts a rendering (emulation thread parked): latches the format and the full-featured flag, names it
// after the local time (timeStamp: "_%u-%02u-%02u_%02u-%02u-%02u_%03u"), makes its folder in
// "Renderings", sets the recording rate to VIDEO_RENDERING_AUDIO_SAMPLERATE and opens audio.wav without a
// limit. lengthSeconds above 0 ends it after that much sound (with a fade over fadeSeconds before, when
// above 0). A sound file that cannot be opened is printed and noticed; the rendering then runs silent.
// In the video-file format the video encoder is started instead, with the frames' size (frameWidth x
// frameHeight), the video standard's frame rate (its clock over lines x cycles per line), the rate, the
// channels, "<Renderings folder><name>.avi" and blocks of 1024 samples; while it runs neither the folder
// nor audio.wav is made and the sound goes to the encoder.
void renderingBegin(const std::string& timeStamp, double lengthSeconds, float fadeSeconds, uint32_t frameWidth,
                    uint32_t frameHeight);
// Ends a rendering (emulation thread parked, or on its own thread): audio.wav is finished (the video
// encoding ended), no more frames.
void renderingFinish();
// The path of frame file n: "<folder><n as %010u>.<ext>".
std::string renderingFramePath(uint32_t n);

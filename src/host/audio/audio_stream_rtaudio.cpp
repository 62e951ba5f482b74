#include <RtAudio.h>

#include <memory>
#include <string>

#include "app/audio/audio_output.h"
#include "host/audio/audio_stream.h"
#include "platform/platform_time.h"
#include "app/config/settings.h"
#include "foundation/console_lines.h"

namespace {

std::unique_ptr<RtAudio> gAudioOut;
std::unique_ptr<RtAudio> gAudioIn;

int audioOutputCallback(void* output, void*, unsigned int frames, double, RtAudioStreamStatus, void*) {
  audioOutputFill(static_cast<int16_t*>(output), frames);
  return 0;
}

// Captured sound goes to the visualizers' input channel.
int audioInputCallback(void*, void* input, unsigned int frames, double, RtAudioStreamStatus, void*) {
  audioInputFeed(static_cast<const double*>(input), frames);
  return 0;
}

// Lists the devices of one direction; returns the last default device with channels in it, or -1.
int listDevices(RtAudio* audio, bool input) {
  int chosen = -1;
  bool any = false;
  const unsigned int count = audio->getDeviceCount();
  for (unsigned int i = 0; i < count; ++i) {
    RtAudio::DeviceInfo info = audio->getDeviceInfo(i);
    if (!info.probed) continue;
    const unsigned int channels = input ? info.inputChannels : info.outputChannels;
    if (channels == 0) continue;
    any = true;
    const bool isDefault = input ? info.isDefaultInput : info.isDefaultOutput;
    std::string line = std::string("Audio ") + (input ? "input" : "output") + " device found" +
                       (isDefault ? " (default)" : "") + ": " + info.name + ". Supported formats:";
    static const char* const kFormatNames[6] = {" int8", " int16", " int24", " int32", " float32", " float64"};
    for (int bit = 0; bit < 6; ++bit) {
      if (info.nativeFormats & (1u << bit)) line += kFormatNames[bit];
    }
    consoleEcho(&gConsoleLines, "%s\n", line.c_str());
    if (isDefault) chosen = static_cast<int>(i);
  }
  if (!any && input) consoleEcho(&gConsoleLines, "No audio input devices found!\n");
  return chosen;
}

void openInput() {
  try {
    gAudioIn = std::make_unique<RtAudio>();
    gAudioIn->showWarnings(false);
    const int device = listDevices(gAudioIn.get(), true);
    if (device < 0) {
      gAudioIn.reset();
      return;
    }
    RtAudio::StreamParameters parameters;
    parameters.deviceId = static_cast<unsigned int>(device);
    parameters.nChannels = 1;
    parameters.firstChannel = 0;
    unsigned int frames = 512;
    gAudioIn->openStream(nullptr, &parameters, RTAUDIO_FLOAT64, kAudioOutputRate, &frames, audioInputCallback);
    gAudioIn->startStream();
  } catch (const RtAudioError& error) {
    consoleEcho(&gConsoleLines, "Audio input: %s\n", error.what());
    gAudioIn.reset();
  }
}

bool openOutput() {
  try {
    gAudioOut = std::make_unique<RtAudio>();
    gAudioOut->showWarnings(false);
    const int device = listDevices(gAudioOut.get(), false);
    if (device < 0) {
      gAudioOut.reset();
      return false;
    }
    RtAudio::StreamParameters parameters;
    parameters.deviceId = static_cast<unsigned int>(device);
    parameters.nChannels = 2;
    parameters.firstChannel = 0;
    unsigned int frames = static_cast<unsigned int>(gSoundBufferSizeInMsecs) * kAudioOutputRate / 1000;
    // The device's own queue holds a few stream buffers. Without the option a PulseAudio stream gets the
    // server's default queue of two seconds, which a sink drains in blocks of about 100 ms: the callback
    // then ran in bursts of ten buffers every 100 ms, emptied the ring (80 ms) and repeated its last frame
    // for the rest of the burst, while the ring overflowed in between and dropped the machine's frames (a
    // quarter of the sound was lost). With a bounded queue the callback takes one buffer at a time.
    RtAudio::StreamOptions options;
    options.numberOfBuffers = kAudioDeviceBuffers;
    gAudioOut->openStream(&parameters, nullptr, RTAUDIO_SINT16, kAudioOutputRate, &frames, audioOutputCallback,
                          nullptr, &options);
    const int32_t capacity = static_cast<int32_t>(frames) * gSoundBufferCount;
    audioRingAllocate(&gAudioRing, capacity);
    consoleEcho(&gConsoleLines, "Sampling rate: %1.1f kHz\n", kAudioOutputRate / 1000.0);
    consoleEcho(&gConsoleLines, "Sound buffer size in samples: %u (%1.3f millisecs)\n", static_cast<unsigned>(capacity),
                capacity / 45.454);
    initDelayLine(&gSurroundDelay[0], kAudioOutputRate, 25, 220.0, 1.0f, 0.5f);
    initDelayLine(&gSurroundDelay[1], kAudioOutputRate, 25, 220.0, 1.0f, 0.5f);
    gAudioOutputState.store(kAudioFadeIn);
    gAudioOut->startStream();
    gLiveAudioOpen = 1;
    return true;
  } catch (const RtAudioError& error) {
    consoleEcho(&gConsoleLines, "Audio output: %s\n", error.what());
    gAudioOut.reset();
    audioRingAllocate(&gAudioRing, 0);
    return false;
  }
}

}  // namespace

bool audioOpenStreams() {
  if (gEnableSoundInput) openInput();
  const bool ok = openOutput();
  if (!ok) consoleEcho(&gConsoleLines, "No audio output device: running silent.\n");
  return ok;
}

void audioCloseStreams() {
  if (gAudioOut) {
    audioFadeOutAndWait(3000);
    consoleEcho(&gConsoleLines, "Audio output: %llu frames played from the machine\n",
                static_cast<unsigned long long>(gAudioRing.readCount.load()));
    consoleEcho(&gConsoleLines, "Audio output: %s\n", audioRingFiguresText(gAudioRing).c_str());
    consoleEcho(&gConsoleLines, "Audio output: %llu frames of the machine dropped while it played (the ring was full)\n",
                static_cast<unsigned long long>(gAudioRing.droppedCount.load()));
  }
  gLiveAudioOpen = 0;
  try {
    if (gAudioOut) {
      if (gAudioOut->isStreamRunning()) gAudioOut->stopStream();
      if (gAudioOut->isStreamOpen()) gAudioOut->closeStream();
    }
  } catch (const RtAudioError&) {
  }
  gAudioOut.reset();
  if (gAudioIn) {
    consoleEcho(&gConsoleLines, "Audio input: %llu frames captured\n",
                static_cast<unsigned long long>(gAudioInputFrames.load()));
  }
  try {
    if (gAudioIn) {
      if (gAudioIn->isStreamRunning()) gAudioIn->stopStream();
      if (gAudioIn->isStreamOpen()) gAudioIn->closeStream();
    }
  } catch (const RtAudioError&) {
  }
  gAudioIn.reset();
}

// The WAV writer and the recording's writing side: the files are read back with this test's own reader.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "app/config/settings.h"
#include "app/recording/recording.h"
#include "app/recording/wav_writer.h"
#include "app/recording/file_bytes.h"
#include "foundation/temp_folder.h"

namespace {

// An independent reading of a PCM WAV file: the fields and the samples after the 44-byte header.
struct WavFile {
  uint32_t riffSize = 0, fmtSize = 0, format = 0, channels = 0, rate = 0, byteRate = 0, blockAlign = 0, bits = 0,
           dataSize = 0;
  std::vector<int16_t> samples;
  size_t fileSize = 0;
  bool tags = false;
};
WavFile readWav(const std::string& path) {
  WavFile w;
  const std::vector<uint8_t> b = readAll(path);
  w.fileSize = b.size();
  if (b.size() < 44) return w;
  w.tags = std::string(b.begin(), b.begin() + 4) == "RIFF" && std::string(b.begin() + 8, b.begin() + 16) == "WAVEfmt " &&
           std::string(b.begin() + 36, b.begin() + 40) == "data";
  w.riffSize = le32(b, 4);
  w.fmtSize = le32(b, 16);
  w.format = le16(b, 20);
  w.channels = le16(b, 22);
  w.rate = le32(b, 24);
  w.byteRate = le32(b, 28);
  w.blockAlign = le16(b, 32);
  w.bits = le16(b, 34);
  w.dataSize = le32(b, 40);
  for (size_t i = 44; i + 1 < b.size(); i += 2) w.samples.push_back(static_cast<int16_t>(le16(b, i)));
  return w;
}

TEST(WavWriter, HeaderBytesAreTheStandardLayout) {
  struct Case {
    uint16_t channels;
    uint32_t rate;
    std::vector<uint8_t> expected;  // the 44 bytes of a file with two sample frames
  };
  const Case cases[] = {
      {2, 44100, {'R', 'I', 'F', 'F', 44, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 16, 0, 0, 0, 1, 0, 2, 0,
                  0x44, 0xAC, 0, 0, 0x10, 0xB1, 0x02, 0, 4, 0, 16, 0, 'd', 'a', 't', 'a', 8, 0, 0, 0}},
      {1, 48000, {'R', 'I', 'F', 'F', 40, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 16, 0, 0, 0, 1, 0, 1, 0,
                  0x80, 0xBB, 0, 0, 0x00, 0x77, 0x01, 0, 2, 0, 16, 0, 'd', 'a', 't', 'a', 4, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    TempFolder folder;
    const std::string path = folder.file("t.wav");
    WavWriter w;
    ASSERT_TRUE(openWavWriter(&w, path.c_str(), 16, c.channels, c.rate, 2048, 0, 0.0f));
    // While recording both sizes stand at 0.
    const std::vector<uint8_t> open = readAll(path);
    ASSERT_EQ(open.size(), 44u);
    EXPECT_EQ(le32(open, 4), 0u);
    EXPECT_EQ(le32(open, 40), 0u);
    const int16_t frames[2][2] = {{1000, -1000}, {-32768, 32767}};
    for (const auto& f : frames) ASSERT_TRUE(wavWriterAppend(&w, f));
    EXPECT_TRUE(finishWavWriter(&w));
    EXPECT_FALSE(wavWriterOpen(w));
    const std::vector<uint8_t> bytes = readAll(path);
    ASSERT_EQ(bytes.size(), 44u + 2 * c.channels * 2);
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 44), c.expected) << c.channels;
    const WavFile f = readWav(path);
    if (c.channels == 2) {
      EXPECT_EQ(f.samples, (std::vector<int16_t>{1000, -1000, -32768, 32767}));
    } else {
      EXPECT_EQ(f.samples, (std::vector<int16_t>{1000, -32768}));
    }
  }
}

TEST(WavWriter, SizeLimitTable) {
  struct Case {
    uint32_t byteRate, bytes;
    float seconds;
    uint32_t limit;
  };
  const Case cases[] = {
      {176400, 0, 0.0f, 0x80000000u},         // no limit: 2 GiB
      {176400, 0, 10.0f, 1764044u},           // 10 s of 16-bit stereo at 44100 Hz and the header
      {176400, 1000000, 10.0f, 1000000u},     // the byte limit is the smaller
      {176400, 5000000, 10.0f, 1764044u},     // the time limit is the smaller
      {176400, 0, 12000.0f, 2116800044u},     // just below 2 GiB
      {176400, 0, 24350.0f, 0x80000000u},     // above 4 GiB in 64 bits (not wrapped into a tiny limit)
      {176400, 0, 1e30f, 0x80000000u},        // far beyond any integer
      {176400, 3000000000u, 0.0f, 0x80000000u},  // a byte limit above 2 GiB
      {96000, 1000, 0.0f, 1000u},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(wavSizeLimit(c.byteRate, c.bytes, c.seconds), c.limit) << c.bytes << " " << c.seconds;
  }
}

// Appends stereo frames until the writer refuses one; the count appended.
uint32_t appendUntilRefused(WavWriter* w, uint32_t most) {
  for (uint32_t i = 0; i < most; ++i) {
    const int16_t frame[2] = {static_cast<int16_t>(i), static_cast<int16_t>(-static_cast<int32_t>(i))};
    if (!wavWriterAppend(w, frame)) return i;
  }
  return most;
}

TEST(WavWriter, ALimitCountsTheBufferedBytesAndEndsTheFileExactlyThere) {
  struct Case {
    uint32_t bytes;
    float seconds;
    uint32_t frames;  // frames written before the first refusal
  };
  const Case cases[] = {
      {1000000, 10.0f, 249989},  // (1000000 - 44) / 4: a file of exactly 1000000 bytes
      {0, 0.5f, 22050},          // half a second at 44100 Hz (ten full buffers and a part of one)
      {44 + 4 * 2048, 0.0f, 2048},  // exactly one full buffer
  };
  for (const Case& c : cases) {
    TempFolder folder;
    const std::string path = folder.file("limit.wav");
    WavWriter w;
    ASSERT_TRUE(openWavWriter(&w, path.c_str(), 16, 2, 44100, 2048, c.bytes, c.seconds));
    EXPECT_EQ(appendUntilRefused(&w, 400000), c.frames);
    // A refused frame changes nothing: the next one is refused too.
    EXPECT_EQ(appendUntilRefused(&w, 10), 0u);
    ASSERT_TRUE(finishWavWriter(&w));
    const WavFile f = readWav(path);
    EXPECT_EQ(f.fileSize, 44u + 4u * c.frames);
    EXPECT_EQ(f.dataSize, 4u * c.frames);
    EXPECT_EQ(f.riffSize, 36u + 4u * c.frames);
  }
}

TEST(WavWriter, EarlyStopWritesTheBufferedSamplesAndTheFigureLeavesOutTheLastBuffer) {
  struct Case {
    uint32_t frames;
    uint32_t figure;  // closeWavWriter's bytes: 36 + the sample bytes of the full buffers
  };
  const Case cases[] = {{0, 36}, {100, 36}, {2047, 36}, {2048, 36 + 8192}, {3000, 36 + 8192}, {4096, 36 + 16384}};
  for (const Case& c : cases) {
    TempFolder folder;
    const std::string path = folder.file("early.wav");
    WavWriter w;
    ASSERT_TRUE(openWavWriter(&w, path.c_str(), 16, 2, 44100, 2048, 0, 0.0f));
    EXPECT_EQ(appendUntilRefused(&w, c.frames), c.frames);
    EXPECT_DOUBLE_EQ(wavWriterElapsedSeconds(w), c.frames / 44100.0);
    EXPECT_EQ(closeWavWriter(&w), c.figure);
    const WavFile f = readWav(path);
    EXPECT_TRUE(f.tags);
    EXPECT_EQ(f.dataSize, 4u * c.frames);
    EXPECT_EQ(f.riffSize, 36u + 4u * c.frames);
    ASSERT_EQ(f.samples.size(), 2u * c.frames);
    for (uint32_t i = 0; i < c.frames; ++i) {
      ASSERT_EQ(f.samples[2 * i], static_cast<int16_t>(i));
      ASSERT_EQ(f.samples[2 * i + 1], static_cast<int16_t>(-static_cast<int32_t>(i)));
    }
  }
}

TEST(WavWriter, FailedOpensLeaveNothingOpenAndNoStrayFile) {
  TempFolder folder;
  WavWriter w;
  // No folder there.
  EXPECT_FALSE(openWavWriter(&w, folder.file("missing/x.wav").c_str(), 16, 2, 44100, 2048, 0, 0.0f));
  EXPECT_FALSE(wavWriterOpen(w));
  EXPECT_TRUE(w.buffer.empty());
  // A device is no recording file (and is never removed).
  EXPECT_FALSE(openWavWriter(&w, "/dev/null", 16, 2, 44100, 2048, 0, 0.0f));
  EXPECT_FALSE(wavWriterOpen(w));
  struct stat st;
  EXPECT_EQ(stat("/dev/null", &st), 0);
  // A header that cannot be written (the file size limit of a child process below 44 bytes): the file
  // it created is removed again.
  const std::string path = folder.file("header.wav");
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    signal(SIGXFSZ, SIG_IGN);
    rlimit limit{20, 20};
    setrlimit(RLIMIT_FSIZE, &limit);
    WavWriter inChild;
    const bool opened = openWavWriter(&inChild, path.c_str(), 16, 2, 44100, 2048, 0, 0.0f);
    _exit(opened ? 1 : (wavWriterOpen(inChild) ? 2 : 0));
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_NE(access(path.c_str(), F_OK), 0) << "a stray file was left";
}

TEST(WavWriter, AFullDiskEndsTheRecordingWithAHeaderThatMatchesTheFile) {
  // A child whose files may not grow beyond the limit (SIGXFSZ ignored: writes past it fail) records
  // through the loop's own calls until the recording ends; its standard output goes to a file.
  struct Case {
    uint32_t fileLimit;
    uint32_t channels;
  };
  const Case cases[] = {{44 + 8192 + 100, 2}, {44 + 3 * 4096 + 2, 1}, {5000, 2}};
  for (const Case& c : cases) {
    TempFolder folder;
    const std::string path = folder.file("full.wav");
    const std::string out = folder.file("out.txt");
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      FILE* text = freopen(out.c_str(), "w", stdout);
      if (!text) _exit(3);
      signal(SIGXFSZ, SIG_IGN);
      rlimit limit{c.fileLimit, c.fileLimit};
      setrlimit(RLIMIT_FSIZE, &limit);
      setAudioSampleRate(44100);
      if (!recordingOpen(path.c_str(), c.channels, 0, 0.0f)) _exit(4);
      gSoundRecordingOpen.store(1);
      uint32_t i = 0;
      while (i < 1000000 && recordingWriteSample(static_cast<int32_t>(i % 1000), -static_cast<int32_t>(i % 1000))) ++i;
      if (i == 1000000) _exit(5);
      recordingStopOnFailure();
      fflush(stdout);
      _exit(gSoundRecordingOpen.load() || wavWriterOpen(gWavWriter) ? 6 : 0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0) << c.fileLimit;
    const WavFile f = readWav(path);
    EXPECT_TRUE(f.tags);
    EXPECT_EQ(f.fileSize, 44u + f.dataSize) << c.fileLimit;
    EXPECT_EQ(f.riffSize, 36u + f.dataSize);
    EXPECT_EQ(f.dataSize % (2 * c.channels), 0u);
    EXPECT_LE(f.fileSize, c.fileLimit);
    EXPECT_GT(f.fileSize + 2 * c.channels * 2048, c.fileLimit);  // what fitted is all there, less a buffer
    const std::string text = [&] {
      std::ifstream in(out);
      return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }();
    EXPECT_NE(text.find("Sound recording file size limit reached (2048.00 MB) or disk full.\n"), std::string::npos)
        << text;
  }
}

TEST(WavWriter, RecordedFramesAreMonoAveragesOrStereoPairs) {
  struct Case {
    uint32_t channels;
    int32_t left, right;
    std::vector<int16_t> written;
  };
  const Case cases[] = {
      {1, 1000, 3000, {2000}},
      {1, -7, 4, {-1}},                 // the average rounds toward 0
      {1, 40000, 40000, {32767}},       // clamped, never wrapped
      {2, 1000, -3000, {1000, -3000}},
      {2, -40000, 50000, {-32768, 32767}},
  };
  for (const Case& c : cases) {
    TempFolder folder;
    const std::string path = folder.file("frames.wav");
    gEnableSurroundAudio = 0;
    setAudioSampleRate(44100);
    ASSERT_TRUE(recordingOpen(path.c_str(), c.channels, 0, 0.0f));
    ASSERT_TRUE(recordingWriteSample(c.left, c.right));
    recordingClose();
    EXPECT_EQ(readWav(path).samples, c.written) << c.left << " " << c.right;
  }
}

TEST(WavWriter, TheRecordingsSurroundEchoFollowsTheNewRate) {
  // The delay lines are 25 ms long at the rate set last: an impulse on the left side echoes after 25 ms
  // of samples at that rate (not at the previous one).
  struct Case {
    uint32_t previous, rate, echoAt;
  };
  const Case cases[] = {{44100, 48000, 1200}, {48000, 44100, 1102}, {22050, 96000, 2400}};
  for (const Case& c : cases) {
    TempFolder folder;
    const std::string path = folder.file("echo.wav");
    gEnableSurroundAudio = 1;
    setAudioSampleRate(c.previous);
    setAudioSampleRate(c.rate);
    ASSERT_TRUE(recordingOpen(path.c_str(), 2, 0, 0.0f));
    ASSERT_TRUE(recordingWriteSample(10000, 0));
    for (int i = 0; i < 3000; ++i) ASSERT_TRUE(recordingWriteSample(0, 0));
    recordingClose();
    gEnableSurroundAudio = 0;
    const WavFile f = readWav(path);
    ASSERT_EQ(f.samples.size(), 2u * 3001);
    EXPECT_EQ(f.samples[0], 8000);  // 4/5 of the impulse at once
    uint32_t echo = 0;
    for (uint32_t i = 1; i < 3001 && !echo; ++i)
      if (f.samples[2 * i] != 0) echo = i;
    EXPECT_EQ(echo, c.echoAt) << c.previous << " -> " << c.rate;
  }
}

TEST(WavWriter, FadeFactorTable) {
  struct Case {
    float start, time;
    double elapsed;
    float factor;
  };
  const Case cases[] = {
      {0.0f, 5.0f, 100.0, 1.0f},  // no fade start: no fade
      {10.0f, 5.0f, 9.0, 1.0f},   // before the start
      {10.0f, 5.0f, 10.0, 1.0f},
      {10.0f, 5.0f, 12.5, 0.5f},
      {10.0f, 4.0f, 13.0, 0.25f},
      {10.0f, 5.0f, 15.0, 0.0f},
      {10.0f, 5.0f, 20.0, 0.0f},  // never below 0
      {10.0f, 0.0f, 10.5, 0.0f},  // no fade time: silent at once, no division by zero
  };
  for (const Case& c : cases) {
    EXPECT_FLOAT_EQ(recordingFadeFactor(RecordingFade{c.start, c.time}, c.elapsed), c.factor)
        << c.start << " " << c.time << " " << c.elapsed;
  }
}

TEST(WavWriter, SetAudioSampleRateTable) {
  struct Case {
    uint32_t asked, rate;
  };
  const Case cases[] = {{44100, 44100}, {48000, 48000}, {8000, 11025}, {11025, 11025}, {96000, 96000}};
  for (const Case& c : cases) {
    setAudioSampleRate(c.asked);
    EXPECT_EQ(gRecordingSampleRate, c.rate);
    EXPECT_FLOAT_EQ(gCyclesPerSample, 985248.0f / c.rate);  // the PAL clock
    EXPECT_EQ(gRecordingPhaseReset.exchange(0), 1);
  }
}

}  // namespace

// The music player's screen and keys (render/UI thread): while a tune plays, the picture dims and a
// screen of what plays shows over it; PgDn/PgUp step the subtune, R restarts it, Space pauses, N and P
// play the next and previous playlist item, L saves the tune to the playlist file; when a song's time is
// up the next playlist item is requested.
//
// The screen's texts and layout values are worked out without GL (psidScreenBuild); the host draws them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct HostKeyState;

// What the screen shows, from the tune, the settings and the player's state.
struct PsidScreenFacts {
  std::string magic;
  uint32_t version = 0;
  std::string sidModelName;
  bool shuffled = false;
  std::string keywords;
  float minSeconds = 0.0f, maxSeconds = 0.0f;
  bool stereo = false, surround = false, ntsc = false;
  std::string stil;
  uint64_t stilLines = 0;
  std::string name, author, released;
  uint32_t songs = 0, currentSong = 0;
  bool rsid = false;
  bool rendering = false;  // a gameplay rendering or a SID-video rendering runs
  bool recording = false;  // a sound recording is open
  double t = 0.0;          // elapsed play time
  float length = 0.0f;     // the subtune's song length (0: unknown)
  std::string lengthText;  // as written in the database
  bool autoPlayNext = false;
  float defaultLength = 180.0f;
  float fadeoutSeconds = 5.0f;
  float volume = 1.0f;     // the fade-out volume
  uint64_t playlistCount = 0;
  bool entryIsCurrent = false;  // the playing tune is the playlist's current entry
  uint64_t playlistIndex = 0;
  std::string totalText;
  std::string nextName;    // the next playlist item's name
  bool visualizerShown = false;
};

struct PsidScreen {
  float fade = 0.0f;      // the picture's dimming (1 - 0.9 x fade)
  float textFade = 0.0f;  // the overlay's opacity
  std::vector<std::string> head;  // first block (half opacity): playing, shuffle, keywords, filters, mixer
  std::string stil;
  uint64_t stilLines = 0;
  std::vector<std::string> body;  // name, author, released, subtune line
  bool bar = false;       // the progress bar before the time line
  float barPlayed = 0.0f; // the played part 0..1
  float barFaded = 0.0f;  // the fade-out's part (1 - volume) while the fade runs, else 0
  std::string timeLine;
  std::vector<std::string> tail;  // playlist and auto-play lines
};

// fade = 1 - (1 - sin(v x pi / 2))^3 with v = t during the first second, else the fade-out volume.
float psidScreenFade(double t, float volume);
PsidScreen psidScreenBuild(const PsidScreenFacts& facts);
// The facts of the playing tune and the settings (render/UI thread).
PsidScreenFacts psidScreenFacts();

// The player's keys and the automatic next item, once per frame in PSID mode (not while a text screen is
// open). Machine changes wait for the parked emulation thread.
void psidPlayerKeys(HostKeyState* keys);
void psidPlayerAutoNext();
// The playlist line "L" writes for the playing tune: its HVSC path (its file path outside the database)
// and the subtune.
std::string psidPlaylistLine();

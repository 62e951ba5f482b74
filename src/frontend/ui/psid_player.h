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
  float songLength = 0.0f;  // the length the bar measures (0: none)
};

// fade = 1 - (1 - sin(v x pi / 2))^3 with v = t during the first second, else the fade-out volume.
float psidScreenFade(double t, float volume);
PsidScreen psidScreenBuild(const PsidScreenFacts& facts);
// The facts of the playing tune and the settings (render/UI thread).
PsidScreenFacts psidScreenFacts();

// Where the screen's texts stand in a client of width x height: the text height (scale) and the step
// from one line to the next; slide is how far the screen stands below its place while it fades in.
struct PsidScreenLayout {
  float scale = 0.0f, step = 0.0f, slide = 0.0f;
};
PsidScreenLayout psidScreenLayout(const PsidScreen& screen, float height);

// The SID-video scene drawn over the player screen in PSID mode (a rendering captures it): the STIL
// comment rolling through its block and the logo drawn twice, faintly, behind the texts.
//
// The comment's block begins at y0 (below the first block of lines, centred on the client when the
// comment fits) and has room for V = (height - y0) / step lines. The comment is drawn into a client-sized
// picture with its top at 12 + (V - r) x step (r the roll position at the elapsed time, over the song
// length the bar measures), and that picture is drawn with its top at y0 + slide. So a comment that fits
// rises from below the window during the first V seconds, stays, and rises out during the song's last N
// seconds; a longer one rolls through with a period of N + V seconds.
struct SidVideoScene {
  bool comment = false;       // a STIL comment is drawn
  float y0 = 0.0f;            // the block's top (before the slide)
  float room = 0.0f;          // V
  float roll = 0.0f;          // r
  float commentTop = 0.0f;    // the comment's top within its picture
  float pictureTop = 0.0f;    // the picture's top in the client (y0 + slide)
  float logoSize = 0.0f;      // 1.45 x height (the logo is square)
  float logoX = 0.0f, logoY = 0.0f;  // the logo's centre; its shadow stands 0.0075 x size lower
  float logoAlpha = 0.0f;     // fade x 0.0333 x 0.75, white
  float shadowAlpha = 0.0f;   // 0.66 x fade x 0.0333, in (0.15, 0.10, 0.0)
};
SidVideoScene sidVideoSceneLayout(const PsidScreen& screen, float width, float height, double t);

// The player's keys and the automatic next item, once per frame in PSID mode (not while a text screen is
// open). Machine changes wait for the parked emulation thread.
void psidPlayerKeys(HostKeyState* keys);
void psidPlayerAutoNext();
// The playlist line "L" writes for the playing tune: its HVSC path (its file path outside the database)
// and the subtune.
std::string psidPlaylistLine();

// Song lengths, STIL records and the playlist: the collection's own test files, the length syntax, broken
// lines, the filters, stepping, selection, shuffling and the total texts.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "foundation/console_lines.h"
#include "media/player/hvsc_database.h"
#include "media/player/sid_tune.h"

namespace {

// Root of the collection's test files; the record paths below all begin with a slash and are
// appended to it.
const std::string kC64Music = std::string(MORVEX_SHARED_DIR) + "/media/psid/C64Music";

// True when any console line contains the text, so a check can match the end of a line that
// carries a tag in front.
bool consoleHas(const std::string& text) {
  for (int i = 0; i < logBufferCountLines(&gConsoleLines) + 1; ++i)
    if (logBufferGetLine(&gConsoleLines, i).find(text) != std::string::npos) return true;
  return false;
}

TEST(HvscDatabase, EveryTestTuneFindsItsRecords) {
  // Works on the global database and resets it first, so records left by an earlier test cannot
  // change the counts checked below.
  HvscDatabase& db = gHvscDatabase;
  db = HvscDatabase();
  db.minSeconds = 0.0f;
  hvscLoadDatabase(&db, kC64Music);
  EXPECT_EQ(db.songLengths.size(), 6u);
  EXPECT_EQ(db.stil.size(), 4u);
  EXPECT_TRUE(consoleHas("[HVSC] Number of songlength records: 6"));
  EXPECT_TRUE(consoleHas("[HVSC] Number of STIL records: 4"));
  // Each test tune's path below the root, its number of subtunes and whether a STIL record should
  // be found for it.
  const struct {
    const char* path;
    uint32_t songs;
    bool stil;
  } tunes[] = {
      {"/TESTS/Synthetic/psid-v2-3songs-raster.sid", 3, true},
      {"/TESTS/Synthetic/psid-v3-load0-cia-ntsc-2sid.sid", 1, false},
      {"/TESTS/Synthetic/rsid-v2-irq-2songs.sid", 2, true},
      {"/TESTS/Synthetic/rsid-v2-basic-2songs.sid", 2, false},
      {"/TESTS/VICE/vsid-pass.sid", 1, true},
      {"/TESTS/VICE/vsid-fail.sid", 1, false},
  };
  for (const auto& t : tunes) {
    SidTune tune;
    ASSERT_TRUE(loadSidFile(&tune, (kC64Music + t.path).c_str())) << t.path;
    EXPECT_EQ(hvscRecordPath(&db, tune.songLength), t.path);
    EXPECT_EQ(tune.songLength.stil >= 0, t.stil) << t.path;
    // Songs count from 1: the last subtune has a length, while one past it and song 0 both give 0.
    EXPECT_GT(hvscGetSongLength(&db, tune.songLength, t.songs), 0.0f) << t.path;
    EXPECT_EQ(hvscGetSongLength(&db, tune.songLength, t.songs + 1), 0.0f) << t.path;
    EXPECT_EQ(hvscGetSongLength(&db, tune.songLength, 0), 0.0f) << t.path;
    EXPECT_TRUE(consoleHas(std::string("] HVSC path: ") + t.path)) << t.path;
  }
  SidTune tune;
  ASSERT_TRUE(loadSidFile(&tune, (kC64Music + "/TESTS/Synthetic/psid-v2-3songs-raster.sid").c_str()));
  // Song 2 of the raster tune is 1:30.500, that is 60 + 30.5 = 90.5 s, and its text keeps the
  // token as written, milliseconds included.
  EXPECT_FLOAT_EQ(hvscGetSongLength(&db, tune.songLength, 2), 90.5f);
  EXPECT_EQ(hvscGetSongLengthText(&db, tune.songLength, 2), "1:30.500");
  // Nine STIL lines: the comment runs from the file-global text to the indented title of song
  // three.
  EXPECT_EQ(hvscStilLineCount(&db, tune.songLength), 9u);
  const std::string comment(hvscStilComment(&db, tune.songLength));
  EXPECT_EQ(comment.substr(0, 40), "COMMENT: File-global comment. Each song ");
  EXPECT_EQ(comment.substr(comment.size() - 20), "  TITLE: Song three\n");
  ASSERT_TRUE(loadSidFile(&tune, (kC64Music + "/TESTS/Synthetic/rsid-v2-irq-2songs.sid").c_str()));
  // A token with a (G) suffix gives 2 s as a number but keeps the suffix in its text.
  EXPECT_FLOAT_EQ(hvscGetSongLength(&db, tune.songLength, 2), 2.0f);
  EXPECT_EQ(hvscGetSongLengthText(&db, tune.songLength, 2), "0:02(G)");
  db = HvscDatabase();
}

// A token is minutes, a colon and seconds, with an optional fraction and a bracketed suffix:
// 3:07.1(M) is 3 x 60 + 7.1 = 187.1 s. A token without digits on both sides of the colon gives 0.
// A minute count too large for a float gives 3.0e38 rather than infinity.
TEST(HvscDatabase, LengthTokens) {
  const struct {
    const char* token;
    float seconds;
  } cases[] = {{"1:30.500", 90.5f}, {"0:05", 5.0f},   {"0:02(G)", 2.0f}, {"12:00", 720.0f}, {"0:01.250", 1.25f},
               {"3:07.1(M)", 187.1f}, {"5", 0.0f},    {"", 0.0f},        {":", 0.0f},       {"x:10", 0.0f},
               {"99999999999999999999999999999999999999999999:00", 3.0e38f}};
  for (const auto& c : cases) EXPECT_FLOAT_EQ(hvscParseLength(c.token), c.seconds) << c.token;
}

// A record needs a first line of exactly [Database], then a '; path' line followed directly by its
// 'key=lengths' line. A blank line before [Database] or between the pair drops the record, and so
// do a key line without '=' and the ';x' comment. A path with no key line is dropped while the
// next pair still counts. Empty lengths still make a record, and CR LF, a missing final line feed,
// NUL bytes and a megabyte line are all read.
TEST(HvscDatabase, SongLengthFileSyntax) {
  const struct {
    const char* what;
    std::string text;
    size_t records;
  } cases[] = {
      {"two records", "[Database]\n; /A.sid\naaa=0:10\n; /B.sid\nbbb=0:20 0:30\n", 2},
      {"CR LF lines", "[Database]\r\n; /A.sid\r\naaa=0:10\r\n", 1},
      {"no [Database] line", "; /A.sid\naaa=0:10\n", 0},
      {"[Database] not first", "\n[Database]\n; /A.sid\naaa=0:10\n", 0},
      {"no key line", "[Database]\n; /A.sid\n; /B.sid\nbbb=0:10\n", 1},
      {"key line without =", "[Database]\n; /A.sid\naaa 0:10\n", 0},
      {"key line far from its comment", "[Database]\n; /A.sid\n\naaa=0:10\n", 0},
      {"short comment", "[Database]\n;x\naaa=0:10\n", 0},
      {"no lengths", "[Database]\n; /A.sid\naaa=\n", 1},
      {"NUL bytes", std::string("[Database]\n; /A\0.sid\naa\0a=0:10\n", 32), 1},
      {"huge line", "[Database]\n; /A.sid\naaa=" + std::string(1 << 20, '1') + "\n", 1},
      {"no final line feed", "[Database]\n; /A.sid\naaa=0:10", 1},
      {"empty", "", 0},
  };
  for (const auto& c : cases) {
    HvscDatabase db;
    hvscParseSongLengths(&db, c.text);
    EXPECT_EQ(db.songLengths.size(), c.records) << c.what;
  }
  HvscDatabase db;
  // The CR of each CR LF ending is stripped from the path and the key, and the key becomes the
  // record's md5.
  hvscParseSongLengths(&db, "[Database]\r\n; /A.sid\r\naaa=0:10 1:00\r\n; /B.sid\r\nbbb=0:20\r\n");
  ASSERT_EQ(db.songLengths.size(), 2u);
  EXPECT_EQ(db.songLengths[0].path, "/A.sid");
  EXPECT_EQ(db.songLengths[0].md5, "aaa");
  // The reference's songLength is the record's index; song 2 of '0:10 1:00' is the second token,
  // 60 s, and a key in the wrong case finds nothing (-1).
  const SongLengthRef ref = hvscFindSongLength(&db, "aaa");
  EXPECT_EQ(hvscGetSongLengthText(&db, ref, 2), "1:00");
  EXPECT_FLOAT_EQ(hvscGetSongLength(&db, ref, 2), 60.0f);
  EXPECT_EQ(hvscFindSongLength(&db, "AAA").songLength, -1);  // exact, case-sensitive
  EXPECT_EQ(hvscFindSongLength(&db, "bbb").songLength, 1);
}

// A line starting with '/' opens a record, and the lines up to the next blank line form its
// comment, each with its CR dropped, a line feed added and its leading spaces kept. The '#' header
// and the stray line after A's blank line belong to no record. B, closed at once, has an empty
// comment and no lines. The final 'last' gets a line feed although the text ends without one.
TEST(HvscDatabase, StilFileSyntax) {
  HvscDatabase db;
  hvscParseStil(&db, "# header\r\n/A.sid\r\n  TITLE: one\r\nCOMMENT: two\r\n\r\nstray line\r\n/B.sid\r\n\r\n/C.sid\r\nlast");
  ASSERT_EQ(db.stil.size(), 3u);
  EXPECT_EQ(db.stil[0].path, "/A.sid");
  EXPECT_EQ(db.stil[0].comment, "  TITLE: one\nCOMMENT: two\n");
  EXPECT_EQ(db.stil[0].lineCount, 2u);
  EXPECT_EQ(db.stil[1].comment, "");
  EXPECT_EQ(db.stil[1].lineCount, 0u);
  EXPECT_EQ(db.stil[2].comment, "last\n");
}

// A database of the given paths, each with the given song lengths.
HvscDatabase databaseOf(const std::vector<std::pair<std::string, std::string>>& records) {
  HvscDatabase db;
  std::string text = "[Database]\n";
  int n = 0;
  for (const auto& r : records) text += "; " + r.first + "\nkey" + std::to_string(n++) + "=" + r.second + "\n";
  hvscParseSongLengths(&db, text);
  db.minSeconds = 0.0f;
  return db;
}

// Names in playlist order: the path alone for a one-song record, the path with '(Subtune: n)'
// otherwise.
std::vector<std::string> entryNames(const HvscDatabase& db) {
  std::vector<std::string> names;
  for (uint64_t i = 0; i < db.playlist.size(); ++i) names.push_back(playlistEntryName(&db, i));
  return names;
}

// Keywords match anywhere in the path, in any case. An entry stays if any plain keyword matches;
// '!' drops matches, '+' keeps only matches, and extra spaces are ignored. In '!games +delta' the
// delta song under GAMES is dropped by the exclusion.
TEST(Playlist, KeywordFilters) {
  const std::vector<std::pair<std::string, std::string>> records = {
      {"/MUSICIANS/H/Hubbard/Delta.sid", "3:00"},
      {"/MUSICIANS/G/Galway/Arkanoid.sid", "2:00"},
      {"/GAMES/Delta_Force.sid", "1:00"},
      {"/DEMOS/Galway_Remix.sid", "1:30"}};
  const struct {
    const char* keywords;
    std::vector<std::string> names;
  } cases[] = {
      {"", {"/MUSICIANS/H/Hubbard/Delta.sid", "/MUSICIANS/G/Galway/Arkanoid.sid", "/GAMES/Delta_Force.sid",
            "/DEMOS/Galway_Remix.sid"}},
      {"!games +delta", {"/MUSICIANS/H/Hubbard/Delta.sid"}},
      {"hubbard arkanoid", {"/MUSICIANS/H/Hubbard/Delta.sid", "/MUSICIANS/G/Galway/Arkanoid.sid"}},
      {"GALWAY", {"/MUSICIANS/G/Galway/Arkanoid.sid", "/DEMOS/Galway_Remix.sid"}},
      {"hubbard  arkanoid", {"/MUSICIANS/H/Hubbard/Delta.sid", "/MUSICIANS/G/Galway/Arkanoid.sid"}},
      {"  !demos  ", {"/MUSICIANS/H/Hubbard/Delta.sid", "/MUSICIANS/G/Galway/Arkanoid.sid", "/GAMES/Delta_Force.sid"}},
      {"nothing", {}},
  };
  for (const auto& c : cases) {
    HvscDatabase db = databaseOf(records);
    hvscSetFilterKeywords(&db, c.keywords);
    playlistBuild(&db);
    EXPECT_EQ(entryNames(db), c.names) << '"' << c.keywords << '"';
  }
}

// Subtunes of 9.5, 10 and 600 s, a single 60.5 s song and a record with no lengths, which never
// appears. The 10 s subtune passes a 10 s minimum, and a maximum of 0 sets no upper bound. 10 to
// 60 s keeps only that subtune, and a 700 s minimum empties the list.
TEST(Playlist, MinimumAndMaximumLengths) {
  const struct {
    float min, max;
    std::vector<std::string> names;
  } cases[] = {
      {10.0f, 0.0f, {"/T.sid (Subtune: 2)", "/T.sid (Subtune: 3)", "/One.sid"}},
      {0.0f, 0.0f, {"/T.sid (Subtune: 1)", "/T.sid (Subtune: 2)", "/T.sid (Subtune: 3)", "/One.sid"}},
      {10.0f, 60.0f, {"/T.sid (Subtune: 2)"}},
      {700.0f, 0.0f, {}},
  };
  for (const auto& c : cases) {
    HvscDatabase db = databaseOf({{"/T.sid", "0:09.500 0:10 10:00"}, {"/One.sid", "1:00.5"}, {"/None.sid", ""}});
    db.minSeconds = c.min;
    db.maxSeconds = c.max;
    playlistBuild(&db);
    EXPECT_EQ(entryNames(db), c.names) << c.min << ".." << c.max;
  }
}

// Entries are A, B song 1 and B song 2. The display name shows the entry after the current one,
// wrapping at the end, and stepping wraps both ways. A one-song entry's item carries song 0.
TEST(Playlist, SteppingWrapsAndSelecting) {
  HvscDatabase db = databaseOf({{"/A.sid", "1:00"}, {"/B.sid", "1:00 1:00"}});
  playlistBuild(&db);
  ASSERT_EQ(db.playlist.size(), 3u);
  EXPECT_EQ(db.displayName, "/B.sid (Subtune: 1)");
  PlaylistItem item = playlistStepPrev(&db);
  EXPECT_EQ(db.currentIndex, 2u);
  EXPECT_EQ(item.path, "/B.sid");
  EXPECT_EQ(item.song, 2u);
  EXPECT_EQ(item.displayName, "/A.sid");
  item = playlistStepNext(&db);
  EXPECT_EQ(db.currentIndex, 0u);
  EXPECT_EQ(item.song, 0u);
  // Selection takes a record index and a song: record 1 song 2 is entry 2, while a song the record
  // lacks or a negative record gives false.
  EXPECT_TRUE(playlistSelect(&db, 1, 2));
  EXPECT_EQ(db.currentIndex, 2u);
  EXPECT_TRUE(playlistSelect(&db, 0, 7));  // a single-song entry takes any song
  EXPECT_EQ(db.currentIndex, 0u);
  EXPECT_FALSE(playlistSelect(&db, 1, 3));
  EXPECT_FALSE(playlistSelect(&db, -1, 1));
  HvscDatabase empty;
  playlistBuild(&empty);
  EXPECT_TRUE(playlistStepNext(&empty).path.empty());
  EXPECT_TRUE(playlistStepPrev(&empty).path.empty());
  EXPECT_EQ(empty.displayName, "");
  EXPECT_EQ(playlistEntryName(&empty, 0), "");
}

// For 0, 1, 2 and 7 entries a shuffle only reorders the entries, marks the playlist shuffled and
// puts current back at 0, with the display name on the next entry, or on entry 0 when there is
// only one.
TEST(Playlist, ShuffleKeepsTheEntries) {
  for (size_t n : {size_t(0), size_t(1), size_t(2), size_t(7)}) {
    std::vector<std::pair<std::string, std::string>> records;
    for (size_t i = 0; i < n; ++i) records.push_back({"/T" + std::to_string(i) + ".sid", "1:00"});
    HvscDatabase db = databaseOf(records);
    playlistBuild(&db);
    std::vector<std::string> before = entryNames(db);
    shufflePlaylist(&db, 1234);
    std::vector<std::string> after = entryNames(db);
    EXPECT_EQ(db.shuffled, 1);
    EXPECT_EQ(db.currentIndex, 0u);
    EXPECT_EQ(db.displayName, n == 0 ? "" : after[n > 1 ? 1 : 0]) << n;
    std::sort(before.begin(), before.end());
    std::sort(after.begin(), after.end());
    EXPECT_EQ(before, after) << n;
    if (n == 2) {
      // Every pass swaps the two: eight passes leave them in order.
      EXPECT_EQ(entryNames(db), (std::vector<std::string>{"/T0.sid", "/T1.sid"}));
    }
  }
  HvscDatabase a = databaseOf({{"/A.sid", "1:00"}, {"/B.sid", "1:00"}, {"/C.sid", "1:00"}, {"/D.sid", "1:00"}});
  HvscDatabase b = a;
  playlistBuild(&a);
  playlistBuild(&b);
  shufflePlaylist(&a, 99);
  shufflePlaylist(&b, 99);
  EXPECT_EQ(entryNames(a), entryNames(b));  // the same seed, the same order
}

// Units start from the largest one present: 90061.5 s is 86400 + 3600 + 60 + 1.5. The cut is at
// exactly a thousand million days: one second below it is still printed in full.
TEST(Playlist, TotalTexts) {
  const struct {
    double seconds;
    const char* text;
  } cases[] = {{90061.5, "1 days, 1 hours, 1 minutes and 1.500 seconds"},
               {3661.25, "1 hours, 1 minutes and 1.250 seconds"},
               {61.5, "1 minutes and 1.500 seconds"},
               {5.125, "5.125 seconds"},
               {0.0, "0.000 seconds"},
               // Sums of damaged song lengths (each up to 3e38 s) beyond any integer.
               {1e9 * 86400.0 - 1.0, "999999999 days, 23 hours, 59 minutes and 59.000 seconds"},
               {1e9 * 86400.0, "more than 1000000000 days"},
               {6e38, "more than 1000000000 days"}};
  for (const auto& c : cases) EXPECT_EQ(playlistTotalText(c.seconds), c.text) << c.seconds;
}

TEST(Playlist, TotalKeepsTheFractions) {
  std::string lengths;
  // One record of 20000 tokens gives 20000 entries, all kept with minSeconds at 0, and
  // playlistBuild sums their lengths into totalText.
  for (int i = 0; i < 20000; ++i) lengths += "0:10.1 ";
  HvscDatabase db = databaseOf({{"/Long.sid", lengths}});
  playlistBuild(&db);
  // 20000 x 10.1 s (as stored, 10.1000003815 s): 2 days, 8 hours, 6 minutes, 40.008 s.
  EXPECT_EQ(db.totalText, "2 days, 8 hours, 6 minutes and 40.008 seconds");
}

}  // namespace

// The song database's speed (a benchmark, not a test; it prints figures): a generated Songlengths.md5 of
// 60,000 records (about 120,000 lines, as a full collection) and a STIL.txt of 20,000 records are parsed,
// one MD5 is looked up (the last record's: the scan's worst case), and the playlist is built.
//   hvsc_bench [repeats]   (default 5; the best of the repeats is printed)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "media/player/hvsc_database.h"

namespace {

// Wall-clock seconds from `start` to now, read on the steady clock so that a change to the system
// time does not skew a figure.
double secondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Builds 32 hex digits from four 32-bit words of `n`; the last word is `~n`, so distinct `n`
// always give distinct keys.
std::string md5Of(uint32_t n) {
  char text[40];
  snprintf(text, sizeof(text), "%08x%08x%08x%08x", n * 2654435761u, n ^ 0x5bd1e995u, n * 40503u + 7, ~n);
  return text;
}

// Each record is a path comment line, then "md5=" with n % 4 + 1 lengths; for n = 5 that is two
// lengths, "5:05.005 5:05.005".
std::string songLengthText(uint32_t records) {
  std::string text = "[Database]\r\n";
  text.reserve(records * 100);
  char line[256];
  for (uint32_t n = 0; n < records; ++n) {
    snprintf(line, sizeof(line), "; /MUSICIANS/%c/Composer_%u/Tune_%u.sid\r\n", 'A' + n % 26, n / 7, n);
    text += line;
    text += md5Of(n);
    text += "=";
    for (uint32_t song = 0; song <= n % 4; ++song) {
      snprintf(line, sizeof(line), "%s%u:%02u.%03u", song ? " " : "", n % 9, n % 60, n % 1000);
      text += line;
    }
    text += "\r\n";
  }
  return text;
}

// Every record gets the path line and the COMMENT line; only records where n % 3 == 0 also get
// TITLE and ARTIST; each record ends with a blank line.
std::string stilText(uint32_t records) {
  std::string text = "### STIL ###\r\n\r\n";
  char line[256];
  for (uint32_t n = 0; n < records; ++n) {
    snprintf(line, sizeof(line), "/MUSICIANS/%c/Composer_%u/Tune_%u.sid\r\n", 'A' + n % 26, n / 7, n * 3);
    text += line;
    text += "COMMENT: A comment of a typical length, one line of about seventy characters.\r\n";
    if (n % 3 == 0) text += "   TITLE: Something (#2)\r\n  ARTIST: Someone\r\n";
    text += "\r\n";
  }
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  const int repeats = argc > 1 ? atoi(argv[1]) : 5;
  const std::string songLengths = songLengthText(60000), stil = stilText(20000);
  size_t lines = 0;
  // Two lines per record plus the header: 120,001 for 60,000 records.
  for (char c : songLengths) lines += c == '\n';
  printf("Songlengths.md5: %zu bytes, %zu lines; STIL.txt: %zu bytes\n", songLengths.size(), lines, stil.size());
  // The minima start at 1e9 s, so the first repeat replaces each of them.
  double parseSongs = 1e9, parseStil = 1e9, lookup = 1e9, build = 1e9;
  for (int r = 0; r < repeats; ++r) {
    // A fresh database in each repeat, so each parse starts empty.
    HvscDatabase db;
    auto start = std::chrono::steady_clock::now();
    hvscParseSongLengths(&db, songLengths);
    parseSongs = std::min(parseSongs, secondsSince(start));
    start = std::chrono::steady_clock::now();
    hvscParseStil(&db, stil);
    parseStil = std::min(parseStil, secondsSince(start));
    // Record 59999 is the last one generated.
    const std::string key = md5Of(59999);
    start = std::chrono::steady_clock::now();
    const SongLengthRef ref = hvscFindSongLength(&db, key);
    lookup = std::min(lookup, secondsSince(start));
    if (ref.songLength != 59999) {
      printf("lookup failed\n");
      return 1;
    }
    // Set again in every repeat because the database is new each time.
    db.minSeconds = 10.0f;
    hvscSetFilterKeywords(&db, "!composer_1 +musicians");
    start = std::chrono::steady_clock::now();
    playlistBuild(&db);
    build = std::min(build, secondsSince(start));
    // The counts are printed once, from the first repeat.
    if (r == 0)
      printf("records: %zu song lengths, %zu STIL; playlist %zu entries (%s)\n", db.songLengths.size(), db.stil.size(),
             db.playlist.size(), db.totalText.c_str());
  }
  printf("parse Songlengths.md5 %8.2f ms\n", parseSongs * 1e3);
  printf("parse STIL.txt        %8.2f ms\n", parseStil * 1e3);
  printf("one MD5 lookup        %8.3f ms\n", lookup * 1e3);
  printf("playlistBuild         %8.2f ms\n", build * 1e3);
  return 0;
}

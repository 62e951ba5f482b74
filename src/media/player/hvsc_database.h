// The song-length and STIL databases of the High Voltage SID Collection ("Songlengths.md5" and "STIL.txt"
// in its DOCUMENTS folder), and the playlist built from them.
//
// The two files are read once (at start-up) and kept whole in the database: records point into that text
// (the parse makes no text of its own per line). A tune finds its records by the MD5 of its file.
//
// Threads: loaded on the render/UI thread before the emulation starts, then only read, except the
// playlist, which the render/UI thread alone changes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "media/player/sid_tune.h"

struct SongLengthRecord {
  std::string_view path;  // HVSC path ("/TESTS/...")
  std::string_view md5;   // the key as written
  uint32_t firstSong = 0; // index of song 1 in the database's song lists
  uint32_t songCount = 0;
};

struct StilRecord {
  std::string_view path;
  std::string_view comment;  // the record's lines, each ending with a line feed
  uint64_t lineCount = 0;
};

struct PlaylistEntry {
  uint64_t record;  // index of a SongLengthRecord
  uint16_t song;    // 0: the tune has one song (its start song plays)
};

struct HvscDatabase {
  std::string c64MusicPath;
  std::string songLengthText;  // Songlengths.md5 as read (carriage returns taken out)
  std::string stilText;        // STIL.txt likewise
  std::vector<SongLengthRecord> songLengths;
  std::vector<std::string_view> songLengthTexts;  // every record's length tokens as written, in order
  std::vector<float> songSeconds;                 // and in seconds (0: unknown)
  std::vector<StilRecord> stil;
  // Playlist.
  std::vector<std::string> keywords;  // lower-case, never empty
  float minSeconds = 10.0f;
  float maxSeconds = 0.0f;  // 0: no maximum
  std::vector<PlaylistEntry> playlist;
  uint64_t currentIndex = 0;
  std::string displayName;  // the entry after the current one
  double totalSeconds = 0.0;
  std::string totalText;
  uint8_t shuffled = 0;
  // Set when the current entry was just requested from the playlist (its subtune is for the tune that
  // starts next); cleared when a tune starts.
  uint8_t entryRequested = 0;
};

extern HvscDatabase gHvscDatabase;

// Reads DOCUMENTS/Songlengths.md5 and DOCUMENTS/STIL.txt under the path, parses both and builds the
// playlist. Missing files give empty lists.
void hvscLoadDatabase(HvscDatabase* database, const std::string& c64MusicPath);
// The parsers on their own (the text is taken over; carriage returns are removed).
void hvscParseSongLengths(HvscDatabase* database, std::string text);
void hvscParseStil(HvscDatabase* database, std::string text);
// One length token in seconds: minutes, ':', seconds with an optional fraction; 0 without ':'.
float hvscParseLength(std::string_view token);

SongLengthRef hvscFindSongLength(const HvscDatabase* database, const std::string& md5);
// Song n (1-based) of the tune's record in seconds; 0 when unknown.
float hvscGetSongLength(const HvscDatabase* database, const SongLengthRef& ref, uint32_t n);
std::string hvscGetSongLengthText(const HvscDatabase* database, const SongLengthRef& ref, uint32_t n);
// The record's HVSC path / STIL comment / STIL line count; empty or 0 when absent.
std::string hvscRecordPath(const HvscDatabase* database, const SongLengthRef& ref);
std::string_view hvscStilComment(const HvscDatabase* database, const SongLengthRef& ref);
uint64_t hvscStilLineCount(const HvscDatabase* database, const SongLengthRef& ref);
// The display name of the entry after the current one.
const std::string& hvscDisplayName(const HvscDatabase* database);

// Playlist.
void hvscSetFilterKeywords(HvscDatabase* database, const char* text);
void playlistBuild(HvscDatabase* database);
std::string playlistEntryName(const HvscDatabase* database, uint64_t index);
struct PlaylistItem {
  std::string path;  // HVSC path of the entry's tune (empty for an empty playlist)
  std::string displayName;
  uint32_t song = 0;
};
PlaylistItem playlistGetCurrent(const HvscDatabase* database);
PlaylistItem playlistStepNext(HvscDatabase* database);
PlaylistItem playlistStepPrev(HvscDatabase* database);
// The first entry of the record whose song is 0 or `song` becomes current; false when none.
bool playlistSelect(HvscDatabase* database, int32_t record, uint32_t song);
// Shuffles with a seed (the program seeds with the time).
void shufflePlaylist(HvscDatabase* database, uint32_t seed);
// The total-time text for T seconds.
std::string playlistTotalText(double seconds);

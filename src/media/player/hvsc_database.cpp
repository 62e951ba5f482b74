// Song lengths, STIL comments and the playlist.
#include "media/player/hvsc_database.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <random>

#include "foundation/console_lines.h"
#include "foundation/file_buffer.h"

// The one shared database. Its records hold string_views into its own songLengthText and stilText,
// so those two strings must stay unchanged while the records exist.
HvscDatabase gHvscDatabase;

namespace {

// Takes the carriage returns out (lines end with LF or CR LF) and ends the text with a line feed.
void stripCarriageReturns(std::string* text) {
  // This removes every '\r', including stray ones inside a line, not only those before a line
  // feed.
  text->erase(std::remove(text->begin(), text->end(), '\r'), text->end());
  // An empty text stays empty, so a file that could not be read gives no lines at all.
  if (!text->empty() && text->back() != '\n') text->push_back('\n');
}

// The next line of text from *at (without its line feed); false at the end.
bool nextLine(std::string_view text, size_t* at, std::string_view* line) {
  // For "ab\n", the first call returns "ab" and sets *at to 3, and the next call returns false. A
  // last line with no feed is also returned, because *at becomes size + 1.
  if (*at >= text.size()) return false;
  const size_t end = text.find('\n', *at);
  const size_t stop = end == std::string_view::npos ? text.size() : end;
  *line = text.substr(*at, stop - *at);
  *at = stop + 1;
  return true;
}

bool readWholeFile(const std::string& path, std::string* text) {
  FileBuffer buffer;
  // On failure *text is left as the caller passed it; hvscLoadDatabase passes empty strings.
  if (!fileBufferLoad(&buffer, path.c_str())) return false;
  text->assign(reinterpret_cast<const char*>(buffer.bytes.data()), buffer.size);
  return true;
}

// Only ASCII A-Z are changed, so other bytes match by exact value in the keyword filter.
char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool containsLower(const std::string& lowerPath, const std::string& keyword) {
  return lowerPath.find(keyword) != std::string::npos;
}

}  // namespace

float hvscParseLength(std::string_view token) {
  // For "3:25.5" the result is 3 x 60 + 25 + 0.5 = 205.5. Anything other than a digit before the
  // colon gives 0, while after the seconds any text is ignored, so "1:02(G)" gives 62. ":30" gives
  // 30.
  const size_t colon = token.find(':');
  if (colon == std::string_view::npos) return 0.0f;
  double minutes = 0.0;
  for (size_t i = 0; i < colon; ++i) {
    if (token[i] < '0' || token[i] > '9') return 0.0f;
    minutes = minutes * 10.0 + (token[i] - '0');
  }
  double seconds = 0.0;
  size_t i = colon + 1;
  for (; i < token.size() && token[i] >= '0' && token[i] <= '9'; ++i) seconds = seconds * 10.0 + (token[i] - '0');
  if (i < token.size() && token[i] == '.') {
    double scale = 0.1;
    for (++i; i < token.size() && token[i] >= '0' && token[i] <= '9'; ++i, scale *= 0.1) seconds += (token[i] - '0') * scale;
  }
  const double total = minutes * 60.0 + seconds;
  // A long run of digits would overflow a float to infinity, so the value is capped just below the
  // float maximum.
  return total > 3.0e38 ? 3.0e38f : static_cast<float>(total);
}

void hvscParseSongLengths(HvscDatabase* database, std::string text) {
  // The views are dropped before the text they point into is replaced.
  database->songLengths.clear();
  database->songLengthTexts.clear();
  database->songSeconds.clear();
  stripCarriageReturns(&text);
  database->songLengthText = std::move(text);
  const std::string_view all = database->songLengthText;
  size_t at = 0;
  std::string_view line;
  // Only a text whose first line is exactly "[Database]" is parsed. Otherwise the text is kept but
  // every list stays empty.
  if (!nextLine(all, &at, &line) || line != "[Database]") return;
  std::string_view pendingPath;
  bool pending = false;
  while (nextLine(all, &at, &line)) {
    if (!line.empty() && line[0] == ';') {
      // "; /A/B.sid" sets the pending path "/A/B.sid". A ';' line shorter than three characters,
      // or with no blank after the ';', clears it.
      pending = line.size() >= 3 && line[1] == ' ';
      if (pending) pendingPath = line.substr(2);
      continue;
    }
    // The key line belongs to the comment right before it.
    const bool keyLine = pending;
    // Any line, blank ones included, uses up the pending path, so a key is taken only from the
    // line right after its comment.
    pending = false;
    if (!keyLine) continue;
    const size_t equals = line.find('=');
    if (equals == std::string_view::npos) continue;
    SongLengthRecord record;
    record.path = pendingPath;
    record.md5 = line.substr(0, equals);
    // All records share the flat songSeconds and songLengthTexts lists; a record owns songCount
    // entries starting at firstSong.
    record.firstSong = static_cast<uint32_t>(database->songSeconds.size());
    std::string_view lengths = line.substr(equals + 1);
    size_t pos = 0;
    while (pos < lengths.size()) {
      // Runs of blanks are skipped, so "abc=3:00  1:20" gives two tokens. A key line with nothing
      // after '=' gives a record with songCount 0.
      if (lengths[pos] == ' ') {
        ++pos;
        continue;
      }
      size_t end = lengths.find(' ', pos);
      if (end == std::string_view::npos) end = lengths.size();
      const std::string_view token = lengths.substr(pos, end - pos);
      database->songLengthTexts.push_back(token);
      database->songSeconds.push_back(hvscParseLength(token));
      pos = end;
    }
    record.songCount = static_cast<uint32_t>(database->songSeconds.size()) - record.firstSong;
    // A repeated md5 gives a second record, but hvscFindSongLength only ever reaches the first.
    database->songLengths.push_back(record);
  }
}

void hvscParseStil(HvscDatabase* database, std::string text) {
  database->stil.clear();
  stripCarriageReturns(&text);
  database->stilText = std::move(text);
  const std::string_view all = database->stilText;
  size_t at = 0;
  std::string_view line;
  // This pointer stays valid because nothing is pushed onto stil while a record is open.
  StilRecord* open = nullptr;
  size_t commentStart = 0;
  while (true) {
    const size_t lineStart = at;
    if (!nextLine(all, &at, &line)) break;
    if (open) {
      if (!line.empty()) {
        // The comment is one slice of the text. It starts at the first line after the path and is
        // widened to the end of each further non-empty line, feed included.
        if (open->lineCount == 0) commentStart = lineStart;
        ++open->lineCount;
        // Every line ends with its line feed (the text ends with one).
        open->comment = all.substr(commentStart, at - commentStart);
        continue;
      }
      // A blank line closes the record. While a record is open, even a line starting with '/' is
      // taken as part of its comment.
      open = nullptr;
      continue;
    }
    // Outside a record, only a line starting with '/' counts; it opens a record whose path is that
    // whole line.
    if (!line.empty() && line[0] == '/') {
      database->stil.push_back(StilRecord{line, {}, 0});
      open = &database->stil.back();
    }
  }
}

void hvscLoadDatabase(HvscDatabase* database, const std::string& c64MusicPath) {
  database->c64MusicPath = c64MusicPath;
  consoleEcho(&gConsoleLines, "[HVSC] C64Music path: \"%s\"\n", c64MusicPath.c_str());
  std::string folder = c64MusicPath;
  // An empty path is left as it is, so the files are then looked for under the relative
  // "DOCUMENTS/".
  if (!folder.empty() && folder.back() != '/') folder.push_back('/');
  folder += "DOCUMENTS/";
  std::string songLengths, stil;
  const std::string songLengthPath = folder + "Songlengths.md5";
  if (readWholeFile(songLengthPath, &songLengths))
    consoleEcho(&gConsoleLines, "[HVSC] \"Songlengths.md5\" loaded: \"%s\" (%u bytes)\n", songLengthPath.c_str(),
                static_cast<unsigned>(songLengths.size()));
  const std::string stilPath = folder + "STIL.txt";
  if (readWholeFile(stilPath, &stil))
    consoleEcho(&gConsoleLines, "[HVSC] \"STIL.TXT\" loaded: \"%s\" (%u bytes)\n", stilPath.c_str(),
                static_cast<unsigned>(stil.size()));
  // This runs even when a read failed; the empty text then just gives empty lists.
  hvscParseSongLengths(database, std::move(songLengths));
  consoleEcho(&gConsoleLines, "[HVSC] Number of songlength records: %u\n",
              static_cast<unsigned>(database->songLengths.size()));
  hvscParseStil(database, std::move(stil));
  consoleEcho(&gConsoleLines, "[HVSC] Number of STIL records: %u\n", static_cast<unsigned>(database->stil.size()));
  // The playlist is rebuilt with the keywords and length limits that are set at this point.
  playlistBuild(database);
}

SongLengthRef hvscFindSongLength(const HvscDatabase* database, const std::string& md5) {
  SongLengthRef ref;
  // This is a linear search with exact, case-sensitive comparison, and the first matching record
  // wins.
  for (size_t i = 0; i < database->songLengths.size(); ++i) {
    if (database->songLengths[i].md5 == md5) {
      ref.songLength = static_cast<int32_t>(i);
      break;
    }
  }
  if (ref.songLength < 0) return ref;
  // The STIL entry is linked by an identical path string. It is searched for only when an md5
  // matched.
  const std::string_view path = database->songLengths[ref.songLength].path;
  for (size_t i = 0; i < database->stil.size(); ++i) {
    if (database->stil[i].path == path) {
      ref.stil = static_cast<int32_t>(i);
      break;
    }
  }
  return ref;
}

namespace {
const SongLengthRecord* recordOf(const HvscDatabase* database, const SongLengthRef& ref) {
  // The range check turns a negative or stale index into "absent" instead of an out-of-bounds
  // read.
  if (ref.songLength < 0 || static_cast<size_t>(ref.songLength) >= database->songLengths.size()) return nullptr;
  return &database->songLengths[ref.songLength];
}
const StilRecord* stilOf(const HvscDatabase* database, const SongLengthRef& ref) {
  if (ref.stil < 0 || static_cast<size_t>(ref.stil) >= database->stil.size()) return nullptr;
  return &database->stil[ref.stil];
}
}  // namespace

float hvscGetSongLength(const HvscDatabase* database, const SongLengthRef& ref, uint32_t n) {
  const SongLengthRecord* record = recordOf(database, ref);
  if (!record || n == 0 || n > record->songCount) return 0.0f;
  // For firstSong 10 and n 3 this reads songSeconds[12].
  return database->songSeconds[record->firstSong + n - 1];
}

std::string hvscGetSongLengthText(const HvscDatabase* database, const SongLengthRef& ref, uint32_t n) {
  const SongLengthRecord* record = recordOf(database, ref);
  if (!record || n == 0 || n > record->songCount) return std::string();
  return std::string(database->songLengthTexts[record->firstSong + n - 1]);
}

std::string hvscRecordPath(const HvscDatabase* database, const SongLengthRef& ref) {
  const SongLengthRecord* record = recordOf(database, ref);
  return record ? std::string(record->path) : std::string();
}

std::string_view hvscStilComment(const HvscDatabase* database, const SongLengthRef& ref) {
  const StilRecord* record = stilOf(database, ref);
  return record ? record->comment : std::string_view();
}

uint64_t hvscStilLineCount(const HvscDatabase* database, const SongLengthRef& ref) {
  const StilRecord* record = stilOf(database, ref);
  return record ? record->lineCount : 0;
}

const std::string& hvscDisplayName(const HvscDatabase* database) { return database->displayName; }

// ---- Playlist -----------------------------------------------------------------------------------------------

void hvscSetFilterKeywords(HvscDatabase* database, const char* text) {
  // The keywords are only stored here; the playlist changes only when playlistBuild runs next.
  database->keywords.clear();
  std::string word;
  // A null text clears the filter. Words are split on blanks only (not tabs) and keep any leading
  // '!' or '+', which playlistBuild interprets.
  for (const char* c = text ? text : ""; ; ++c) {
    if (*c == ' ' || *c == '\0') {
      // Blanks in a row make no empty keyword (it would take every path).
      if (!word.empty()) database->keywords.push_back(word);
      word.clear();
      if (*c == '\0') break;
    } else {
      word.push_back(lowerAscii(*c));
    }
  }
}

std::string playlistEntryName(const HvscDatabase* database, uint64_t index) {
  // An index past the end gives an empty name.
  if (database->playlist.empty() || index >= database->playlist.size()) return std::string();
  const PlaylistEntry& entry = database->playlist[index];
  std::string name(database->songLengths[entry.record].path);
  // A multi-song entry is named like "/X/Y.sid (Subtune: 2)".
  if (entry.song != 0) {
    char suffix[32];
    snprintf(suffix, sizeof(suffix), " (Subtune: %u)", static_cast<unsigned>(entry.song));
    name += suffix;
  }
  return name;
}

namespace {
void updateDisplayName(HvscDatabase* database) {
  const size_t n = database->playlist.size();
  // The name wraps, so the last entry names the first, and a one-entry playlist names its own
  // entry.
  database->displayName = n == 0 ? std::string() : playlistEntryName(database, (database->currentIndex + 1) % n);
}
}  // namespace

std::string playlistTotalText(double total) {
  // Song lengths are capped only by what a float holds, so a damaged song-length file can add up to more
  // seconds than any integer takes: a billion days or more is said as such.
  constexpr double kLongest = 1e9 * 86400.0;
  // Written as a negation so that a NaN total also takes this branch.
  if (!(total < kLongest)) return "more than 1000000000 days";
  const uint64_t s = total > 0.0 ? static_cast<uint64_t>(total) : 0;
  const uint64_t days = s / 86400, hours = s / 3600 % 24, minutes = s / 60 % 60;
  // The seconds are the fraction plus s % 60. For 3725.25, s is 3725, giving "1 hours, 2 minutes
  // and 5.250 seconds".
  const double seconds = total - static_cast<double>(s) + static_cast<double>(s % 60);
  char text[128];
  if (days > 0) {
    snprintf(text, sizeof(text), "%u days, %u hours, %u minutes and %1.3f seconds", static_cast<unsigned>(days),
             static_cast<unsigned>(hours), static_cast<unsigned>(minutes), seconds);
  } else if (hours > 0) {
    snprintf(text, sizeof(text), "%u hours, %u minutes and %1.3f seconds", static_cast<unsigned>(hours),
             static_cast<unsigned>(minutes), seconds);
  } else if (minutes > 0) {
    snprintf(text, sizeof(text), "%u minutes and %1.3f seconds", static_cast<unsigned>(minutes), seconds);
  } else {
    snprintf(text, sizeof(text), "%1.3f seconds", seconds);
  }
  return text;
}

void playlistBuild(HvscDatabase* database) {
  database->totalSeconds = 0.0;
  database->playlist.clear();
  database->currentIndex = 0;
  database->entryRequested = 0;
  bool includeDefault = true;
  // Plain keywords together act as an "any of" filter. With none of them (only '!' and '+'
  // keywords, or no keywords at all), every record starts out included.
  for (const std::string& keyword : database->keywords)
    if (keyword[0] != '!' && keyword[0] != '+') includeDefault = false;
  std::string lowerPath;
  for (size_t r = 0; r < database->songLengths.size(); ++r) {
    const SongLengthRecord& record = database->songLengths[r];
    lowerPath.assign(record.path);
    for (char& c : lowerPath) c = lowerAscii(c);
    bool included = includeDefault, excluded = false;
    for (const std::string& keyword : database->keywords) {
      if (keyword[0] == '!') {
        // With keywords {"hubbard", "!demo"}, a path whose lower-case form contains "hubbard" but
        // not "demo" is kept. A '+' keyword instead drops every path that lacks its text.
        if (containsLower(lowerPath, keyword.substr(1))) excluded = true;
      } else if (keyword[0] == '+') {
        if (!containsLower(lowerPath, keyword.substr(1))) excluded = true;
      } else if (containsLower(lowerPath, keyword)) {
        included = true;
      }
    }
    if (!included || excluded) continue;
    for (uint32_t i = 1; i <= record.songCount; ++i) {
      const float length = database->songSeconds[record.firstSong + i - 1];
      // A song whose length is unknown (0) is dropped whenever minSeconds is above 0, as it is by
      // default (10 seconds).
      if (length < database->minSeconds || (database->maxSeconds > 0.0f && length > database->maxSeconds)) continue;
      // A single-song tune is stored with song 0, so its start song plays and its name has no
      // subtune suffix.
      database->playlist.push_back(PlaylistEntry{r, static_cast<uint16_t>(record.songCount == 1 ? 0 : i)});
      database->totalSeconds += length;
    }
  }
  updateDisplayName(database);
  database->totalText = playlistTotalText(database->totalSeconds);
}

PlaylistItem playlistGetCurrent(const HvscDatabase* database) {
  PlaylistItem item;
  // An empty playlist or an index out of range gives a default item with an empty path.
  if (database->playlist.empty() || database->currentIndex >= database->playlist.size()) return item;
  const PlaylistEntry& entry = database->playlist[database->currentIndex];
  item.path = std::string(database->songLengths[entry.record].path);
  item.displayName = database->displayName;
  item.song = entry.song;
  return item;
}

PlaylistItem playlistStepNext(HvscDatabase* database) {
  const size_t n = database->playlist.size();
  if (n == 0) return PlaylistItem();
  database->currentIndex = database->currentIndex + 1 >= n ? 0 : database->currentIndex + 1;
  updateDisplayName(database);
  return playlistGetCurrent(database);
}

PlaylistItem playlistStepPrev(HvscDatabase* database) {
  const size_t n = database->playlist.size();
  if (n == 0) return PlaylistItem();
  // From index 0, this wraps to the last entry. An index past the end also goes to the last entry.
  database->currentIndex = database->currentIndex == 0 || database->currentIndex > n ? n - 1 : database->currentIndex - 1;
  updateDisplayName(database);
  return playlistGetCurrent(database);
}

bool playlistSelect(HvscDatabase* database, int32_t record, uint32_t song) {
  if (record < 0) return false;
  for (size_t i = 0; i < database->playlist.size(); ++i) {
    const PlaylistEntry& entry = database->playlist[i];
    // An entry with song 0 matches whichever song was asked for. Only the first match is selected.
    if (entry.record != static_cast<uint64_t>(record) || (entry.song != 0 && entry.song != song)) continue;
    database->currentIndex = i;
    updateDisplayName(database);
    const std::string path(database->songLengths[entry.record].path);
    consoleEcho(&gConsoleLines, "[PSID playlist] Playlist index: %u; Path: %s; Tune: %u\n", static_cast<unsigned>(i),
                path.c_str(), static_cast<unsigned>(entry.song));
    return true;
  }
  return false;
}

void shufflePlaylist(HvscDatabase* database, uint32_t seed) {
  database->shuffled = 1;
  database->currentIndex = 0;
  database->entryRequested = 0;
  std::vector<PlaylistEntry>& list = database->playlist;
  const size_t n = list.size();
  if (n == 0) {
    database->displayName.clear();
    return;
  }
  // The same seed and the same playlist always give the same order.
  std::minstd_rand random(seed);
  for (int pass = 0; pass < 8; ++pass)
    for (size_t i = 0; i + 1 < n; ++i) std::swap(list[i], list[i + 1 + random() % (n - 1 - i)]);
  // Entry 0 becomes current, so the name shown is that of entry 1, or of entry 0 when there is
  // only one.
  database->displayName = playlistEntryName(database, n > 1 ? 1 : 0);
}

#include "media/iec/iec_bus.h"

#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>

#include "foundation/console_lines.h"
#include "foundation/file_buffer.h"
#include "media/drive/drive1541.h"

IecBus gIecBus;
uint8_t gIecLines[2] = {0xFF, 0xFF};
DriveRecord (&gDriveRecords)[kIecDeviceCount] = gIecBus.drives;

namespace {

constexpr uint32_t kIecCommandListen = 0x20;
constexpr uint32_t kIecCommandUnlisten = 0x3F;
constexpr uint32_t kIecCommandTalk = 0x40;
constexpr uint32_t kIecCommandUntalk = 0x5F;
constexpr uint32_t kIecCommandData = 0x60;
constexpr uint32_t kIecCommandClose = 0xE0;
constexpr uint32_t kIecCommandOpen = 0xF0;

constexpr uint32_t kIecSettleCycles = 80;
constexpr uint32_t kSaveChannel = 1;
constexpr uint32_t kCommandChannel = 15;

const char kDosStatusOk[] = "00, OK,00,00";
const char kDosStatusPowerUp[] = "73,MORVEX DOS,00,00";
const char kDosStatusNotFound[] = "62,FILE NOT FOUND,00,00";
const char kDosStatusSyntax[] = "33,SYNTAX ERROR,00,00";
const char kDosStatusWriteError[] = "26,WRITE PROTECT ON,00,00";
const char kDosStatusFileExists[] = "63,FILE EXISTS,00,00";

inline uint8_t deviceBit(const DriveRecord* record) { return uint8_t(1u << record->index); }
inline void pullLine(const DriveRecord* record, uint8_t* line) { *line = uint8_t(*line & ~deviceBit(record)); }
inline void releaseLine(const DriveRecord* record, uint8_t* line) { *line = uint8_t(*line | deviceBit(record)); }

inline void resetTimers(DriveRecord* record) {
  record->cyclesInState = 0;
  record->unchangedCount = 0;
}

// The render thread polls the states (iecAnyDeviceActive) while the emulation thread runs them, so every
// change of state is a relaxed atomic store (a plain store on the host) and that poll an atomic load.
inline bool stateIsBusy(uint32_t state) { return state != kIecIdle && state != kIecWaitTalkerClk; }

inline void setState(DriveRecord* record, uint32_t state) {
  if (stateIsBusy(state) && !stateIsBusy(record->state)) {
    std::atomic_ref<uint32_t>(record->busyEntries).store(record->busyEntries + 1, std::memory_order_relaxed);
  }
  std::atomic_ref<uint32_t>(record->state).store(state, std::memory_order_relaxed);
}

inline void goToState(DriveRecord* record, uint32_t state) {
  setState(record, state);
  record->waitFlag = 0;
  resetTimers(record);
}

inline void goToStateWaiting(DriveRecord* record, uint32_t state) {
  setState(record, state);
  record->waitFlag = 1;
  resetTimers(record);
}

inline bool risingEdge(uint8_t previous, uint8_t now, uint8_t bit) { return !(previous & bit) && (now & bit); }
inline bool fallingEdge(uint8_t previous, uint8_t now, uint8_t bit) { return (previous & bit) && !(now & bit); }

void clearSectorStream(IecSectorStream* stream) { *stream = IecSectorStream{}; }

// A name the C64 sent that must not leave the host folder: no separators, no parent references.
bool hostNameIsSafe(const std::string& name) {
  return name.find('/') == std::string::npos && name.find('\\') == std::string::npos &&
         name.find("..") == std::string::npos;
}

// The regular files of a host folder in listing order.
std::vector<std::string> hostFolderFiles(const std::string& folder) {
  std::vector<std::string> names;
  DIR* dir = opendir(folder.empty() ? "." : folder.c_str());
  if (dir == nullptr) return names;
  while (const dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    if (regularFileInFolder(folder, name, nullptr)) names.push_back(name);
  }
  closedir(dir);
  // Listing order: by the names as the listing shows them, then by the host names.
  std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    const std::string shownA = iecHostListingName(a), shownB = iecHostListingName(b);
    return shownA != shownB ? shownA < shownB : a < b;
  });
  return names;
}

}  // namespace

std::string iecHostListingName(const std::string& hostName) {
  std::string name = hostName;
  if (name.size() > 4 && strcasecmp(name.c_str() + name.size() - 4, ".prg") == 0) name.resize(name.size() - 4);
  for (char& c : name) {
    const uint8_t u = uint8_t(c);
    if (u >= 'a' && u <= 'z') {
      c = char(u - 32);
    } else if (u < 0x20 || u > 0x5F || u == '"') {
      c = '?';
    }
  }
  return name;
}

bool iecNameMatches(const std::string& pattern, const std::string& name) {
  for (size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] == '*') return true;
    if (i >= name.size() || (pattern[i] != '?' && pattern[i] != name[i])) return false;
  }
  return pattern.size() == name.size();
}

DosFileName iecParseDosFileName(const std::vector<uint8_t>& sent) {
  DosFileName parsed;
  size_t start = 0;
  // "@", a drive digit and ":" in front; without the colon, "@" and the digit belong to the name.
  size_t at = sent.size() > 0 && sent[0] == '@' ? 1 : 0;
  if (at < sent.size() && sent[at] >= '0' && sent[at] <= '9') ++at;
  if (at < sent.size() && sent[at] == ':') {
    parsed.replace = sent[0] == '@';
    start = at + 1;
  }
  size_t end = start;
  while (end < sent.size() && sent[end] != ',') ++end;
  parsed.name.assign(sent.begin() + static_cast<std::ptrdiff_t>(start), sent.begin() + static_cast<std::ptrdiff_t>(end));
  // The first letters of the fields after commas: a type, then a mode; one field alone is the mode when
  // it is R, W or A ("NAME,R"), else the type ("NAME,S").
  std::vector<uint8_t> fields;
  for (size_t i = end; i + 1 < sent.size(); ++i) {
    if (sent[i] == ',' && sent[i + 1] != ',') fields.push_back(sent[i + 1]);
  }
  if (fields.size() >= 2) {
    parsed.type = fields[0];
    parsed.mode = fields[1];
  } else if (fields.size() == 1) {
    const uint8_t letter = fields[0];
    (letter == 'R' || letter == 'W' || letter == 'A' ? parsed.mode : parsed.type) = letter;
  }
  return parsed;
}

namespace {

std::string textOfName(const std::vector<uint8_t>& name) {
  std::string text(name.begin(), name.end());
  for (char& c : text) {
    if (uint8_t(c) < 32) c = '.';
  }
  return text;
}

// A name as the C64 sent it, in the listing's form: PETSCII's shifted letters ($C1-$DA) and ASCII's
// lower-case ones read as the letters they show.
std::string listingFormOfReceived(const std::string& received) {
  std::string name = received;
  for (char& c : name) {
    const uint8_t u = uint8_t(c);
    if (u >= 0xC1 && u <= 0xDA) c = char(u - 0x80);
    if (u >= 'a' && u <= 'z') c = char(u - 32);
  }
  return name;
}

// The host file a C64 name refers to: the exact host name (what SAVE wrote); else the first file in listing
// order whose whole name equals it ignoring case, or whose listing form the name matches ("*" and "?" as
// drives take them). Empty when there is none.
std::string hostResolveName(const DriveRecord* record, const std::string& name) {
  const bool wildcards = name.find_first_of("*?") != std::string::npos;
  if (!wildcards && regularFileInFolder(record->workingDirectory, name, nullptr)) return name;
  const std::vector<std::string> files = hostFolderFiles(record->workingDirectory);
  if (!wildcards) {
    for (const std::string& candidate : files)
      if (strcasecmp(candidate.c_str(), name.c_str()) == 0) return candidate;
  }
  const std::string pattern = listingFormOfReceived(name);
  for (const std::string& candidate : files) {
    if (iecNameMatches(pattern, iecHostListingName(candidate))) return candidate;
  }
  return std::string();
}

void appendBytes(std::vector<uint8_t>* text, const char* s) {
  while (*s) text->push_back(uint8_t(*s++));
}

void startSectorStream(DriveRecord* record, const uint8_t* entry) {
  IecSectorStream* stream = &record->sectorStream;
  clearSectorStream(stream);
  const int32_t block = entry[3] <= kD64MaxTrack ? d64BlockIndex(&record->disk, entry[3], entry[4]) : -1;
  if (block < 0) return;
  stream->track = entry[3];
  stream->sector = entry[4];
  std::memcpy(stream->buffer, record->disk.image.data() + size_t(block) * kD64BlockSize, kD64BlockSize);
}

// Opens the file named by the receive buffer for the current channel (the turnaround after TALK and a data
// channel).
void iecOpenForReading(DriveRecord* record) {
  const uint32_t device = record->deviceNumber;
  record->channelSend[record->currentChannel].clear();
  record->sendPosition = 0;

  if (record->currentChannel == kCommandChannel) {
    // The error channel: the DOS status line, then back to OK.
    std::string status = record->dosStatus + "\r";
    record->dosStatus = kDosStatusOk;
    iecSetChannelData(record, reinterpret_cast<const uint8_t*>(status.data()), status.size());
    return;
  }

  // The name without drive prefix, type and mode; the raw bytes for the D64 search, which compares PETSCII.
  const std::vector<uint8_t> raw = iecParseDosFileName(record->receiveBuffer).name;
  const std::string name = textOfName(raw);

  if (name == "$") {
    std::vector<uint8_t> listing =
        record->disk.mounted ? d64BuildListingProgram(&record->disk) : iecBuildHostListing(record);
    iecSetChannelData(record, listing.data(), listing.size());
    record->dosStatus = kDosStatusOk;
    return;
  }

  if (record->disk.mounted) {
    uint32_t index;
    if (d64FindEntryByName(&record->disk, raw.data(), raw.size(), &index)) {
      consolePrintf(&gIecConsoleLines, "[DEV#%u::File found at index:%u]\n", device, index);
      iecSetChannelData(record, nullptr, 0);
      startSectorStream(record, d64GetDirEntry(&record->disk, index));
      record->dosStatus = kDosStatusOk;
    } else {
      consolePrintf(&gIecConsoleLines, "[DEV#%u::File not found:\"%s\"]\n", device, name.c_str());
      iecSetChannelData(record, nullptr, 0);
      record->dosStatus = kDosStatusNotFound;
    }
    return;
  }

  if (!hostNameIsSafe(name)) {
    consolePrintf(&gIecConsoleLines, "[DEV#%u::Refused file name:\"%s\"]\n", device, name.c_str());
    iecSetChannelData(record, nullptr, 0);
    record->dosStatus = kDosStatusSyntax;
    return;
  }
  const std::string hostName = hostResolveName(record, name);
  FileBuffer file;
  const std::string path = record->workingDirectory + hostName;
  uint64_t size = 0;
  if (!hostName.empty() &&
      !fileBufferLoadInFolder(&file, record->workingDirectory, hostName, kIecLargestHostFile, &size) &&
      size > kIecLargestHostFile) {
    consolePrintf(&gIecConsoleLines, "[DEV#%u::File too large:\"%s\" (%llu bytes)]\n", device, path.c_str(),
                  static_cast<unsigned long long>(size));
  }
  if (!file.bytes.empty()) {
    consolePrintf(&gIecConsoleLines, "[DEV#%u::File found on host operating system:\"%s\"]\n", device,
                  path.c_str());
    if (file.bytes.size() >= 2) {
      consolePrintf(&gIecConsoleLines, "[DEV#%u::Load address:$%04x]\n", device,
                    unsigned(file.bytes[0] | file.bytes[1] << 8));
      consolePrintf(&gIecConsoleLines, "[DEV#%u::Program size:%u bytes]\n", device,
                    unsigned(file.bytes.size() - 2));
    }
    // The file's bytes become the channel's (one copy of the file, not two).
    iecSetChannelData(record, nullptr, 0);
    record->channelSend[record->currentChannel] = std::move(file.bytes);
    record->dosStatus = kDosStatusOk;
  } else {
    consolePrintf(&gIecConsoleLines, "[DEV#%u::File not found:\"%s\"]\n", device, name.c_str());
    iecSetChannelData(record, nullptr, 0);
    record->dosStatus = kDosStatusNotFound;
  }
}

// SAVE: the whole channel-1 receive vector (load address included) into the host folder.
void iecSaveFile(DriveRecord* record) {
  const uint32_t device = record->deviceNumber;
  record->saveUnwritten = 0;
  // "@0:" (save with replace) and "0:" name the drive, not the file; ",P,W" and the like are ignored.
  const DosFileName parsed = iecParseDosFileName(record->receiveBuffer);
  const std::string name = textOfName(parsed.name);
  if (name.empty() || !hostNameIsSafe(name)) {
    consolePrintf(&gIecConsoleLines, "[DEV#%u::Refused file name:\"%s\"]\n", device, name.c_str());
    consolePrintf(&gIecConsoleLines, "[HOST::SAVE failed:\"%s\"]\n", name.c_str());
    record->dosStatus = kDosStatusSyntax;
    return;
  }
  // As on a 1541, only "@" replaces a file that exists (a file this SAVE wrote itself is written again).
  if (!parsed.replace && !record->saveWritten && regularFileInFolder(record->workingDirectory, name, nullptr)) {
    consolePrintf(&gIecConsoleLines, "[DEV#%u::File exists:\"%s\"]\n", device, name.c_str());
    consolePrintf(&gIecConsoleLines, "[HOST::SAVE failed:\"%s\"]\n", name.c_str());
    record->dosStatus = kDosStatusFileExists;
    return;
  }
  const std::vector<uint8_t>& data = record->channelReceive[kSaveChannel];
  if (writeFileInFolder(record->workingDirectory, name, data.data(), data.size())) {
    consolePrintf(&gIecConsoleLines, "[HOST::SAVE completed:\"%s\"]\n", name.c_str());
    record->dosStatus = kDosStatusOk;
    record->saveWritten = 1;
  } else {
    consolePrintf(&gIecConsoleLines, "[HOST::SAVE failed:\"%s\"]\n", name.c_str());
    record->dosStatus = kDosStatusWriteError;
  }
}

void iecHandleCommandByte(DriveRecord* record, uint8_t byte, uint8_t logFlag) {
  const uint32_t device = record->deviceNumber;
  if (byte >= kIecCommandListen && byte < kIecCommandUnlisten) {
    const uint32_t target = byte - kIecCommandListen;
    if (logFlag) consolePrintf(&gIecConsoleLines, "[HOST::CMD:$%02X -> LISTEN #%u]\n", byte, target);
    if (target == device) {
      record->lastCommand = kIecCommandListen;
      record->listening = 1;
      record->talking = 0;
    } else {
      record->listening = 0;
      record->talking = 0;
    }
  } else if (byte == kIecCommandUnlisten) {
    // A SAVE whose last byte came without EOI ends with this UNLISTEN: the file is written now, as a
    // drive writes it when the stream ends, rather than lost.
    if (record->listening && record->lastCommand == kIecCommandData && record->currentChannel == kSaveChannel &&
        record->saveUnwritten) {
      iecSaveFile(record);
    }
    record->lastCommand = kIecCommandUnlisten;
    if (logFlag) consolePrintf(&gIecConsoleLines, "[HOST::CMD:$%02X -> UNLISTEN]\n", byte);
    record->releasePending = record->listening;
    record->listening = 0;
    record->talking = 0;
  } else if (byte >= kIecCommandTalk && byte < kIecCommandUntalk) {
    const uint32_t target = byte - kIecCommandTalk;
    if (logFlag) consolePrintf(&gIecConsoleLines, "[HOST::CMD:$%02X -> TALK #%u]\n", byte, target);
    if (target == device) {
      record->listening = 0;
      record->talking = 1;
      record->lastCommand = kIecCommandTalk;
    }
  } else if (byte == kIecCommandUntalk) {
    record->lastCommand = kIecCommandUntalk;
    if (logFlag) consolePrintf(&gIecConsoleLines, "[HOST::CMD:$%02X -> UNTALK]\n", byte);
    record->releasePending = record->talking;
    record->listening = 0;
    record->talking = 0;
  } else if ((byte & 0xF0) == kIecCommandData) {
    record->lastCommand = kIecCommandData;
    record->currentChannel = byte & 0x0F;
    if (logFlag) consolePrintf(&gIecConsoleLines, "[HOST::CMD:$%02X -> OPEN CHANNEL #%u]\n", byte, byte & 0x0F);
  } else if ((byte & 0xF0) == kIecCommandClose) {
    record->lastCommand = kIecCommandClose;
    record->receiveBuffer.clear();
    if (logFlag) consolePrintf(&gIecConsoleLines, "[HOST::CMD:$%02X -> CLOSE #%u]\n", byte, byte & 0x0F);
    record->currentChannel = 0;
  } else if ((byte & 0xF0) == kIecCommandOpen && record->talking) {
    // After TALK a 1541 talks from the channel named, whatever the secondary's command bits: the name
    // the OPEN sent stays.
    record->lastCommand = kIecCommandData;
    record->currentChannel = byte & 0x0F;
    if (logFlag) consolePrintf(&gIecConsoleLines, "[HOST::CMD:$%02X -> OPEN CHANNEL #%u]\n", byte, byte & 0x0F);
  } else if ((byte & 0xF0) == kIecCommandOpen) {
    record->lastCommand = kIecCommandOpen;
    record->currentChannel = byte & 0x0F;
    record->receiveBuffer.clear();
    record->saveWritten = 0;
    if (logFlag) consolePrintf(&gIecConsoleLines, "[HOST::CMD:$%02X -> OPEN #%u]\n", byte, byte & 0x0F);
  }
  record->channelReceive[record->currentChannel].clear();
}

void iecHandleDataByte(DriveRecord* record, uint8_t byte) {
  if (record->lastCommand == kIecCommandOpen) {
    record->receiveBuffer.push_back(byte);
    if (record->eoi) {
      consolePrintf(&gIecConsoleLines, "[HOST::Filename:\"%s\"]\n", iecReceiveBufferText(record).c_str());
    }
    return;
  }
  const uint32_t channel = record->currentChannel;
  record->channelReceive[channel].push_back(byte);
  if (channel == kSaveChannel && record->lastCommand == kIecCommandData) record->saveUnwritten = 1;
  if (!record->eoi || record->lastCommand != kIecCommandData) return;
  if (channel == kSaveChannel) {
    iecSaveFile(record);
  } else if (channel == kCommandChannel) {
    std::string command(record->channelReceive[channel].begin(), record->channelReceive[channel].end());
    for (char& c : command) {
      if (uint8_t(c) < 32) c = '.';
    }
    consolePrintf(&gIecConsoleLines, "[HOST::COMMAND received:\"%s\"]\n", command.c_str());
    consolePrintf(&gIecConsoleLines, "[HOST::Receive buffer:\"%s\"]\n", iecChannelHexDump(record, channel).c_str());
  } else {
    consolePrintf(&gIecConsoleLines, "[HOST::Receive buffer:\"%s\"]\n", iecChannelHexDump(record, channel).c_str());
  }
}

void iecWriteBlockLog(const DriveRecord* record) {
  const IecSectorStream* stream = &record->sectorStream;
  if (blockLogIsNewTrack(stream)) {
    if (stream->blockCount != 0) consolePrintf(&gIecConsoleLines, "]\n");
    consolePrintf(&gIecConsoleLines, "[DEV#%u::Track #%02u::Sector", unsigned(record->deviceNumber),
                  unsigned(stream->track));
  }
  if (blockLogIsSectorStart(stream)) consolePrintf(&gIecConsoleLines, " #%02u", unsigned(stream->sector));
  if (blockLogIsSectorEnd(stream)) consolePrintf(&gIecConsoleLines, "]\n");
}

}  // namespace

IecBus::IecBus() {
  for (uint32_t i = 0; i < kIecDeviceCount; i++) {
    initDriveRecord(&drives[i]);
    drives[i].index = uint8_t(i);
    drives[i].deviceNumber = uint8_t(kIecFirstDevice + i);
  }
  lineByte = 255;
  iecResetDrives(this);
}

void initDriveRecord(DriveRecord* record) {
  d64Clear(&record->disk);
  g64Clear(&record->g64);
  drive1541CreateCore(record);
  drive1541FillRam(record->driveRam);
  record->workingDirectory.clear();
  for (uint32_t c = 0; c < kIecChannelCount; c++) {
    record->channelReceive[c].clear();
    record->channelSend[c].clear();
  }
  clearSectorStream(&record->sectorStream);
  record->present = 0;
  record->dosStatus = kDosStatusPowerUp;
}

void driveRecordReset(DriveRecord* record) {
  setState(record, kIecIdle);
  record->previousState = 0;
  record->clkAtCallStart = 0xFF;
  record->dataAtCallStart = 0xFF;
  record->callCount = 0;
  record->unchangedCount = 0;
  record->waitFlag = 0;
  record->cyclesInState = 0;
  record->eoi = 0;
  record->bitCount = 0;
  record->shiftByte = 0;
  record->previousLineByte = 0;
  record->listening = 0;
  record->talking = 0;
  record->releasePending = 0;
  record->lastCommand = 0;
  record->currentChannel = 0;
  record->receiveBuffer.clear();
  for (uint32_t c = 0; c < kIecChannelCount; c++) {
    record->channelReceive[c].clear();
    record->channelSend[c].clear();
  }
  record->sendPosition = 0;
  record->sendByte = 0;
  clearSectorStream(&record->sectorStream);
  record->realDrive = 0;
  drive1541FillRam(record->driveRam);
  record->dosStatus = kDosStatusPowerUp;
  record->saveUnwritten = 0;
  record->saveWritten = 0;
  // A device reset mid-transfer lets go of the bus, or the next LOAD would find a line held low.
  releaseLine(record, &gIecLines[0]);
  releaseLine(record, &gIecLines[1]);
}

void iecResetDrives(IecBus* bus) {
  for (uint32_t i = 0; i < kIecDeviceCount; i++) driveRecordReset(&bus->drives[i]);
  bus->resetWord = 0xFFFF;
}

void iecSetWorkingDirectory(DriveRecord* record, const std::string& path) {
  record->workingDirectory = path;
  if (!record->workingDirectory.empty() && record->workingDirectory.back() != '/') record->workingDirectory += '/';
  consolePrintf(&gIecConsoleLines, "[DEV#%u::WorkingDirectory:\"%s\"]\n", unsigned(record->deviceNumber),
                record->workingDirectory.c_str());
}

void iecSetChannelData(DriveRecord* record, const uint8_t* bytes, size_t n) {
  std::vector<uint8_t>& send = record->channelSend[record->currentChannel];
  if (bytes != nullptr && n != 0) {
    send.assign(bytes, bytes + n);
  } else {
    send.clear();
  }
  record->sendPosition = 0;
  record->eoi = 0;
  record->bitCount = 0;
}

bool iecReadChannelByte(DriveRecord* record) {
  if (record->bitCount != 0) return false;
  std::vector<uint8_t>& send = record->channelSend[record->currentChannel];
  if (record->sendPosition < send.size()) {
    record->sendByte = send[record->sendPosition++];
    record->eoi = record->sendPosition == send.size();
    if (record->eoi) {
      send.clear();
      record->sendPosition = 0;
    }
    return true;
  }
  IecSectorStream* stream = &record->sectorStream;
  if (stream->track == 0) return false;
  const uint8_t* buffer = stream->buffer;
  record->sendByte = buffer[(stream->position + 2) & 255];
  if (buffer[0] == 0 && stream->position + 2 >= buffer[1]) {
    record->eoi = 1;
    stream->blockCount++;
    stream->track = 0;
    return true;
  }
  record->eoi = 0;
  stream->position++;
  if (stream->position < 254) return true;
  stream->blockCount++;
  stream->previousTrack = stream->track;
  stream->track = buffer[0];
  stream->sector = buffer[1];
  const int32_t block = d64BlockIndex(&record->disk, stream->track, stream->sector);
  // A chain longer than the disk has blocks loops: it ends like a broken link.
  if (block < 0 || stream->blockCount >= record->disk.blockCount) {
    stream->track = 0;
    return false;
  }
  std::memcpy(stream->buffer, record->disk.image.data() + size_t(block) * kD64BlockSize, kD64BlockSize);
  stream->position = 0;
  return true;
}

std::string iecReceiveBufferText(const DriveRecord* record) {
  std::string text(record->receiveBuffer.begin(), record->receiveBuffer.end());
  for (char& c : text) {
    if (uint8_t(c) < 32) c = '.';
  }
  return text;
}

std::string iecChannelHexDump(const DriveRecord* record, uint32_t channel) {
  std::string text;
  if (channel >= kIecChannelCount) return text;
  char hex[4];
  for (uint8_t byte : record->channelReceive[channel]) {
    std::snprintf(hex, sizeof hex, "%s%02x", text.empty() ? "" : " ", byte);
    text += hex;
  }
  return text;
}

bool blockLogIsNewTrack(const IecSectorStream* stream) {
  return stream->track != 0 && stream->position == 0 && stream->track != stream->previousTrack;
}

bool blockLogIsSectorStart(const IecSectorStream* stream) { return stream->track != 0 && stream->position == 0; }

bool blockLogIsSectorEnd(const IecSectorStream* stream) {
  return stream->track != 0 && stream->buffer[0] == 0 && stream->position + 2 >= stream->buffer[1];
}

bool iecAnyDeviceActive(const IecBus* bus) {
  for (const DriveRecord& record : bus->drives) {
    if (!record.present) continue;
    const uint32_t state =
        std::atomic_ref<uint32_t>(const_cast<uint32_t&>(record.state)).load(std::memory_order_relaxed);
    if (stateIsBusy(state)) return true;
  }
  return false;
}

uint32_t iecBusyEntries(const IecBus* bus) {
  uint32_t entries = 0;
  for (const DriveRecord& record : bus->drives) {
    if (!record.present) continue;
    entries += std::atomic_ref<uint32_t>(const_cast<uint32_t&>(record.busyEntries)).load(std::memory_order_relaxed);
  }
  return entries;
}

std::vector<uint8_t> iecBuildHostListing(const DriveRecord* record) {
  std::vector<uint8_t> program;
  std::vector<uint8_t> text;
  text.push_back(0x12);
  text.push_back('"');
  appendBytes(&text, "MORVEX IEC FILES");
  text.push_back('"');
  appendBytes(&text, " 00 2A");
  appendBasicLine(0, &program, text.data(), text.size());

  const std::vector<std::string> files = hostFolderFiles(record->workingDirectory);
  // A disk's directory holds no more entries than this: the listing ends where a drive's would, and the
  // console names what was left out.
  if (files.size() > kIecHostListingMaxEntries) {
    const size_t left = files.size() - kIecHostListingMaxEntries;
    consoleEcho(&gConsoleLines,
                "[DEV#%u::Listing: %zu files left out, \"%s\" to \"%s\" (a directory holds %u entries)]\n",
                unsigned(record->deviceNumber), left, files[kIecHostListingMaxEntries].c_str(), files.back().c_str(),
                unsigned(kIecHostListingMaxEntries));
  }
  size_t listed = 0;
  for (const std::string& hostName : files) {
    if (listed == kIecHostListingMaxEntries) break;
    ++listed;
    uint64_t size = 0;
    if (!regularFileInFolder(record->workingDirectory, hostName, &size)) continue;
    const uint64_t blocks = std::min<uint64_t>((uint64_t(size) + 253) / 254, 65535);
    const std::string name = iecHostListingName(hostName);
    text.clear();
    const int spaces = blocks < 10 ? 3 : blocks < 100 ? 2 : blocks < 1000 ? 1 : 0;
    text.insert(text.end(), spaces, ' ');
    text.push_back('"');
    appendBytes(&text, name.c_str());
    text.push_back('"');
    // Long names get no padding rather than a negative amount of it.
    if (name.size() < 17) text.insert(text.end(), 17 - name.size(), ' ');
    appendBytes(&text, "PRG");
    appendBasicLine(uint16_t(blocks), &program, text.data(), text.size());
  }

  text.clear();
  appendBytes(&text, "BLOCKS FREE.");
  appendBasicLine(0, &program, text.data(), text.size());
  appendBasicLine(0, &program, nullptr, 0);
  return program;
}

void iecClockDevice(DriveRecord* record, uint8_t lineByte, uint8_t* clk, uint8_t* data, uint8_t logFlag) {
  if (record->realDrive) {
    if (gDrive1541RomLoaded) drive1541StepCycle(record);
    return;
  }
  const uint8_t L = lineByte;
  const uint8_t P = record->previousLineByte;
  record->clkAtCallStart = *clk;
  record->dataAtCallStart = *data;

  if (!record->waitFlag && record->unchangedCount > kIecTimeoutCount && record->state != kIecIdle) {
    consolePrintf(&gIecConsoleLines, "[DEV#%u::Timeout]\n", unsigned(record->deviceNumber));
    goToState(record, kIecIdle);
    // A device that gives up lets go of the bus at once.
    releaseLine(record, clk);
    releaseLine(record, data);
  }
  if (risingEdge(P, L, kIecAtnOut)) {
    goToState(record, kIecAtnSeen);
    // Under ATN the C64 drives CLK: a device still holding it from a transfer lets go, or the command
    // byte's clock would never reach it.
    releaseLine(record, clk);
  }
  if (record->state == record->previousState) record->unchangedCount++;
  record->previousState = record->state;

  const uint8_t bit = deviceBit(record);
  switch (record->state) {
    case kIecIdle:
      // Idle: let go of whatever the device still holds (the last acknowledge, a transfer cut short) once
      // the C64 has released ATN.
      if (!(L & kIecAtnOut) && ((*clk & *data & bit) != bit)) {
        releaseLine(record, clk);
        releaseLine(record, data);
      }
      break;

    case kIecAtnSeen:
      if (record->cyclesInState > 50) {
        pullLine(record, data);
        goToStateWaiting(record, kIecWaitTalkerClk);
      }
      break;

    case kIecWaitTalkerClk:
      if (fallingEdge(P, L, kIecAtnOut)) resetTimers(record);
      if (record->cyclesInState <= 100) break;
      if (!(L & kIecAtnOut)) {
        if (record->talking && (L & kIecClkIn)) {
          goToStateWaiting(record, kIecTurnaround);
          break;
        }
        if (!record->listening && !record->talking) {
          goToState(record, kIecIdle);
          break;
        }
      }
      // The talker holds CLK low from the end of the last byte (or from ATN) until it is ready to send: CLK
      // found high here is its release, even when that came before the first 100 cycles were over.
      if ((L & kIecClkIn) && ((L & kIecAtnOut) || record->listening)) {
        releaseLine(record, data);
        goToState(record, kIecReadyForData);
      }
      break;

    case kIecReadyForData:
      if (record->talking && fallingEdge(P, L, kIecAtnOut)) {
        // The C64 let go of CLK before ATN at the turnaround: no further command byte comes, the
        // addressed talker turns the bus around.
        goToStateWaiting(record, kIecTurnaround);
      } else if (record->cyclesInState > 200) {
        // The talker did not pull CLK in time: end-or-identify, acknowledged by a DATA pulse.
        record->eoi = 1;
        if (logFlag) consolePrintf(&gIecConsoleLines, "[HOST::EOI]\n");
        pullLine(record, data);
        goToState(record, kIecEoiAcknowledge);
      } else if (fallingEdge(P, L, kIecClkIn)) {
        record->eoi = 0;
        record->bitCount = 0;
        goToState(record, kIecReceiveBits);
      }
      break;

    case kIecEoiAcknowledge:
      if (record->cyclesInState > 60) {
        releaseLine(record, data);
        record->bitCount = 0;
        goToState(record, kIecReceiveBits);
      }
      break;

    case kIecReceiveBits:
      if (risingEdge(P, L, kIecClkIn)) {
        record->shiftByte = uint8_t((record->shiftByte >> 1) | (L & kIecDataIn));
        record->bitCount++;
        resetTimers(record);
        if (record->bitCount == 8) {
          if (L & kIecAtnOut) {
            iecHandleCommandByte(record, record->shiftByte, logFlag);
          } else {
            iecHandleDataByte(record, record->shiftByte);
          }
        }
      } else if (record->bitCount == 8 && (L & kIecDataIn)) {
        if (record->listening || record->talking || record->releasePending) {
          record->releasePending = 0;
          pullLine(record, data);  // frame acknowledge
          goToState(record, (record->listening || record->talking) ? kIecWaitTalkerClk : kIecIdle);
        } else {
          goToState(record, kIecIdle);
        }
      }
      break;

    case kIecTurnaround:
      if (risingEdge(P, L, kIecClkIn)) resetTimers(record);
      if (!(L & kIecClkIn)) break;
      if (record->cyclesInState < 70) {
        releaseLine(record, data);
      } else if (!(L & kIecDataIn)) {
        pullLine(record, clk);
        if (record->lastCommand == kIecCommandData) {
          iecOpenForReading(record);
        } else {
          iecSetChannelData(record, nullptr, 0);
        }
        goToState(record, kIecWaitListener);
      }
      break;

    case kIecWaitListener:
      if (fallingEdge(P, L, kIecDataIn)) resetTimers(record);
      if (!(L & kIecDataIn) && record->cyclesInState > 70) {
        releaseLine(record, clk);
        goToStateWaiting(record, kIecListenerReady);
      }
      break;

    case kIecListenerReady:
      if (risingEdge(P, L, kIecDataIn)) {
        iecWriteBlockLog(record);
        if (!iecReadChannelByte(record)) {
          goToState(record, kIecIdle);
        } else if (record->eoi) {
          consolePrintf(&gIecConsoleLines, "[DEV#%u::EOI]\n", unsigned(record->deviceNumber));
          goToState(record, kIecEoiWaitDataLow);
        } else {
          goToState(record, kIecSettle);
        }
      }
      break;

    case kIecEoiWaitDataLow:
      if (!(L & kIecDataIn)) goToState(record, kIecEoiWaitDataHigh);
      break;

    case kIecEoiWaitDataHigh:
      // The listener has acknowledged the EOI: as a real drive does, the talker pulls CLK at once, so a
      // listener that looks for CLK released right after its acknowledgement does not take a bit early.
      if (L & kIecDataIn) {
        pullLine(record, clk);
        goToState(record, kIecSettle);
      }
      break;

    case kIecSettle:
      // A real drive takes some 80 us from the listener's ready-for-data to its first bit; a listener may
      // check DATA shortly after releasing it and must not find the first data bit there yet.
      if (record->cyclesInState > kIecSettleCycles) goToState(record, kIecSendBits);
      break;

    case kIecSendBits:
      if (record->cyclesInState < 70) {
        // Each bit starts with CLK pulled and its value put on DATA; after an EOI, CLK is pulled already
        // when the first bit starts (the state's first call counts 1: the count grows at every call's end).
        if ((L & kIecClkIn) || record->cyclesInState == 1) {
          pullLine(record, clk);
          if (record->bitCount < 8) {
            if ((record->sendByte >> record->bitCount) & 1) {
              releaseLine(record, data);
            } else {
              pullLine(record, data);
            }
            record->bitCount++;
          }
        }
      } else if (record->cyclesInState < 140) {
        releaseLine(record, clk);  // the bit is valid
      } else if (record->bitCount == 8 && (L & kIecClkIn)) {
        record->bitCount = 0;
        pullLine(record, clk);
        releaseLine(record, data);
        if (!record->eoi) {
          goToState(record, kIecWaitListener);
        } else {
          consolePrintf(&gIecConsoleLines, "[HOST::LOAD completed:\"%s\"]\n", iecReceiveBufferText(record).c_str());
          goToState(record, kIecAfterLastByte);
        }
      } else {
        resetTimers(record);  // next bit
      }
      break;

    case kIecAfterLastByte:
      if (fallingEdge(P, L, kIecDataIn)) resetTimers(record);
      if (L & kIecDataIn) break;
      if (record->cyclesInState > 140) {
        // The last byte is out: the talker has nothing more to say until the C64 addresses the bus again.
        // It stays the addressed talker (so its UNTALK is acknowledged) but waits idle rather than in
        // state 2, where the C64's released CLK would look like a new turnaround and open the file again.
        releaseLine(record, clk);
        goToState(record, kIecIdle);
      } else if (record->cyclesInState > 70) {
        pullLine(record, data);
      }
      break;

    default:
      break;
  }

  record->previousLineByte = L;
  record->unchangedCount++;
  record->callCount++;
  record->cyclesInState++;
}

// ---- The device's saved state ---------------------------------------------------------------------

namespace {

// The DOS status lines the device sets, in the order of IecDeviceSaved's dosStatus.
const char* const kDosStatusLines[] = {kDosStatusOk,     kDosStatusPowerUp,    kDosStatusNotFound,
                                       kDosStatusSyntax, kDosStatusWriteError, kDosStatusFileExists};
constexpr uint32_t kDosStatusLineCount = sizeof kDosStatusLines / sizeof kDosStatusLines[0];

// The vectors of the saved image, in their order: the receive buffer, the channels' receive vectors, the
// channels' send vectors.
constexpr uint32_t kSavedVectorCount = 1 + 2 * kIecChannelCount;

std::vector<uint8_t>* savedVector(DriveRecord* record, uint32_t i) {
  if (i == 0) return &record->receiveBuffer;
  if (i <= kIecChannelCount) return &record->channelReceive[i - 1];
  return &record->channelSend[i - 1 - kIecChannelCount];
}

const std::vector<uint8_t>* savedVector(const DriveRecord* record, uint32_t i) {
  return savedVector(const_cast<DriveRecord*>(record), i);
}

uint32_t readLength(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

bool isCommand(uint8_t command) {
  switch (command) {
    case 0:  // none since the reset
    case kIecCommandListen:
    case kIecCommandUnlisten:
    case kIecCommandTalk:
    case kIecCommandUntalk:
    case kIecCommandData:
    case kIecCommandClose:
    case kIecCommandOpen:
      return true;
    default:
      return false;
  }
}

}  // namespace

void iecDeviceStateWrite(const DriveRecord* record, std::vector<uint8_t>* out) {
  IecDeviceSaved saved{};
  saved.sendPosition = record->sendPosition;
  saved.state = record->state;
  saved.previousState = record->previousState;
  saved.callCount = record->callCount;
  saved.unchangedCount = record->unchangedCount;
  saved.cyclesInState = record->cyclesInState;
  saved.clkAtCallStart = record->clkAtCallStart;
  saved.dataAtCallStart = record->dataAtCallStart;
  saved.waitFlag = record->waitFlag;
  saved.eoi = record->eoi;
  saved.bitCount = record->bitCount;
  saved.shiftByte = record->shiftByte;
  saved.previousLineByte = record->previousLineByte;
  saved.listening = record->listening;
  saved.talking = record->talking;
  saved.releasePending = record->releasePending;
  saved.lastCommand = record->lastCommand;
  saved.currentChannel = record->currentChannel;
  saved.sendByte = record->sendByte;
  saved.saveUnwritten = record->saveUnwritten;
  saved.saveWritten = record->saveWritten;
  for (uint32_t i = 0; i < kDosStatusLineCount; i++) {
    if (record->dosStatus == kDosStatusLines[i]) saved.dosStatus = uint8_t(i);
  }
  const uint8_t bit = deviceBit(record);
  saved.linesHeld = uint8_t(((gIecLines[0] & bit) ? 0 : 1) | ((gIecLines[1] & bit) ? 0 : 2));
  const IecSectorStream& stream = record->sectorStream;
  saved.track = stream.track;
  saved.sector = stream.sector;
  saved.previousTrack = stream.previousTrack;
  saved.blockCount = stream.blockCount;
  saved.position = stream.position;
  std::memcpy(saved.buffer, stream.buffer, sizeof saved.buffer);

  const uint8_t* fixed = reinterpret_cast<const uint8_t*>(&saved);
  out->assign(fixed, fixed + sizeof saved);
  for (uint32_t i = 0; i < kSavedVectorCount; i++) {
    const std::vector<uint8_t>& v = *savedVector(record, i);
    const uint32_t n = uint32_t(v.size());
    for (int b = 0; b < 4; b++) out->push_back(uint8_t(n >> (8 * b)));
    out->insert(out->end(), v.begin(), v.end());
  }
}

bool iecDeviceStateCheck(const uint8_t* bytes, size_t size) {
  if (size < sizeof(IecDeviceSaved)) return false;
  IecDeviceSaved s;
  std::memcpy(&s, bytes, sizeof s);
  // The vectors: each length inside the image, the image ending with the last; a send vector holds at most
  // a host file (the largest thing a channel is given to send).
  uint64_t at = sizeof s;
  uint64_t sendLengths[kIecChannelCount] = {};
  for (uint32_t i = 0; i < kSavedVectorCount; i++) {
    if (at + 4 > size) return false;
    const uint64_t n = readLength(bytes + at);
    at += 4;
    if (n > size - at) return false;
    if (i > kIecChannelCount) {
      if (n > kIecLargestHostFile) return false;
      sendLengths[i - 1 - kIecChannelCount] = n;
    }
    at += n;
  }
  if (at != size) return false;

  if (s.state > kIecAfterLastByte || s.previousState > kIecAfterLastByte) return false;
  if (s.waitFlag > 1 || s.eoi > 1 || s.listening > 1 || s.talking > 1 || s.releasePending > 1) return false;
  if (s.listening && s.talking) return false;  // LISTEN and TALK each clear the other
  if (s.saveUnwritten > 1 || s.saveWritten > 1) return false;
  if (s.bitCount > 8) return false;
  if (!isCommand(s.lastCommand) || s.currentChannel >= kIecChannelCount) return false;
  if (s.dosStatus >= kDosStatusLineCount) return false;
  if (s.linesHeld > 3) return false;
  for (uint8_t b : s.pad)
    if (b != 0) return false;
  // The send position counts the bytes sent from a channel's vector and goes back to 0 when its last byte
  // goes out or the channel is given new data: it lies inside a vector that still stands.
  if (s.sendPosition != 0) {
    bool inside = false;
    for (uint64_t n : sendLengths) inside = inside || s.sendPosition < n;
    if (!inside) return false;
  }
  // The sector stream: a track and sector come from a directory entry or a block's link, each taken only
  // when it names a block (track 1..40, a sector of that track); the position stops at 253 while the stream
  // runs and at 254 when a broken link ended it.
  if (s.track > kD64MaxTrack || s.previousTrack > kD64MaxTrack) return false;
  if (s.track != 0) {
    if (s.sector >= d64SectorsPerTrack(s.track) || s.position > 253) return false;
  } else if (s.position > 254) {
    return false;
  }
  return true;
}

void iecDeviceStateApply(DriveRecord* record, const uint8_t* bytes, size_t size) {
  (void)size;
  IecDeviceSaved s;
  std::memcpy(&s, bytes, sizeof s);
  setState(record, s.state);
  record->previousState = s.previousState;
  record->callCount = s.callCount;
  record->unchangedCount = s.unchangedCount;
  record->cyclesInState = s.cyclesInState;
  record->clkAtCallStart = s.clkAtCallStart;
  record->dataAtCallStart = s.dataAtCallStart;
  record->waitFlag = s.waitFlag;
  record->eoi = s.eoi;
  record->bitCount = s.bitCount;
  record->shiftByte = s.shiftByte;
  record->previousLineByte = s.previousLineByte;
  record->listening = s.listening;
  record->talking = s.talking;
  record->releasePending = s.releasePending;
  record->lastCommand = s.lastCommand;
  record->currentChannel = s.currentChannel;
  record->sendPosition = s.sendPosition;
  record->sendByte = s.sendByte;
  record->saveUnwritten = s.saveUnwritten;
  record->saveWritten = s.saveWritten;
  record->dosStatus = kDosStatusLines[s.dosStatus];
  IecSectorStream& stream = record->sectorStream;
  stream.track = s.track;
  stream.sector = s.sector;
  stream.previousTrack = s.previousTrack;
  stream.blockCount = s.blockCount;
  stream.position = s.position;
  std::memcpy(stream.buffer, s.buffer, sizeof stream.buffer);
  size_t at = sizeof s;
  for (uint32_t i = 0; i < kSavedVectorCount; i++) {
    const uint32_t n = readLength(bytes + at);
    at += 4;
    savedVector(record, i)->assign(bytes + at, bytes + at + n);
    at += n;
  }
  // The lines the device holds: its bits of gIecLines.
  (s.linesHeld & 1) ? pullLine(record, &gIecLines[0]) : releaseLine(record, &gIecLines[0]);
  (s.linesHeld & 2) ? pullLine(record, &gIecLines[1]) : releaseLine(record, &gIecLines[1]);
}

// Whole-file reading and writing, path normalisation, the data folders under the program's folder and
// the naming of output files. Every operation is all or nothing.
//
// Paths use '/' as the separator; '\' in a path given to the functions here is read as '/'. Folder paths
// end with '/'.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct FileBuffer {
  std::vector<uint8_t> bytes;  // the file's bytes
  uint32_t size = 0;           // byte count
  std::string path;            // scratch for fileBufferNormalizePath
};

// The program's folder with a trailing '/'. Set at start-up from /proc/self/exe; tests point it at a
// temporary folder with fileSetBaseFolder.
extern std::string gBaseFolder;

// gBaseFolder = the folder holding the running program (from /proc/self/exe). False (and gBaseFolder
// "./") when the link cannot be read.
bool fileSetBaseFolderFromExecutable();
// gBaseFolder = the given folder, normalised, with a trailing '/'.
void fileSetBaseFolder(const std::string& folder);

void initFileBuffer(FileBuffer* buffer);
// Copies the path into the buffer's path text with every '\' turned into '/' and returns it.
const char* fileBufferNormalizePath(FileBuffer* buffer, const char* path);
// Every file is opened without waiting (a named pipe or a device never blocks the caller) and used only
// when it is a regular file: a folder, pipe, socket or device is refused like a missing file.
//
// Reads the whole file. A missing, empty, unreadable, special or over-long (4 GiB or more) file gives
// false and leaves the bytes empty.
bool fileBufferLoad(FileBuffer* buffer, const char* path);
// The same for a file of at most maxBytes bytes: a larger one is refused before anything is read.
bool fileBufferLoadLimited(FileBuffer* buffer, const char* path, uint64_t maxBytes);
// A format's size limit, which may depend on the file's first bytes (its header): `largest` is called with
// the first min(headBytes, kFileCapHeadBytes, file size) bytes and gives the largest size the format can
// hold for that header. A null `largest` allows 4 GiB - 1.
constexpr size_t kFileCapHeadBytes = 64;
struct FileSizeCap {
  size_t headBytes = 0;
  uint64_t (*largest)(const uint8_t* head, size_t n) = nullptr;
};
// What fileBufferLoadCapped saw: the file's size, the limit for it, and whether it was refused for its size.
struct FileCapCheck {
  uint64_t size = 0;
  uint64_t largest = 0;
  bool tooLarge = false;
};
// Reads the whole file only when its size is within the cap: a larger one is refused (tooLarge) after its
// head was looked at and before anything else is read. Otherwise as fileBufferLoad.
bool fileBufferLoadCapped(FileBuffer* buffer, const char* path, const FileSizeCap& cap, FileCapCheck* check);
// Reads the file `name` of `folder` (opened relative to the folder, never through a symbolic link) when it
// is a regular file of 1 to maxBytes bytes. *sizeSeen: the file's size when it could be looked at (0
// otherwise), so that a caller can say why a large file was refused.
bool fileBufferLoadInFolder(FileBuffer* buffer, const std::string& folder, const std::string& name, uint64_t maxBytes,
                            uint64_t* sizeSeen);
// Writes (replacing) the file `name` of `folder`, never through a symbolic link nor into a special file.
bool writeFileInFolder(const std::string& folder, const std::string& name, const void* bytes, size_t n);
// True when `name` in `folder` is a regular file itself (not a link to one); *size its length.
bool regularFileInFolder(const std::string& folder, const std::string& name, uint64_t* size);
// Writes (replacing) or appends n bytes to the normalised path; true only when all n were written.
bool fileBufferWriteFile(FileBuffer* buffer, const char* path, const void* bytes, size_t n);
bool fileBufferAppendFile(FileBuffer* buffer, const char* path, const void* bytes, size_t n);
// Writes n bytes to the path as given; true only when all were written.
bool writeBufferToFile(const char* path, const void* bytes, size_t n);
// Writes n bytes to "<path>.tmp", flushes it to the disk and renames it over the path, so the old file
// survives a failed write. True only when the new file is in place.
bool writeFileReplacing(const char* path, const void* bytes, size_t n);
// Reads the file into the caller's buffer only when its length is exactly size.
bool readFileExact(const char* path, void* buffer, size_t size);

// The data folder gBaseFolder + "MorvexData/", created when missing.
std::string dataFolderPath();
// The data folder + name + '/', both created when missing.
std::string dataSubfolderPath(const std::string& name);
// The data folder + name1 + '/' + name2 + '/', all three levels created when missing.
std::string dataNestedFolderPath(const std::string& name1, const std::string& name2);

// The file name after the last '/' or '\' (the whole path without one), blanks turned into '_', cut
// before its last '.'.
std::string outputBaseName(const std::string& path);
// The text after the last '.', lower-cased on request; empty without a '.'.
std::string fileExtension(const std::string& path, bool lowerCase);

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
// Reads the whole file. A missing, empty, unreadable or over-long (4 GiB or more) file gives false and
// leaves the bytes empty.
bool fileBufferLoad(FileBuffer* buffer, const char* path);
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

#include "foundation/file_buffer.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

#include "foundation/text_utils.h"

std::string gBaseFolder = "./";

namespace {

std::string normalizedPath(const char* path) {
  std::string text = path != nullptr ? path : "";
  for (char& ch : text) {
    if (ch == '\\') ch = '/';
  }
  return text;
}

std::string withTrailingSlash(std::string folder) {
  if (folder.empty() || folder.back() != '/') folder.push_back('/');
  return folder;
}

void makeFolder(const std::string& path) {
  // An existing folder is fine; other failures show up when the folder is used.
  mkdir(path.c_str(), 0755);
}

bool writeWithMode(const char* path, const void* bytes, size_t n, const char* mode) {
  FILE* file = fopen(path, mode);
  if (file == nullptr) return false;
  size_t written = n > 0 ? fwrite(bytes, 1, n, file) : 0;
  bool ok = written == n;
  if (fclose(file) != 0) ok = false;
  return ok;
}

}  // namespace

bool fileSetBaseFolderFromExecutable() {
  char buffer[4096];
  ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (length <= 0) {
    gBaseFolder = "./";
    return false;
  }
  std::string path(buffer, static_cast<size_t>(length));
  size_t slash = path.rfind('/');
  gBaseFolder = slash == std::string::npos ? std::string("./") : path.substr(0, slash + 1);
  return true;
}

void fileSetBaseFolder(const std::string& folder) {
  gBaseFolder = withTrailingSlash(normalizedPath(folder.c_str()));
}

void initFileBuffer(FileBuffer* buffer) {
  buffer->bytes.clear();
  buffer->size = 0;
  buffer->path.clear();
}

const char* fileBufferNormalizePath(FileBuffer* buffer, const char* path) {
  buffer->path = normalizedPath(path);
  return buffer->path.c_str();
}

bool fileBufferLoad(FileBuffer* buffer, const char* path) {
  buffer->bytes.clear();
  buffer->size = 0;
  FILE* file = fopen(fileBufferNormalizePath(buffer, path), "rb");
  if (file == nullptr) return false;
  struct stat info;
  bool ok = fstat(fileno(file), &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0 &&
            static_cast<uint64_t>(info.st_size) <= UINT32_MAX;
  if (ok) {
    size_t length = static_cast<size_t>(info.st_size);
    try {
      buffer->bytes.resize(length);
    } catch (const std::bad_alloc&) {
      ok = false;
    }
    if (ok && fread(buffer->bytes.data(), 1, length, file) != length) ok = false;
    if (ok) buffer->size = static_cast<uint32_t>(length);
  }
  fclose(file);
  if (!ok) {
    buffer->bytes.clear();
    buffer->bytes.shrink_to_fit();
    buffer->size = 0;
  }
  return ok;
}

bool fileBufferWriteFile(FileBuffer* buffer, const char* path, const void* bytes, size_t n) {
  return writeWithMode(fileBufferNormalizePath(buffer, path), bytes, n, "wb");
}

bool fileBufferAppendFile(FileBuffer* buffer, const char* path, const void* bytes, size_t n) {
  return writeWithMode(fileBufferNormalizePath(buffer, path), bytes, n, "ab");
}

bool writeBufferToFile(const char* path, const void* bytes, size_t n) {
  return writeWithMode(path, bytes, n, "wb");
}

bool writeFileReplacing(const char* path, const void* bytes, size_t n) {
  std::string target = normalizedPath(path);
  std::string temporary = target + ".tmp";
  int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  const uint8_t* p = static_cast<const uint8_t*>(bytes);
  size_t left = n;
  bool ok = true;
  while (left > 0) {
    ssize_t done = write(fd, p, left);
    if (done < 0 && errno == EINTR) continue;
    if (done <= 0) {
      ok = false;
      break;
    }
    p += done;
    left -= static_cast<size_t>(done);
  }
  if (ok && fsync(fd) != 0) ok = false;
  if (close(fd) != 0) ok = false;
  if (ok && rename(temporary.c_str(), target.c_str()) != 0) ok = false;
  if (!ok) unlink(temporary.c_str());
  return ok;
}

bool readFileExact(const char* path, void* buffer, size_t size) {
  FILE* file = fopen(normalizedPath(path).c_str(), "rb");
  if (file == nullptr) return false;
  struct stat info;
  bool ok = fstat(fileno(file), &info) == 0 && S_ISREG(info.st_mode) &&
            static_cast<uint64_t>(info.st_size) == size;
  if (ok && size > 0) ok = fread(buffer, 1, size, file) == size;
  fclose(file);
  return ok;
}

std::string dataFolderPath() {
  std::string folder = withTrailingSlash(gBaseFolder) + "MorvexData/";
  makeFolder(folder);
  return folder;
}

std::string dataSubfolderPath(const std::string& name) {
  std::string folder = dataFolderPath() + normalizedPath(name.c_str());
  makeFolder(folder);
  return withTrailingSlash(folder);
}

std::string dataNestedFolderPath(const std::string& name1, const std::string& name2) {
  std::string folder = dataSubfolderPath(name1) + normalizedPath(name2.c_str());
  makeFolder(folder);
  return withTrailingSlash(folder);
}

std::string outputBaseName(const std::string& path) {
  size_t slash = path.find_last_of("/\\");
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  name = stringReplaceAll(name, " ", "_");
  size_t dot = name.rfind('.');
  if (dot != std::string::npos) name.erase(dot);
  return name;
}

std::string fileExtension(const std::string& path, bool lowerCase) {
  size_t dot = path.rfind('.');
  if (dot == std::string::npos) return std::string();
  std::string extension = path.substr(dot + 1);
  if (lowerCase) {
    for (char& ch : extension) {
      if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
    }
  }
  return extension;
}

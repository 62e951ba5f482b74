#include "foundation/file_buffer.h"

#include <algorithm>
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

// Opens `path` (relative to the folder `dirfd`) without waiting on a named pipe or a device, and keeps it
// only when it is a regular file: a pipe, socket, device or folder is refused (errno EINVAL), as is a
// symbolic link with noFollow (ELOOP). The descriptor is switched back to blocking mode. Writes open
// without truncating: a file is cut to 0 only once it is known to be a regular one.
int openRegularFile(int dirfd, const char* path, int flags, bool noFollow) {
  int fd;
  do {
    fd = openat(dirfd, path, flags | O_NONBLOCK | O_CLOEXEC | O_NOCTTY | (noFollow ? O_NOFOLLOW : 0), 0644);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return -1;
  struct stat info;
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    close(fd);
    errno = EINVAL;
    return -1;
  }
  const int status = fcntl(fd, F_GETFL);
  if (status >= 0) fcntl(fd, F_SETFL, status & ~O_NONBLOCK);
  return fd;
}

bool readAll(int fd, uint8_t* p, size_t n) {
  while (n > 0) {
    const ssize_t done = read(fd, p, n);
    if (done < 0 && errno == EINTR) continue;
    if (done <= 0) return false;
    p += done;
    n -= static_cast<size_t>(done);
  }
  return true;
}

bool writeAll(int fd, const uint8_t* p, size_t n) {
  while (n > 0) {
    const ssize_t done = write(fd, p, n);
    if (done < 0 && errno == EINTR) continue;
    if (done <= 0) return false;
    p += done;
    n -= static_cast<size_t>(done);
  }
  return true;
}

// Writes the whole file: replaced (cut to 0 first) or appended. A write that fails (a full disk, a file
// size limit) leaves nothing of itself behind: a file appended to is cut back to its old length, a new or
// replaced one is removed (when the path still names the file written; through a link it is left empty).
bool writeAt(int dirfd, const char* path, const void* bytes, size_t n, bool append, bool noFollow) {
  struct stat existing;
  const bool existed = fstatat(dirfd, path, &existing, noFollow ? AT_SYMLINK_NOFOLLOW : 0) == 0;
  const int fd = openRegularFile(dirfd, path, O_WRONLY | O_CREAT | (append ? O_APPEND : 0), noFollow);
  if (fd < 0) return false;
  struct stat written;
  bool ok = fstat(fd, &written) == 0;
  const off_t oldLength = ok ? written.st_size : 0;
  ok = ok && (append || ftruncate(fd, 0) == 0);
  ok = ok && writeAll(fd, static_cast<const uint8_t*>(bytes), n);
  if (!ok && ftruncate(fd, append ? oldLength : 0) != 0) {
    // The removal below still takes a replaced file away.
  }
  if (close(fd) != 0) ok = false;
  struct stat named;
  if (!ok && (!append || !existed) && fstatat(dirfd, path, &named, AT_SYMLINK_NOFOLLOW) == 0 && named.st_dev == written.st_dev &&
      named.st_ino == written.st_ino) {
    unlinkat(dirfd, path, 0);
  }
  return ok;
}

bool writeWithMode(const char* path, const void* bytes, size_t n, const char* mode) {
  return writeAt(AT_FDCWD, path, bytes, n, mode[0] == 'a', false);
}

// Reads the whole regular file behind an open descriptor when it holds 1 to maxBytes bytes (closes it).
bool loadOpened(FileBuffer* buffer, int fd, uint64_t maxBytes, uint64_t* sizeSeen) {
  struct stat info;
  bool ok = fstat(fd, &info) == 0 && info.st_size > 0;
  if (ok && sizeSeen) *sizeSeen = static_cast<uint64_t>(info.st_size);
  ok = ok && static_cast<uint64_t>(info.st_size) <= maxBytes && static_cast<uint64_t>(info.st_size) <= UINT32_MAX;
  if (ok) {
    const size_t length = static_cast<size_t>(info.st_size);
    try {
      buffer->bytes.resize(length);
    } catch (const std::bad_alloc&) {
      ok = false;
    }
    if (ok && !readAll(fd, buffer->bytes.data(), length)) ok = false;
    if (ok) buffer->size = static_cast<uint32_t>(length);
  }
  close(fd);
  if (!ok) {
    buffer->bytes.clear();
    buffer->bytes.shrink_to_fit();
    buffer->size = 0;
  }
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
  return fileBufferLoadLimited(buffer, path, UINT32_MAX);
}

bool fileBufferLoadLimited(FileBuffer* buffer, const char* path, uint64_t maxBytes) {
  buffer->bytes.clear();
  buffer->size = 0;
  const int fd = openRegularFile(AT_FDCWD, fileBufferNormalizePath(buffer, path), O_RDONLY, false);
  if (fd < 0) return false;
  return loadOpened(buffer, fd, maxBytes, nullptr);
}

bool fileBufferLoadCapped(FileBuffer* buffer, const char* path, const FileSizeCap& cap, FileCapCheck* check) {
  buffer->bytes.clear();
  buffer->size = 0;
  *check = FileCapCheck();
  const int fd = openRegularFile(AT_FDCWD, fileBufferNormalizePath(buffer, path), O_RDONLY, false);
  if (fd < 0) return false;
  struct stat info;
  if (fstat(fd, &info) != 0) {
    close(fd);
    return false;
  }
  check->size = static_cast<uint64_t>(info.st_size);
  // The head is read with pread, so the whole read below still starts at byte 0.
  uint8_t head[kFileCapHeadBytes] = {};
  size_t got = 0;
  const size_t wanted = static_cast<size_t>(std::min<uint64_t>(std::min(cap.headBytes, kFileCapHeadBytes), check->size));
  while (got < wanted) {
    const ssize_t done = pread(fd, head + got, wanted - got, static_cast<off_t>(got));
    if (done < 0 && errno == EINTR) continue;
    if (done <= 0) break;
    got += static_cast<size_t>(done);
  }
  check->largest = cap.largest ? cap.largest(head, got) : UINT32_MAX;
  if (check->size > check->largest) {
    check->tooLarge = true;
    close(fd);
    return false;
  }
  return loadOpened(buffer, fd, check->largest, nullptr);
}

namespace {

int openFolder(const std::string& folder) {
  int fd;
  do {
    fd = open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

}  // namespace

bool fileBufferLoadInFolder(FileBuffer* buffer, const std::string& folder, const std::string& name, uint64_t maxBytes,
                            uint64_t* sizeSeen) {
  buffer->bytes.clear();
  buffer->size = 0;
  if (sizeSeen) *sizeSeen = 0;
  const int dirfd = openFolder(folder);
  if (dirfd < 0) return false;
  const int fd = openRegularFile(dirfd, name.c_str(), O_RDONLY, true);
  close(dirfd);
  if (fd < 0) return false;
  return loadOpened(buffer, fd, maxBytes, sizeSeen);
}

bool writeFileInFolder(const std::string& folder, const std::string& name, const void* bytes, size_t n) {
  const int dirfd = openFolder(folder);
  if (dirfd < 0) return false;
  const bool ok = writeAt(dirfd, name.c_str(), bytes, n, false, true);
  close(dirfd);
  return ok;
}

bool regularFileInFolder(const std::string& folder, const std::string& name, uint64_t* size) {
  struct stat info;
  if (fstatat(AT_FDCWD, (folder + name).c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode))
    return false;
  if (size) *size = static_cast<uint64_t>(info.st_size);
  return true;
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
  // A leftover temporary of any kind goes first; the new one is made afresh (never through a link).
  unlink(temporary.c_str());
  const int fd = openRegularFile(AT_FDCWD, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL, true);
  if (fd < 0) return false;
  bool ok = writeAll(fd, static_cast<const uint8_t*>(bytes), n);
  if (ok && fsync(fd) != 0) ok = false;
  if (close(fd) != 0) ok = false;
  if (ok && rename(temporary.c_str(), target.c_str()) != 0) ok = false;
  if (!ok) unlink(temporary.c_str());
  return ok;
}

bool readFileExact(const char* path, void* buffer, size_t size) {
  const int fd = openRegularFile(AT_FDCWD, normalizedPath(path).c_str(), O_RDONLY, false);
  if (fd < 0) return false;
  struct stat info;
  bool ok = fstat(fd, &info) == 0 && static_cast<uint64_t>(info.st_size) == size;
  if (ok && size > 0) ok = readAll(fd, static_cast<uint8_t*>(buffer), size);
  close(fd);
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

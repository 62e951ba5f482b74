// Writes a disk for the media program tests with the project's own D64 writer, and the same disk as G64
// through the project's conversion.
//   make_media_disk <out.d64> <out.g64> <disk name> <NAME=file.prg | SEQ:NAME=file>...
#include <cstdio>
#include <string>
#include <vector>

#include "foundation/file_buffer.h"
#include "media/disk/d64_image.h"
#include "media/disk/g64_image.h"

int main(int argc, char** argv) {
  if (argc < 4) {
    fprintf(stderr, "usage: make_media_disk <out.d64> <out.g64> <disk name> <NAME=file>...\n");
    return 2;
  }
  DiskImage disk;
  d64BuildBlank(&disk, argv[3], "MT");
  for (int i = 4; i < argc; ++i) {
    std::string entry = argv[i];
    const bool sequential = entry.compare(0, 4, "SEQ:") == 0;
    if (sequential) entry = entry.substr(4);
    const size_t equals = entry.find('=');
    if (equals == std::string::npos) return 2;
    FileBuffer file;
    if (!fileBufferLoad(&file, entry.substr(equals + 1).c_str())) {
      fprintf(stderr, "cannot read %s\n", entry.substr(equals + 1).c_str());
      return 1;
    }
    if (!d64WriteFile(&disk, file.bytes.data(), file.bytes.size(), entry.substr(0, equals).c_str())) return 1;
    if (sequential) disk.image[disk.directory.back() + 2] = 0x81;
  }
  const std::vector<uint8_t> g64 = convertD64ToG64(disk.image.data(), disk.image.size());
  if (!writeBufferToFile(argv[1], disk.image.data(), disk.image.size()) || g64.empty() ||
      !writeBufferToFile(argv[2], g64.data(), g64.size()))
    return 1;
  return 0;
}

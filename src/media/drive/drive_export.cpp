/*
 * Writes the mounted disk's D64 bytes into the Disk_Images data subfolder, either unchanged or
 * converted to G64 first.
 */
#include "foundation/file_buffer.h"
#include "media/drive/drive_media.h"

bool driveSaveDiskImage(const DriveRecord* record, const std::string& baseName, bool asG64, std::string* outPath) {
  // With no disk the call returns false before building a path, so *outPath is left untouched.
  if (!record->disk.mounted) return false;
  const std::string path = dataSubfolderPath("Disk_Images") + baseName + (asG64 ? ".g64" : ".d64");
  FileBuffer file;
  bool written;
  if (asG64) {
    const std::vector<uint8_t> g64 = convertD64ToG64(record->disk.image.data(), record->disk.image.size());
    written = fileBufferWriteFile(&file, path.c_str(), g64.data(), g64.size());
  } else {
    written = fileBufferWriteFile(&file, path.c_str(), record->disk.image.data(), record->disk.image.size());
  }
  // The path is reported even when the write failed.
  if (outPath) *outPath = path;
  return written;
}

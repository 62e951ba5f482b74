/*
 * Changes the disk of a drive record. Each mount and each blank disk replaces record->g64 or
 * clears it, so a kept G64 only ever belongs to the mounted disk. A G64 mount checks the size,
 * parses, converts to D64 and mounts, and it touches the record only after every step has passed.
 */
#include "media/drive/drive_media.h"

#include "foundation/console_lines.h"

bool driveMountD64(DriveRecord* record, const uint8_t* bytes, size_t size, bool prgOnly) {
  DiskImage disk;
  if (!mountD64Image(&disk, bytes, size, prgOnly)) return false;
  record->disk = std::move(disk);
  // The previous disk's G64 goes with it, or a saved state would bring that disk back.
  g64Clear(&record->g64);
  record->realDrive = 0;
  return true;
}

bool driveMountG64(DriveRecord* record, const uint8_t* bytes, size_t size, bool prgOnly) {
  // The limit comes from the file's own header and is checked before any parsing.
  const uint64_t largest = g64LargestFile(bytes, size);
  if (size > largest) {
    consoleEcho(&gConsoleLines, "[G64] Image too large (%zu bytes, at most %llu for its header).\n", size,
                static_cast<unsigned long long>(largest));
    return false;
  }
  G64Image g64;
  if (!parseG64Image(&g64, bytes, size)) {
    consoleEcho(&gConsoleLines, "[G64] Not a valid G64 image.\n");
    return false;
  }
  const std::vector<uint8_t> d64 = g64ToD64(&g64);
  if (d64.empty()) {
    consoleEcho(&gConsoleLines, "[G64] No readable tracks.\n");
    return false;
  }
  DiskImage disk;
  if (!mountD64Image(&disk, d64.data(), d64.size(), prgOnly)) return false;
  record->disk = std::move(disk);
  // The G64 is moved in only after the D64 mount has succeeded.
  record->g64 = std::move(g64);
  record->realDrive = 0;
  return true;
}

void driveEjectDisk(DriveRecord* record, bool keepRealDrive) {
  d64Clear(&record->disk);
  g64Clear(&record->g64);
  if (!keepRealDrive) record->realDrive = 0;
}

void driveInsertBlankD64(DriveRecord* record, const char* name, const char* id) {
  d64BuildBlank(&record->disk, name, id);
  g64Clear(&record->g64);
  record->realDrive = 0;
}

bool driveG64DiffersFromD64(const DriveRecord* record) {
  if (!record->g64.valid) return false;
  // This compares the whole file, so the answer is also true when the sectors are unchanged but
  // the G64 differs from what convertD64ToG64 writes.
  return record->g64.bytes != convertD64ToG64(record->disk.image.data(), record->disk.image.size());
}

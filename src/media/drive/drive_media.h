// Disks in a drive record: mounting D64 and G64 images, blank disks, ejecting, and writing the disk out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "media/iec/iec_bus.h"

// The disk is mounted and the real-drive flag cleared; any G64 of the previous disk is dropped.
// False (drive untouched) when the image is refused.
bool driveMountD64(DriveRecord* record, const uint8_t* bytes, size_t size, bool prgOnly);
// Parse, decode to D64 and mount; the parsed G64 is kept only when the mount succeeds.
bool driveMountG64(DriveRecord* record, const uint8_t* bytes, size_t size, bool prgOnly);
void driveEjectDisk(DriveRecord* record, bool keepRealDrive);
void driveInsertBlankD64(DriveRecord* record, const char* name, const char* id);
// True when the record holds a valid G64 that differs from the G64 written from its D64 bytes.
bool driveG64DiffersFromD64(const DriveRecord* record);
// Writes the record's disk into the data subfolder "Disk_Images" as <baseName>.g64 (asG64) or
// <baseName>.d64; the written path in *outPath. False when there is no disk or the write failed.
bool driveSaveDiskImage(const DriveRecord* record, const std::string& baseName, bool asG64, std::string* outPath);

// libFuzzer target for the D64 and G64 loaders and everything that reads a mounted disk: the directory,
// file chains, name search, both listings, the disk name and ID, the G64 parser and the GCR decoder (whole
// tracks, single sectors, raw groups), and PRG injection. tests/media/fuzz/run.sh starts it from valid
// images with a dictionary of the formats' tokens.
//
// The first input byte picks the mode:
//   0: a raw G64 file (the rest of the input);
//   1: a D64 built from a template disk with the input applied as patches (offset, value);
//   2: a G64 written from the template disk with the input applied as patches;
//   3: a raw D64 (the input repeated up to one of the image sizes).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "media/autostart/prg_autostart.h"
#include "media/disk/d64_image.h"
#include "media/disk/g64_image.h"

namespace {

const std::vector<uint8_t>& templateDisk() {
  static const std::vector<uint8_t> image = [] {
    DiskImage disk;
    d64BuildBlank(&disk, "FUZZ", "FZ");
    std::vector<uint8_t> data(3000);
    for (size_t i = 0; i < data.size(); i++) data[i] = uint8_t(i * 13);
    data[0] = 0x01;
    data[1] = 0x08;
    for (int f = 0; f < 10; f++) {
      const char name[3] = {'F', char('0' + f), 0};
      d64WriteFile(&disk, data.data(), size_t(300 * (f + 1)), name);
    }
    return disk.image;
  }();
  return image;
}

void patch(std::vector<uint8_t>* bytes, const uint8_t* data, size_t size) {
  // Each patch: 3 bytes of offset (scaled into the image) and a value.
  for (size_t i = 0; i + 4 <= size; i += 4) {
    const uint32_t offset = uint32_t(data[i] | data[i + 1] << 8 | data[i + 2] << 16) % uint32_t(bytes->size());
    (*bytes)[offset] = data[i + 3];
  }
}

void exerciseDisk(const DiskImage& disk) {
  static uint8_t ram[65536];
  static uint8_t rom[4096];
  const uint32_t entries = d64CountDirEntries(&disk);
  for (uint32_t i = 0; i < entries && i < 64; i++) {
    d64ReadFile(&disk, i);
    d64FormatEntryType(&disk, i);
    autostartLoadPrg(&disk, i, ram, true, 8);
    autostartNameScreenCodes(&disk, i);
  }
  d64BuildListingProgram(&disk);
  d64GetDiskName(&disk);
  d64GetDiskId(&disk);
  uint32_t width, height;
  d64RenderListingBitmap(&disk, rom, &width, &height, 255, 0);
  d64CountFreeBlocks(&disk);
  uint32_t index;
  static const uint8_t kNames[][4] = {{'*'}, {'F', '?'}, {'F', '3'}, {'?', '*'}};
  for (const auto& name : kNames) d64FindEntryByName(&disk, name, strnlen(reinterpret_cast<const char*>(name), 4), &index);
  // Writing into whatever BAM the image holds must stay inside the image too.
  DiskImage copy = disk;
  static const uint8_t kFile[600] = {0x01, 0x08};
  d64WriteFile(&copy, kFile, sizeof kFile, "WRITTEN");
  d64ReadFile(&copy, d64CountDirEntries(&copy) ? d64CountDirEntries(&copy) - 1 : 0);
}

void mountG64(const uint8_t* bytes, size_t size) {
  gcrDecodeGroup(bytes, size < 325 ? size : 325);
  G64Image image;
  if (!parseG64Image(&image, bytes, size)) return;
  // Sector by sector on the first track that holds data, then the whole disk.
  for (uint32_t halfTrack = 0; halfTrack < 84; halfTrack += 2) {
    const uint8_t* track;
    uint32_t length;
    if (!g64TrackData(&image, halfTrack, &track, &length) || track == nullptr || length == 0) continue;
    std::vector<uint8_t> sector;
    for (uint32_t s = 0; s < 22; s++) gcrDecodeTrack(&image, &sector, track, length, s);
    break;
  }
  const std::vector<uint8_t> d64 = g64ToD64(&image);
  DiskImage disk;
  if (mountD64Image(&disk, d64.data(), d64.size(), false)) exerciseDisk(disk);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t mode = data[0] & 3;
  data++;
  size--;
  switch (mode) {
    case 0:
      mountG64(data, size);
      break;
    case 1: {
      std::vector<uint8_t> bytes = templateDisk();
      if (size && (data[0] & 1)) bytes.resize(kD64Size40, 0);
      patch(&bytes, data, size);
      for (bool prgOnly : {false, true}) {
        DiskImage disk;
        if (mountD64Image(&disk, bytes.data(), bytes.size(), prgOnly)) exerciseDisk(disk);
      }
      break;
    }
    case 2: {
      static const std::vector<uint8_t> g64 = convertD64ToG64(templateDisk().data(), templateDisk().size());
      std::vector<uint8_t> bytes = g64;
      patch(&bytes, data, size);
      mountG64(bytes.data(), bytes.size());
      break;
    }
    case 3: {
      if (size == 0) break;
      static const size_t kSizes[4] = {kD64MinSize - 1, kD64MinSize, kD64Size40, 197376};
      std::vector<uint8_t> bytes(kSizes[data[0] & 3]);
      for (size_t i = 0; i < bytes.size(); i++) bytes[i] = data[i % size];
      DiskImage disk;
      if (mountD64Image(&disk, bytes.data(), bytes.size(), false)) exerciseDisk(disk);
      break;
    }
  }
  return 0;
}

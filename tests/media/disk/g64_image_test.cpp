// G64 images and GCR coding: parsing, decoding in one pass, D64 -> G64 -> D64, the images of the drive test
// collection against their D64 twins, and damaged input.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "media/disk/d64_image.h"
#include "media/disk/g64_image.h"
#include "media/drive/drive_media.h"

namespace {

std::vector<uint8_t> readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<uint8_t> patternedD64(size_t size) {
  std::vector<uint8_t> d64(size);
  uint32_t x = 12345;
  for (uint8_t& b : d64) {
    x = x * 1103515245u + 12345u;
    b = uint8_t(x >> 16);
  }
  // A recognisable disk ID in the BAM.
  d64[357 * 256 + 162] = 'Q';
  d64[357 * 256 + 163] = '7';
  return d64;
}

uint32_t readLe32(const std::vector<uint8_t>& b, size_t at) {
  return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

TEST(G64Image, RoundTripThroughG64) {
  for (size_t size : {size_t(174848), size_t(196608)}) {
    const std::vector<uint8_t> d64 = patternedD64(size);
    const std::vector<uint8_t> g64 = convertD64ToG64(d64.data(), d64.size());
    ASSERT_EQ(g64.size(), 333744u);
    EXPECT_EQ(std::memcmp(g64.data(), "GCR-1541\0", 9), 0);
    EXPECT_EQ(g64[9], 84);
    EXPECT_EQ(g64[10] | g64[11] << 8, 7928);
    const uint32_t tracks = size >= 196608 ? 40 : 35;
    for (uint32_t h = 0; h < 84; h++) {
      const uint32_t offset = readLe32(g64, 12 + 4 * h);
      const uint32_t zone = readLe32(g64, 12 + 4 * 84 + 4 * h);
      if (h & 1) {
        EXPECT_EQ(offset, 0u);
        EXPECT_EQ(zone, 0u);
        continue;
      }
      EXPECT_EQ(offset, 684u + (h / 2) * 7930u);
      EXPECT_EQ(zone, g64DefaultSpeedZone(h));
      const uint32_t length = g64[offset] | g64[offset + 1] << 8;
      EXPECT_EQ(length, h / 2 + 1 <= tracks ? g64TrackSize(h / 2 + 1) : 0u) << h;
    }
    G64Image image;
    ASSERT_TRUE(parseG64Image(&image, g64.data(), g64.size()));
    EXPECT_EQ(g64ToD64(&image), d64) << size;
  }
}

TEST(G64Image, SpeedZonesAndTrackTables) {
  EXPECT_EQ(g64DefaultSpeedZone(0), 3);
  EXPECT_EQ(g64DefaultSpeedZone(33), 3);
  EXPECT_EQ(g64DefaultSpeedZone(34), 2);
  EXPECT_EQ(g64DefaultSpeedZone(47), 2);
  EXPECT_EQ(g64DefaultSpeedZone(48), 1);
  EXPECT_EQ(g64DefaultSpeedZone(59), 1);
  EXPECT_EQ(g64DefaultSpeedZone(60), 0);
  EXPECT_EQ(g64TrackSize(17), 7692u);
  EXPECT_EQ(g64TrackSize(18), 7139u);
  EXPECT_EQ(g64TrackSize(25), 6666u);
  EXPECT_EQ(g64TrackSize(31), 6247u);

  // Per-byte zone map: 2 bits per byte, low bits first; a map beyond the file gives the default zone.
  std::vector<uint8_t> file(12 + 8 * 2, 0);
  std::memcpy(file.data(), "GCR-1541", 8);
  file[9] = 2;
  const uint32_t track0 = uint32_t(file.size());
  file.insert(file.end(), {5, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF});
  const uint32_t map = uint32_t(file.size());
  file.push_back(0xE4);  // zones 0, 1, 2, 3
  std::memcpy(&file[12], &track0, 4);
  std::memcpy(&file[12 + 8], &map, 4);
  const uint32_t track1 = track0;
  std::memcpy(&file[16], &track1, 4);
  const uint32_t far = 100000;
  std::memcpy(&file[12 + 12], &far, 4);
  G64Image image;
  ASSERT_TRUE(parseG64Image(&image, file.data(), file.size()));
  ASSERT_EQ(image.zoneStart.size(), 2u);
  const std::vector<uint8_t> expected = {0, 1, 2, 3, 3, 3, 3, 3, 3, 3};
  EXPECT_EQ(image.speedZones, expected);
}

// A track built by hand: sync, header and data blocks, so the decoder's rules can be probed one by one.
struct TrackBuilder {
  std::vector<uint8_t> bytes;
  void sync() { bytes.insert(bytes.end(), 5, 0xFF); }
  void gap(size_t n) { bytes.insert(bytes.end(), n, 0x55); }
  void gcr(const uint8_t* in, size_t groups) {
    for (size_t g = 0; g < groups; g++, in += 4) {
      uint64_t v = 0;
      for (int i = 0; i < 4; i++) v = v << 10 | uint64_t(kGcrEncode[in[i] >> 4]) << 5 | kGcrEncode[in[i] & 15];
      for (int i = 4; i >= 0; i--) bytes.push_back(uint8_t(v >> (8 * i)));
    }
  }
  void header(uint8_t sector, uint8_t track, bool goodChecksum = true) {
    const uint8_t checksum = uint8_t(sector ^ track ^ 'B' ^ 'A') ^ (goodChecksum ? 0 : 1);
    const uint8_t h[8] = {0x08, checksum, sector, track, 'B', 'A', 0x0F, 0x0F};
    sync();
    gcr(h, 2);
    gap(9);
  }
  void data(uint8_t fill, bool goodChecksum = true) {
    uint8_t d[260];
    d[0] = 0x07;
    uint8_t checksum = 0;
    for (int i = 0; i < 256; i++) {
      d[1 + i] = uint8_t(fill + i);
      checksum ^= d[1 + i];
    }
    d[257] = goodChecksum ? checksum : uint8_t(~checksum);
    d[258] = d[259] = 0;
    sync();
    gcr(d, 65);
    gap(7);
  }
};

std::vector<uint8_t> expectedSector(uint8_t fill) {
  std::vector<uint8_t> s(256);
  for (int i = 0; i < 256; i++) s[i] = uint8_t(fill + i);
  return s;
}

TEST(G64Image, DecoderRules) {
  TrackBuilder t;
  t.header(0, 1);
  t.data(0x10);
  t.header(1, 1, false);  // bad header checksum: the intact data after it is passed over
  t.data(0x20);
  t.header(2, 1);
  t.data(0x30, false);  // bad data checksum ...
  t.data(0x31);         // ... the next good data block still belongs to sector 2
  t.header(3, 9);       // the track number is not compared
  t.data(0x40);
  t.header(4, 1);
  t.data(0x50);
  t.data(0x51);  // a second data block for the same sector: the first one wins
  t.gap(100);

  std::vector<uint8_t> out(6 * 256);
  EXPECT_EQ(gcrDecodeTrackSectors(t.bytes.data(), uint32_t(t.bytes.size()), 6, out.data()), 4u);
  std::vector<uint8_t> sector;
  G64Image none;
  const std::vector<uint8_t> fill(256, 0xFF);
  const std::vector<uint8_t> expected[6] = {expectedSector(0x10), fill, expectedSector(0x31), expectedSector(0x40),
                                            expectedSector(0x50), fill};
  for (uint32_t s = 0; s < 6; s++) {
    EXPECT_EQ(std::vector<uint8_t>(out.begin() + s * 256, out.begin() + (s + 1) * 256), expected[s]) << s;
    const bool found = gcrDecodeTrack(&none, &sector, t.bytes.data(), uint32_t(t.bytes.size()), s);
    EXPECT_EQ(found, s != 1 && s != 5) << s;
    if (found) {
      EXPECT_EQ(sector, expected[s]) << s;
    }
  }
}

TEST(G64Image, BlocksThatWrapAroundTheTrackEnd) {
  // The sector's data block starts near the end of the track and continues at its start.
  TrackBuilder t;
  t.header(0, 1);
  t.data(0x77);
  const size_t cut = t.bytes.size() - 200;
  std::vector<uint8_t> ring(t.bytes.begin() + cut, t.bytes.end());
  ring.insert(ring.end(), t.bytes.begin(), t.bytes.begin() + cut);
  // Shift the whole ring by 3 bits, so no byte boundary lines up.
  std::vector<uint8_t> shifted(ring.size());
  const size_t bits = ring.size() * 8;
  for (size_t i = 0; i < bits; i++) {
    const size_t from = (i + bits - 3) % bits;
    if ((ring[from / 8] >> (7 - from % 8)) & 1) shifted[i / 8] |= uint8_t(0x80 >> (i % 8));
  }
  std::vector<uint8_t> out(256);
  EXPECT_EQ(gcrDecodeTrackSectors(shifted.data(), uint32_t(shifted.size()), 1, out.data()), 1u);
  EXPECT_EQ(out, expectedSector(0x77));
}

TEST(G64Image, ReadBitsAndGroups) {
  const uint8_t track[2] = {0xA5, 0x3C};
  uint64_t p = 4;
  EXPECT_EQ(gcrReadBits(track, 2, &p), 0x53);
  EXPECT_EQ(p, 12u);
  p = 12;
  EXPECT_EQ(gcrReadBits(track, 2, &p), 0xCA) << "wraps to the start of the ring";
  EXPECT_EQ(p, 4u);
  p = 16 + 8;
  EXPECT_EQ(gcrReadBits(track, 2, &p), 0x3C) << "positions are reduced modulo the ring";
  EXPECT_TRUE(gcrDecodeGroup(track, 2).empty());
  const uint8_t group[6] = {0x52, 0x54, 0xB5, 0x29, 0x4B, 0x99};
  const std::vector<uint8_t> decoded = gcrDecodeGroup(group, 6);
  ASSERT_EQ(decoded.size(), 4u);
  EXPECT_EQ(decoded[0], 0x08);
  // Codes outside the table decode to 0.
  const uint8_t invalid[5] = {0, 0, 0, 0, 0};
  EXPECT_EQ(gcrDecodeGroup(invalid, 5), std::vector<uint8_t>(4, 0));
}

std::vector<uint8_t> g64WithTracks(const std::vector<uint8_t>& d64, const std::vector<int>& emptyTracks) {
  std::vector<uint8_t> g64 = convertD64ToG64(d64.data(), d64.size());
  for (int track : emptyTracks) {
    const uint32_t h = uint32_t(track - 1) * 2;
    std::memset(&g64[12 + 4 * h], 0, 4);
  }
  return g64;
}

TEST(G64Image, EmptyTracksKeepLaterSectorsInPlace) {
  const std::vector<uint8_t> d64 = patternedD64(174848);
  // Track 10 empty in the middle: its sectors read as $FF, every later sector stays where it was.
  G64Image image;
  std::vector<uint8_t> g64 = g64WithTracks(d64, {10});
  ASSERT_TRUE(parseG64Image(&image, g64.data(), g64.size()));
  std::vector<uint8_t> result = g64ToD64(&image);
  ASSERT_EQ(result.size(), 174848u);
  std::vector<uint8_t> expected = d64;
  std::memset(&expected[kD64FirstBlockOfTrack[10] * 256], 0xFF, 21 * 256);
  EXPECT_EQ(result, expected);

  // A 40-track image whose tracks 36-40 are empty gives 683 blocks.
  const std::vector<uint8_t> d64x40 = patternedD64(196608);
  g64 = g64WithTracks(d64x40, {36, 37, 38, 39, 40});
  ASSERT_TRUE(parseG64Image(&image, g64.data(), g64.size()));
  result = g64ToD64(&image);
  EXPECT_EQ(result, std::vector<uint8_t>(d64x40.begin(), d64x40.begin() + 174848));
  // Only track 38 empty: 768 blocks, track 38 filled with $FF.
  g64 = g64WithTracks(d64x40, {38});
  ASSERT_TRUE(parseG64Image(&image, g64.data(), g64.size()));
  result = g64ToD64(&image);
  expected = d64x40;
  std::memset(&expected[kD64FirstBlockOfTrack[38] * 256], 0xFF, 17 * 256);
  EXPECT_EQ(result, expected);
}

// The largest file a header describes: 12 header bytes, 8 table bytes per half-track, and per half-track
// its length word, the longest track a length word gives (65,535 bytes) and that track's zone map (16,384
// bytes). The header's maximum track size plays no part (files leave it 0). A file up to that size parses
// (padding after the tracks is ignored); one byte more is refused.
TEST(G64Image, SizeLimitFollowsTheHeader) {
  struct Case {
    const char* name;
    uint8_t halfTracks;
    uint16_t maxTrackSize;
    uint64_t largest;
  };
  const Case cases[] = {
      {"84 half-tracks", 84, 7928, 6882048},  // 12 + 672 + 84 x 81921
      {"84, maximum size left 0", 84, 0, 6882048},
      {"one half-track", 1, 7928, 81941},           // 12 + 8 + 81921
      {"no half-tracks", 0, 7928, 12},
      {"the largest header", 255, 65535, 20891907},  // 12 + 2040 + 255 x 81921
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> head = {'G', 'C', 'R', '-', '1', '5', '4', '1', 0, c.halfTracks,
                                 uint8_t(c.maxTrackSize & 0xFF), uint8_t(c.maxTrackSize >> 8)};
    EXPECT_EQ(g64LargestFile(head.data(), head.size()), c.largest) << c.name;
  }
  // A head too short for the header: the largest any header allows.
  EXPECT_EQ(g64LargestFile(nullptr, 0), 20891907u);
  // At the limit the file parses; one byte over, it is refused.
  const std::vector<uint8_t> d64 = patternedD64(174848);
  std::vector<uint8_t> g64 = convertD64ToG64(d64.data(), d64.size());
  g64.resize(6882048, 0);
  G64Image image;
  EXPECT_TRUE(parseG64Image(&image, g64.data(), g64.size()));
  g64.push_back(0);
  EXPECT_FALSE(parseG64Image(&image, g64.data(), g64.size()));
  EXPECT_FALSE(image.valid);
}

TEST(G64Image, RefusedInput) {
  const std::vector<uint8_t> d64 = patternedD64(174848);
  const std::vector<uint8_t> good = convertD64ToG64(d64.data(), d64.size());
  std::vector<std::pair<const char*, std::vector<uint8_t>>> cases;
  cases.push_back({"empty", {}});
  cases.push_back({"short header", std::vector<uint8_t>(good.begin(), good.begin() + 11)});
  std::vector<uint8_t> v = good;
  v[3] = '+';
  cases.push_back({"signature", v});
  v = good;
  v[8] = 1;
  cases.push_back({"version", v});
  cases.push_back({"truncated table", std::vector<uint8_t>(good.begin(), good.begin() + 100)});
  cases.push_back({"truncated track", std::vector<uint8_t>(good.begin(), good.end() - 20000)});
  v = good;
  v[12] = 0xFF;
  v[13] = 0xFF;
  v[14] = 0xFF;
  v[15] = 0x7F;
  cases.push_back({"offset beyond the file", v});
  v = good;
  v[684 + 41 * 7930] = 0xFF;  // the last slot's length runs past the end
  v[685 + 41 * 7930] = 0xFF;
  cases.push_back({"length beyond the file", v});
  v = good;
  v[9] = 60;
  cases.push_back({"too few half-tracks", v});
  v = good;
  for (uint32_t h = 0; h < 84; h++) std::memset(&v[12 + 4 * h], 0, 4);
  cases.push_back({"no track data", v});
  v = good;
  v.resize(6882048 + 1, 0);  // one byte past what its header (84 half-tracks) can describe
  cases.push_back({"oversized", v});

  for (const auto& c : cases) {
    DriveRecord record;
    initDriveRecord(&record);
    driveInsertBlankD64(&record, "KEEP", "11");
    const std::vector<uint8_t> before = record.disk.image;
    EXPECT_FALSE(driveMountG64(&record, c.second.data(), c.second.size(), false)) << c.first;
    EXPECT_EQ(record.disk.image, before) << c.first;
    EXPECT_FALSE(record.g64.valid) << c.first;
  }
}

TEST(G64Image, D64MountDropsTheOldG64) {
  const std::vector<uint8_t> d64 = patternedD64(174848);
  const std::vector<uint8_t> g64 = convertD64ToG64(d64.data(), d64.size());
  DriveRecord record;
  initDriveRecord(&record);
  ASSERT_TRUE(driveMountG64(&record, g64.data(), g64.size(), false));
  EXPECT_TRUE(record.g64.valid);
  EXPECT_EQ(record.disk.image, d64);
  EXPECT_FALSE(driveG64DiffersFromD64(&record));
  record.disk.image[1000] ^= 1;
  EXPECT_TRUE(driveG64DiffersFromD64(&record));

  std::vector<uint8_t> other(174848, 0);
  ASSERT_TRUE(driveMountD64(&record, other.data(), other.size(), false));
  EXPECT_FALSE(record.g64.valid) << "the previous disk's G64 is gone";
  EXPECT_FALSE(driveG64DiffersFromD64(&record));
  // A failed G64 mount leaves the D64 and no G64.
  std::vector<uint8_t> broken(g64.begin(), g64.begin() + 500);
  EXPECT_FALSE(driveMountG64(&record, broken.data(), broken.size(), false));
  EXPECT_EQ(record.disk.image, other);
  EXPECT_FALSE(record.g64.valid);

  ASSERT_TRUE(driveMountG64(&record, g64.data(), g64.size(), false));
  driveInsertBlankD64(&record, "NEW", "22");
  EXPECT_FALSE(record.g64.valid);
  driveEjectDisk(&record, false);
  EXPECT_FALSE(record.disk.mounted);
}

TEST(G64Image, ShortSyncFloodMounts) {
  // 42 tracks of 60,000 bytes: a good header for sector 0, then nothing but short syncs followed by data
  // marks with bad checksums. A search per sector rescans all of this for each of the 768 sectors and
  // takes minutes (the test's time-out); the single pass reads each track once.
  std::vector<uint8_t> track;
  TrackBuilder t;
  t.header(0, 1);
  track = t.bytes;
  const uint8_t pattern[3] = {0xFF, 0xE0 | 0x0A, 0xAA};  // 11 ones, a 0, then $55-like bits
  while (track.size() + 3 < 60000) track.insert(track.end(), pattern, pattern + 3);
  track.resize(60000, 0x55);
  std::vector<uint8_t> file(12 + 84 * 8, 0);
  std::memcpy(file.data(), "GCR-1541", 8);
  file[9] = 84;
  const uint32_t offset = uint32_t(file.size());
  file.push_back(uint8_t(track.size()));
  file.push_back(uint8_t(track.size() >> 8));
  file.insert(file.end(), track.begin(), track.end());
  for (uint32_t h = 0; h < 84; h += 2) std::memcpy(&file[12 + 4 * h], &offset, 4);
  DriveRecord record;
  initDriveRecord(&record);
  ASSERT_TRUE(driveMountG64(&record, file.data(), file.size(), false));
  EXPECT_EQ(record.disk.blockCount, 768);
  for (uint8_t b : record.disk.image) ASSERT_EQ(b, 0xFF) << "no data block has a good checksum";
}

struct CollectionImage {
  const char* g64;
  const char* d64;  // null when the G64 has no twin
};

TEST(G64Image, DriveCollectionImages) {
  const CollectionImage images[] = {
      {"scanner/scan35.g64", "scanner/scan35.d64"}, {"scanner/scan40.g64", "scanner/scan40.d64"},
      {"scanner/scan42.g64", "scanner/scan42.d64"}, {"skew/skew.g64", "skew/skew.d64"},
      {"rpm/rpm.g64", "rpm/rpm.d64"},               {"hls-protection/hlstest.g64", nullptr},
  };
  for (const CollectionImage& c : images) {
    const std::string base = MORVEX_SHARED_DIR "/testprogs/drive/";
    const std::vector<uint8_t> g64 = readFile(base + c.g64);
    ASSERT_FALSE(g64.empty()) << c.g64;
    G64Image image;
    ASSERT_TRUE(parseG64Image(&image, g64.data(), g64.size())) << c.g64;
    const std::vector<uint8_t> decoded = g64ToD64(&image);
    ASSERT_TRUE(decoded.size() == 174848 || decoded.size() == 196608) << c.g64 << " " << decoded.size();
    DriveRecord record;
    initDriveRecord(&record);
    ASSERT_TRUE(driveMountG64(&record, g64.data(), g64.size(), false)) << c.g64;
    if (c.d64 == nullptr) continue;
    const std::vector<uint8_t> d64 = readFile(base + c.d64);
    ASSERT_GE(d64.size(), 174848u) << c.d64;
    // Every block the decoder could read (tracks up to 40) equals the D64's; count the readable ones.
    uint32_t readable = 0, equal = 0;
    for (uint32_t track = 1; track <= 40; track++) {
      const uint8_t* data;
      uint32_t length;
      if (!g64TrackData(&image, (track - 1) * 2, &data, &length) || data == nullptr || length == 0) continue;
      std::vector<uint8_t> sector;
      for (uint32_t s = 0; s < d64SectorsPerTrack(track); s++) {
        if (!gcrDecodeTrack(&image, &sector, data, length, s)) continue;
        const size_t at = size_t(kD64FirstBlockOfTrack[track] + s) * 256;
        if (at + 256 > d64.size()) continue;
        readable++;
        if (std::memcmp(sector.data(), &d64[at], 256) == 0) equal++;
        EXPECT_EQ(std::memcmp(&decoded[at], sector.data(), 256), 0) << c.g64 << " " << track << "/" << s;
      }
    }
    EXPECT_GT(readable, 600u) << c.g64;
    EXPECT_EQ(equal, readable) << c.g64;
  }
}

}  // namespace

// libFuzzer target for the small loaders: the DCA1 sound decoder and the settings file's parser.
//
// The first input byte picks the loader:
//   0: DCA1 as given: the decoder must not make more than the header's total nor more than the data can
//      hold (2 bits a sample), and a sound it encodes again must decode to the same PCM;
//   1: DCA1 behind a made-up header (total, bits and channels from the next bytes), so that the blocks
//      get decoded;
//   2: settings text: parsed, written back, parsed again: the same groups, keys and values.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "app/audio/dca_codec.h"
#include "foundation/config_store.h"

namespace {

void decodeChecked(const uint8_t* data, size_t size) {
  uint32_t rate = 0;
  uint8_t bits = 0, channels = 0;
  size_t consumed = 0;
  const std::vector<uint8_t> pcm = dcaDecode(data, size, &rate, &bits, &channels, &consumed);
  if (pcm.empty()) return;
  uint32_t total = 0;
  memcpy(&total, data + 4, 4);
  if (pcm.size() > total || consumed > size) __builtin_trap();
  if (pcm.size() > (size - 14) * 8 / 2 * 4 + 16) __builtin_trap();
  // Whole frames only re-encode: what the decoder gave, cut to whole frames, survives a round trip.
  const size_t frame = size_t(bits / 8) * channels;
  const size_t whole = pcm.size() - pcm.size() % frame;
  if (whole == 0) return;
  const std::vector<uint8_t> again = dcaEncode(pcm.data(), whole, rate, bits, channels, 64);
  uint32_t rate2 = 0;
  uint8_t bits2 = 0, channels2 = 0;
  const std::vector<uint8_t> back = dcaDecode(again.data(), again.size(), &rate2, &bits2, &channels2);
  if (back.size() != whole || memcmp(back.data(), pcm.data(), whole) != 0) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t mode = data[0] % 3;
  data++;
  size--;
  switch (mode) {
    case 0:
      decodeChecked(data, size);
      break;
    case 1: {
      if (size < 3) break;
      std::vector<uint8_t> blob = {'D', 'C', 'A', '1'};
      const uint32_t total = uint32_t(data[0]) * 97 + 1;
      for (int i = 0; i < 4; ++i) blob.push_back(uint8_t(total >> (8 * i)));
      blob.insert(blob.end(), {0x44, 0xAC, 0, 0});
      blob.push_back(uint8_t(8 * (1 + data[1] % 4)));
      blob.push_back(uint8_t(1 + data[2] % 2));
      blob.insert(blob.end(), data + 3, data + size);
      decodeChecked(blob.data(), blob.size());
      break;
    }
    case 2: {
      ConfigStore store;
      configParse(&store, data, size);
      const std::string text = configFormat(&store);
      ConfigStore again;
      configParse(&again, reinterpret_cast<const uint8_t*>(text.data()), text.size());
      if (configFormat(&again) != text) __builtin_trap();
      break;
    }
  }
  return 0;
}

// The cartridge in a state image (chunk 10): the 556-byte saved state, the size of the file bytes and the
// file bytes (with any flash banks programmed since the mount). Reading is a check, then an apply, so that
// a state loader can look at every chunk before it changes anything.
#include <cstring>

#include "media/cartridge/cartridge.h"

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the saved state is stored in host order");

namespace {

constexpr size_t kSizeField = 4;

bool isLine(uint8_t value) { return value <= 1; }

bool stateInRange(const CartridgeSavedState& s, bool easyFlash) {
  if (!isLine(s.irqLine) || !isLine(s.nmiLine) || !isLine(s.gameLine) || !isLine(s.exromLine)) return false;
  if (!isLine(s.freezePending) || s.freezeCountdown > 3) return false;
  if (easyFlash && s.bank > 63) return false;
  for (const FlashChipState& f : s.flash) {
    if (f.mode > kFlashErasing || f.unlockStep > 2) return false;
    if (f.eraseFirstBank > 63 || f.eraseLastBank > 63 || f.eraseFirstBank > f.eraseLastBank) return false;
  }
  return true;
}

}  // namespace

void cartridgeStateWrite(const CartridgeRecord* c, std::vector<uint8_t>* body) {
  body->clear();
  if (!c->inserted) return;
  CartridgeSavedState state = c->state;
  state.reserved = 0;
  if (c == &gCartridge) state.freezeCountdown = static_cast<uint8_t>(gCartridgeFreezeCountdown);
  for (FlashChipState& f : state.flash) {
    f.pad0 = 0;
    f.pad1[0] = f.pad1[1] = 0;
  }
  const uint32_t size = static_cast<uint32_t>(c->fileBytes.size());
  body->resize(kCartridgeStateSize + kSizeField + size);
  memcpy(body->data(), &state, kCartridgeStateSize);
  memcpy(body->data() + kCartridgeStateSize, &size, kSizeField);
  if (size) memcpy(body->data() + kCartridgeStateSize + kSizeField, c->fileBytes.data(), size);
}

bool cartridgeStateCheck(const CartridgeRecord* c, const uint8_t* body, size_t size, bool keepCartridge) {
  if (size < kCartridgeStateSize + kSizeField) return false;
  uint32_t fileSize;
  memcpy(&fileSize, body + kCartridgeStateSize, kSizeField);
  if (size - kCartridgeStateSize - kSizeField != fileSize || fileSize > kCrtLargestFile) return false;
  CartridgeSavedState state;
  memcpy(&state, body, kCartridgeStateSize);
  if (keepCartridge) return c->inserted && stateInRange(state, c->hardwareType == 32);
  // The stored image must mount: a CRT header with a supported type.
  const uint8_t* file = body + kCartridgeStateSize + kSizeField;
  if (!crtHeaderMountable(file, fileSize)) return false;
  return stateInRange(state, (file[22] << 8 | file[23]) == 32);
}

bool cartridgeStateApply(CartridgeRecord* c, const uint8_t* body, size_t size, bool keepCartridge) {
  if (!cartridgeStateCheck(c, body, size, keepCartridge)) return false;
  CartridgeSavedState state;
  memcpy(&state, body, kCartridgeStateSize);
  state.reserved = 0;
  if (keepCartridge) {
    // Only the control fields: the two pages stay.
    memcpy(state.pages, c->state.pages, sizeof state.pages);
  } else {
    const uint8_t* file = body + kCartridgeStateSize + kSizeField;
    c->fileBytes.assign(file, file + (size - kCartridgeStateSize - kSizeField));
    c->path.clear();
    if (!mountCrtImage(c)) return false;  // the check saw to it that it mounts
  }
  c->state = state;
  if (c == &gCartridge) gCartridgeFreezeCountdown = state.freezeCountdown;
  cartridgeSelectBank(c, state.bank, true);
  if (c->handler) c->handler(c);
  return true;
}

/*
 * Serializes the current settings through a fresh ConfigStore into text, so that two states of the
 * program can be compared as plain strings. That snapshot is taken before and after a change and
 * reset.
 */
#include <gtest/gtest.h>

#include <string>

#include "app/config/config_keys.h"
#include "app/config/settings.h"

namespace {

std::string writtenSettings() {
  ConfigStore store;
  configWriteKeys(&store, true);
  return configFormat(&store);
}

// The start values and settingsResetToDefaults must agree: change every setting through a file, reset,
// and compare with what the untouched settings wrote.
TEST(SettingsDefaults, ResetGivesTheStartValues) {
  const std::string pristine = writtenSettings();
  const int32_t pristineSidModel = gSidModel;
  const uint8_t pristineFullscreen = gFullscreen;

  std::string changed;
  size_t pos = 0;
  // Rebuilds the snapshot with every value replaced by 7, so "KEY=0\r\n" becomes "KEY=7\r\n". It
  // relies on every line ending in CRLF.
  while (pos < pristine.size()) {
    size_t eq = pristine.find('=', pos);
    size_t end = pristine.find("\r\n", pos);
    changed += pristine.substr(pos, eq - pos) + "=7\r\n";
    pos = end + 2;
  }
  changed += "TULVAN_1_CONFIG=x\r\nHVSC_C64MUSIC_PATH=/m\r\nPSID_FILTER_KEYWORDS=k\r\n";
  ConfigStore store;
  ASSERT_TRUE(configParse(&store, reinterpret_cast<const uint8_t*>(changed.data()), changed.size()));
  configReadKeys(&store);
  gFullscreenActive = 1;
  // Guards against a no-op: if the changed values matched the start values, the later equality
  // would prove nothing.
  ASSERT_NE(writtenSettings(), pristine);

  settingsResetToDefaults();
  EXPECT_EQ(writtenSettings(), pristine);
  EXPECT_EQ(gSidModel, pristineSidModel);
  EXPECT_EQ(gFullscreen, pristineFullscreen);
  EXPECT_TRUE(gSidBoardConfigText[0].empty());
}

}  // namespace

// Note names and note maths against the equal-tempered scale (A4 = 440 Hz).
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "frontend/visualizers/note_maths.h"

namespace {

// One row of the scale table; the note number also indexes kNoteNames directly, so it must lie in
// 0..127.
struct NamedNote {
  int32_t note;
  const char* name;
  double hz;  // equal temperament from A4 = 440 Hz, from tables of the scale
};

// Frequencies of the scale as printed in tables of concert pitch.
const NamedNote kScale[] = {
    {0, "C-1", 8.1758},     {12, "C0", 16.3516},   {21, "A0", 27.5000},   {33, "A1", 55.0000},
    {57, "A3", 220.0000},   {60, "C4", 261.6256},  {61, "C#4", 277.1826}, {69, "A4", 440.0000},
    {70, "A#4", 466.1638},  {71, "B4", 493.8833},  {72, "C5", 523.2511},  {81, "A5", 880.0000},
    {108, "C8", 4186.0090}, {127, "G9", 12543.8540},
};

// Each row is checked both ways: number to name and frequency (integer, double and float
// overloads, within a relative 1e-5), then frequency back to note and name.
TEST(NoteMaths, NamesOfTheScale) {
  for (const NamedNote& n : kScale) {
    SCOPED_TRACE(n.name);
    EXPECT_STREQ(kNoteNames[n.note], n.name);
    EXPECT_STREQ(noteNameOfNote(n.note), n.name);
    EXPECT_NEAR(noteToHz(n.note), n.hz, n.hz * 1e-5);
    EXPECT_NEAR(noteToHz(static_cast<double>(n.note)), n.hz, n.hz * 1e-5);
    EXPECT_NEAR(noteToHzF(static_cast<float>(n.note)), n.hz, n.hz * 1e-5);
    EXPECT_NEAR(hzToNote(n.hz), n.note, 1e-4);
    // The float path gets ten times the tolerance of the double one, for float's coarser
    // precision.
    EXPECT_NEAR(hzToNoteF(static_cast<float>(n.hz)), n.note, 1e-3);
    EXPECT_STREQ(noteNameOfHz(n.hz), n.name);
    EXPECT_STREQ(noteNameOfHzF(static_cast<float>(n.hz)), n.name);
  }
  // Index 128, one past G9, holds the empty name, the same name the out-of-range lookups below
  // expect.
  EXPECT_STREQ(kNoteNames[128], "");
}

TEST(NoteMaths, OutOfRangeHasTheEmptyName) {
  const double inf = std::numeric_limits<double>::infinity();
  const struct {
    double hz;
    const char* name;
  } cases[] = {
      {0.0, ""},          // a frequency register of 0
      {-440.0, ""},
      {std::nan(""), ""},
      {inf, ""},
      {8.0, "C-1"},       // note -0.38 rounds to 0
      {7.7, ""},          // note -0.52 rounds to -1
      {12900.0, "G9"},    // note 127.49
      {12920.0, ""},      // note 127.51 rounds to 128
      {1e300, ""},
  };
  // Each frequency goes through both the double and the float name lookups; a name comes back only
  // where the rounded note lies in 0..127.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.hz);
    EXPECT_STREQ(noteNameOfHz(c.hz), c.name);
    EXPECT_STREQ(noteNameOfHzF(static_cast<float>(c.hz)), c.name);
  }
  // hzToNote of zero gives NaN rather than a finite note.
  EXPECT_TRUE(std::isnan(hzToNote(0.0)));
  EXPECT_STREQ(noteNameOfNote(128), "");
  EXPECT_STREQ(noteNameOfNote(-1), "");
  EXPECT_STREQ(noteNameOfNote(60), "C4");
}

// The cases fit note = 12 × (octave + 1) + name, e.g. name 9, octave 4 gives 12 × 5 + 9 = 69;
// noteSemitone and noteOctave must invert it.
TEST(NoteMaths, NameOctaveSemitone) {
  const struct {
    int32_t name, octave, note;
  } cases[] = {{0, -1, 0}, {0, 4, 60}, {9, 4, 69}, {11, 8, 119}, {7, 9, 127}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.note);
    EXPECT_EQ(noteOfNameAndOctave(c.name, c.octave), c.note);
    EXPECT_EQ(noteSemitone(c.note), c.name);
    EXPECT_EQ(noteOctave(c.note), c.octave);
  }
}

}  // namespace

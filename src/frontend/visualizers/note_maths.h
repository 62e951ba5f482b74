// Note names and the maths between MIDI-style note numbers (69 = A4 = 440 Hz, 60 = middle C) and
// frequencies. Used by the frequency history and the debugger's information screen.
#pragma once

#include <cstdint>

// "C-1" for note 0 through "G9" for note 127, and "" at index 128 for anything out of range.
extern const char* const kNoteNames[129];

// Frequency of a note (integer or fractional): 440 x 2^((n - 69) / 12).
double noteToHz(int32_t note);
double noteToHz(double note);
float noteToHzF(float note);
// The note of a frequency, with its fraction: 12 x log2(f / 440) + 69. f <= 0 (or not a number) has no
// note: the result is then NaN, which every range check below refuses.
double hzToNote(double hz);
float hzToNoteF(float hz);
// The note of a name within its octave (0 = C .. 11 = B) and an octave (-1 .. 9): n + (o + 1) x 12.
int32_t noteOfNameAndOctave(int32_t nameIndex, int32_t octave);
// Semitone within the octave (0 = C) and the octave (-1 for notes 0..11) of a note 0..127.
int32_t noteSemitone(int32_t note);
int32_t noteOctave(int32_t note);
// The name of the note nearest to a frequency (rounded half away from zero), "" outside 0..127 and for
// f <= 0.
const char* noteNameOfHz(double hz);
const char* noteNameOfHzF(float hz);
// The name of a note number, "" outside 0..127.
const char* noteNameOfNote(int32_t note);

// GLSL sources of the CRT passes (src/frontend/shaders, embedded at build time).
#pragma once

#include <string>

extern const char* const kShaderCrt;    // CRT picture program, without its version line
extern const char* const kShaderBezel;  // bezel reflection
extern const char* const kShaderBlur;   // one direction of the 17-tap blur

// The CRT program's forms (each its own program):
//   kCrtPlain             a frame that is not line-doubled, sampled once per pixel;
//   kCrtFiltered          the line-doubled frame, bicubic filtered, times the shadow mask sampled in the pass;
//   kCrtMaskOnly          the shadow-mask factor alone, for a kept image of the target's size;
//   kCrtFilteredKeptMask  as kCrtFiltered, with the mask factor read from that kept image.
enum CrtProgramForm : int { kCrtPlain = 0, kCrtFiltered, kCrtMaskOnly, kCrtFilteredKeptMask, kCrtFormCount };

// The CRT program of a form for a context: the version prelude ("#version 130" with explicit-level
// lookups when the context's GLSL is at least 1.30, else "#version 120"), the form's switches, then
// kShaderCrt.
std::string crtProgramSource(bool glsl130, CrtProgramForm form);

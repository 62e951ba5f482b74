// GLSL sources of the CRT passes (src/frontend/shaders, embedded at build time).
#pragma once

#include <string>

extern const char* const kShaderCrt;    // CRT picture program, without its version line
extern const char* const kShaderBezel;  // bezel reflection
extern const char* const kShaderBlur;   // one direction of the 17-tap blur

// The CRT program for a context: the version prelude ("#version 130" with explicit-level lookups when the
// context's GLSL is at least 1.30, else "#version 120"), then kShaderCrt.
std::string crtProgramSource(bool glsl130);

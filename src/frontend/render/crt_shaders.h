// GLSL sources of the CRT passes (src/frontend/shaders, embedded at build time).
#pragma once

extern const char* const kShaderCrt120;  // CRT picture program, "#version 120"
extern const char* const kShaderCrt130;  // the same for GLSL 1.30 contexts
extern const char* const kShaderBezel;   // bezel reflection
extern const char* const kShaderBlur;    // one direction of the 17-tap blur

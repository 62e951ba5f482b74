/*
 * Builds the GLSL source of one CRT program form: a version prelude for the context, three #define
 * switches for the form, then the shared kShaderCrt body.
 */
#include "frontend/render/crt_shaders.h"

std::string crtProgramSource(bool glsl130, CrtProgramForm form) {
  // Only the 1.30 prelude samples an explicit level and fetches the kept mask at the fragment's
  // pixel; 1.20 ignores the level and reads the mask by normalized coordinates.
  std::string source = glsl130 ? "#version 130\n#define SAMPLE_AT_LEVEL(t, c, lod) textureLod(t, c, lod)\n"
                                 "#define KEPT_MASK_TEXEL texelFetch(texKeptMask, ivec2(gl_FragCoord.xy), 0)\n"
                               : "#version 120\n#define SAMPLE_AT_LEVEL(t, c, lod) texture2D(t, c)\n"
                                 "#define KEPT_MASK_TEXEL texture2D(texKeptMask, gl_FragCoord.xy / sizeKeptMask)\n";
  // kCrtMaskOnly also sets FILTERED, so only kCrtPlain compiles unfiltered.
  const bool filtered = form != kCrtPlain;
  source += std::string("#define FILTERED ") + (filtered ? "1" : "0") + "\n";
  source += std::string("#define MASK_ONLY ") + (form == kCrtMaskOnly ? "1" : "0") + "\n";
  source += std::string("#define KEPT_MASK ") + (form == kCrtFilteredKeptMask ? "1" : "0") + "\n";
  return source + kShaderCrt;
}

#include "frontend/render/crt_shaders.h"

std::string crtProgramSource(bool glsl130) {
  const char* prelude = glsl130 ? "#version 130\n#define SAMPLE_AT_LEVEL(t, c, lod) textureLod(t, c, lod)\n"
                                : "#version 120\n#define SAMPLE_AT_LEVEL(t, c, lod) texture2D(t, c)\n";
  return std::string(prelude) + kShaderCrt;
}

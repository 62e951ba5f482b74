#version 120
// One direction of a 17-tap Gaussian blur (standard deviation 2 texels).

uniform sampler2D tex;
uniform vec2 dir;
uniform vec2 size;

void main() {
  const float w0 = 0.1974167643837327;
  float w[8];
  w[0] = 0.17467018127877265;
  w[1] = 0.12098003019548202;
  w[2] = 0.06559213033177563;
  w[3] = 0.027835276522173394;
  w[4] = 0.009244812937837047;
  w[5] = 0.002402783593203998;
  w[6] = 0.0004886523773990668;
  w[7] = 0.00007775057148979088;
  vec2 p = gl_TexCoord[0].xy;
  vec2 stepSize = normalize(dir) / size;
  vec3 sum = texture2D(tex, p).rgb * w0;
  for (int i = 0; i < 8; ++i) {
    vec2 o = stepSize * float(i + 1);
    sum += (texture2D(tex, p + o).rgb + texture2D(tex, p - o).rgb) * w[i];
  }
  gl_FragColor = vec4(sum, 1.0);
}

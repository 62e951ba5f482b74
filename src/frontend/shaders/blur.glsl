#version 120
// One direction of a 17-tap Gaussian blur (standard deviation 2 texels) in 9 fetches: the centre, and on
// each side four bilinear fetches that each take two neighbouring taps i and i + 1 at once, placed
// between them at (i w_i + (i + 1) w_(i+1)) / (w_i + w_(i+1)) with the weight w_i + w_(i+1). The taps'
// weights: centre 0.1974167643837327; 1: 0.17467018127877265, 2: 0.12098003019548202,
// 3: 0.06559213033177563, 4: 0.027835276522173394, 5: 0.009244812937837047, 6: 0.002402783593203998,
// 7: 0.0004886523773990668, 8: 0.00007775057148979088. The texture is sampled linearly.

uniform sampler2D tex;
uniform vec2 dir;
uniform vec2 size;

void main() {
  const float w0 = 0.1974167643837327;
  vec4 weight = vec4(0.2956502114742547, 0.09342740685394903, 0.011647596531041046, 0.0005664029488888576);
  vec4 offset = vec4(1.4091998770852123, 3.2979348079914823, 5.206290077682596, 7.137270774529543);
  vec2 p = gl_TexCoord[0].xy;
  vec2 stepSize = normalize(dir) / size;
  vec3 sum = texture2D(tex, p).rgb * w0;
  for (int i = 0; i < 4; ++i) {
    vec2 o = stepSize * offset[i];
    sum += (texture2D(tex, p + o).rgb + texture2D(tex, p - o).rgb) * weight[i];
  }
  gl_FragColor = vec4(sum, 1.0);
}

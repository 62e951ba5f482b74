#version 120
// Bezel reflection: the blurred screen, shifted towards the picture's centre by less near the bezel's
// outer edge (lighting map red), weighted by the reflection strength (lighting map blue).

uniform sampler2D texFrame;
uniform sampler2D texScreen;
uniform vec4 color;

void main() {
  vec2 p = gl_TexCoord[0].xy;
  vec4 frame = texture2D(texFrame, p);
  vec2 d = p - vec2(0.5, 0.463);
  float len = length(d);
  vec2 u = len > 1e-6 ? d / len : vec2(0.0);  // no direction at the reflection centre itself
  vec4 screen = texture2D(texScreen, p - 0.05 * u * (1.0 - frame.r * frame.r));
  gl_FragColor = screen * frame.b * 0.5 * color;
}

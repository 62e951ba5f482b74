// CRT picture pass: barrel mapping, bicubic (B-spline) filtering at explicit mip levels, the shadow mask
// and the monochrome tint. Fragment program over a fixed-function quad: p is the quad coordinate 0..1.
//
// The program is built with a version prelude (crtProgramSource): "#version 130" defines
// SAMPLE_AT_LEVEL as textureLod; "#version 120" has no explicit-level lookups in fragment programs, so
// there it is texture2D, which takes the level the hardware derives from the same coordinates (what the
// explicit level computes).

uniform sampler2D texRGBA;
uniform sampler2D texCRT;
uniform vec2 sizeRGBA;
uniform vec2 sizeCRT;
uniform vec4 color;
uniform int monochrome;
uniform float distortionCorrection;
uniform float aspectRatio;
uniform float perspectiveCorrectionX;
uniform float perspectiveCorrectionY;
uniform float zoomX;
uniform float zoomY;
uniform float crop;
uniform int bicubicFiltering;
uniform int useShadowMask;
uniform float shadowMaskWeight;

// Maps the quad coordinate into a texture of size S. The source radius of a point at radius r from the
// centre is R = (k r^2 + 1 - k) r, so the point moves by r / R = 1 / (k r^2 + 1 - k): written that way
// the exact centre (r = 0) takes the limit 1 / (1 - k) instead of dividing 0 by 0.
vec2 crtMap(vec2 p, vec2 S) {
  S.y *= aspectRatio;
  float d = min(S.x, S.y) * 0.5;
  vec2 t = (p - 0.5) * vec2(zoomX, zoomY) * S;
  vec2 delta = t / d;
  float r = length(delta);
  float k = distortionCorrection;
  float scale = 1.0 / max(abs(k * r * r + 1.0 - k), 1e-6);
  t = delta * scale * d / S;
  t *= (1.0 + t.x * perspectiveCorrectionX) * (1.0 + t.y * perspectiveCorrectionY);
  return t + 0.5;
}

vec4 croppedSample(sampler2D tex, vec2 c, float lod) {
  if (c.x < crop || c.y < crop || c.x > 1.0 - crop || c.y > 1.0 - crop) return vec4(0.0);
  return SAMPLE_AT_LEVEL(tex, c, lod);
}

float mipLevel(vec2 c, vec2 size) {
  vec2 dx = dFdx(c * size);
  vec2 dy = dFdy(c * size);
  return max(0.0, 0.5 * log2(max(dot(dx, dx), dot(dy, dy))));
}

vec4 cubicWeights(float f) {
  vec4 n = vec4(1.0, 2.0, 3.0, 4.0) - f;
  vec4 s = n * n * n;
  float w0 = s.x;
  float w1 = s.y - 4.0 * s.x;
  float w2 = s.z - 4.0 * s.y + 6.0 * s.x;
  float w3 = 6.0 - w0 - w1 - w2;
  return vec4(w0, w1, w2, w3) * (1.0 / 6.0);
}

// B-spline bicubic from four bilinear samples.
vec4 bicubicSample(sampler2D tex, vec2 c, vec2 size, float lod) {
  vec2 texel = c * size - 0.5;
  vec2 f = fract(texel);
  texel -= f;
  vec4 wx = cubicWeights(f.x);
  vec4 wy = cubicWeights(f.y);
  vec4 base = texel.xxyy + vec2(-0.5, 1.5).xyxy;
  vec4 sums = vec4(wx.xz + wx.yw, wy.xz + wy.yw);
  vec4 pos = (base + vec4(wx.yw, wy.yw) / sums) / size.xxyy;
  vec4 s0 = croppedSample(tex, pos.xz, lod);
  vec4 s1 = croppedSample(tex, pos.yz, lod);
  vec4 s2 = croppedSample(tex, pos.xw, lod);
  vec4 s3 = croppedSample(tex, pos.yw, lod);
  float mx = sums.x / (sums.x + sums.y);
  float my = sums.z / (sums.z + sums.w);
  return mix(mix(s3, s2, mx), mix(s1, s0, mx), my);
}

void main() {
  vec2 p = gl_TexCoord[0].xy;
  vec2 tc = crtMap(p, sizeRGBA);
  vec2 tc2 = crtMap(p, sizeCRT);
  vec4 picture = bicubicFiltering != 0 ? bicubicSample(texRGBA, tc, sizeRGBA, mipLevel(tc, sizeRGBA))
                                       : croppedSample(texRGBA, tc, 0.0);
  if (monochrome != 0) {
    float l = dot(picture.rgb, vec3(0.2126, 0.7152, 0.0722));
    picture.rgb = vec3(l);
  }
  vec4 result = picture;
  if (useShadowMask != 0) {
    vec4 mask = bicubicFiltering != 0 ? bicubicSample(texCRT, tc, sizeCRT, mipLevel(tc, sizeCRT))
                                      : croppedSample(texCRT, tc2, mipLevel(tc2, sizeCRT));
    result = picture * mask * shadowMaskWeight;
  }
  gl_FragColor = result * color;
}

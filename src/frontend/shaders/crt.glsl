// CRT picture pass: barrel mapping, bicubic (B-spline) filtering at explicit mip levels, the shadow mask
// and the monochrome tint. Fragment program over a fixed-function quad: p is the quad coordinate 0..1.
//
// The program is built with a prelude (crtProgramSource): the version line and SAMPLE_AT_LEVEL ("#version
// 130": textureLod; "#version 120" has no explicit-level lookups in fragment programs, so there it is
// texture2D, which takes the level the hardware derives from the same coordinates, what the explicit
// level computes), KEPT_MASK_TEXEL, and the program's form as three switches that are each 0 or 1:
//   FILTERED   the line-doubled frame, bicubic filtered and times the shadow mask (0: the plain picture);
//   MASK_ONLY  only the shadow-mask factor of each pixel (drawn into a kept image of the target's size);
//   KEPT_MASK  the shadow-mask factor read from that image at the fragment's own pixel.
// The forms are separate programs rather than branches on uniforms: a software renderer runs both sides
// of such a branch for every pixel. The mask factor depends on the view and the pass's place only, not on
// the picture, so a kept image of it spares the mask's four trilinear fetches of every frame.

uniform sampler2D texRGBA;
uniform sampler2D texCRT;
uniform sampler2D texKeptMask;
uniform vec2 sizeRGBA;
uniform vec2 sizeCRT;
uniform vec2 sizeKeptMask;
uniform vec4 color;
uniform int monochrome;
uniform float distortionCorrection;
uniform float aspectRatio;
uniform float perspectiveCorrectionX;
uniform float perspectiveCorrectionY;
uniform float zoomX;
uniform float zoomY;
uniform float crop;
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
#if MASK_ONLY
  gl_FragColor = bicubicSample(texCRT, tc, sizeCRT, mipLevel(tc, sizeCRT));
#else
#if FILTERED
  vec4 picture = bicubicSample(texRGBA, tc, sizeRGBA, mipLevel(tc, sizeRGBA));
#else
  vec4 picture = croppedSample(texRGBA, tc, 0.0);
#endif
  if (monochrome != 0) {
    float l = dot(picture.rgb, vec3(0.2126, 0.7152, 0.0722));
    picture.rgb = vec3(l);
  }
  vec4 result = picture;
#if FILTERED
#if KEPT_MASK
  vec4 mask = KEPT_MASK_TEXEL;
#else
  vec4 mask = bicubicSample(texCRT, tc, sizeCRT, mipLevel(tc, sizeCRT));
#endif
  result = picture * mask * shadowMaskWeight;
#endif
  gl_FragColor = result * color;
#endif
}

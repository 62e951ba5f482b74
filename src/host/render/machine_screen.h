// The machine-screen step: draws the emulated picture into the window (or a capture target) through the
// CRT program, and with the CRT monitor shown the monitor frame with a blurred reflection of the screen
// on its bezel. Render thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "frontend/render/crt_shaders.h"
#include "frontend/render/crt_view.h"
#include "frontend/render/gl_layer.h"

constexpr int kMonitorTargetWidth = 695;
constexpr int kMonitorTargetHeight = 599;

// Mask slots, in start-up build order.
enum ShadowMaskSlot : int { kMaskBricks288 = 0, kMaskTriads288 = 1, kMaskBricks240 = 2, kMaskTriads240 = 3 };

// What an image kept from frame to frame was drawn from: redrawn only when this changes.
struct MachineScreenKey {
  uint64_t frameGeneration = ~0ull;
  float view[10] = {};  // the view state the image depends on
  float colour = 0.0f;  // b
  int32_t width = 0, height = 0;
  uint32_t flags = 0;   // monochrome, line-doubled, NTSC, monitor shown
  bool operator==(const MachineScreenKey&) const = default;
};

// The shadow-mask factor of a CRT pass, kept in an image of its target's size: it depends on the view, the
// pass's quad and the frame's size, not on the picture, so it is drawn again only when one of those
// changed (a software renderer spends half of a line-doubled CRT pass on the mask's trilinear fetches).
struct CrtMaskKey {
  float values[12] = {};  // distortion, perspective x and y, zoom x and y, crop; the quad; the frame's size
  int32_t width = 0, height = 0;  // the target's size
  uint32_t flags = 0;             // monochrome (the brick mask), NTSC (the 240-line mask), flipped quad
  bool operator==(const CrtMaskKey&) const = default;
};
struct CrtKeptMask {
  TextureRecord image;  // floating point where the context has it, else 8 bits a channel
  FramebufferRecord framebuffer;
  CrtMaskKey key;
};

struct BezelRun {
  float left, top, right, bottom;
};
// The runs of tiles of a tiles x tiles grid over an RGB(A) lighting map (`channels` bytes a pixel, rows
// top-down) in which, or within one pixel of which, some pixel's blue (the reflection strength) is not 0;
// neighbouring tiles of a row join into one run. Pure.
std::vector<BezelRun> bezelReflectionRuns(const uint8_t* pixels, uint32_t width, uint32_t height, uint32_t channels,
                                          uint32_t tiles);

// A rectangle of texels: columns left..right, rows top..bottom counted from the top (none when empty).
struct TexelRect {
  int32_t left = 0, top = 0, right = -1, bottom = -1;
  bool empty() const { return left > right || top > bottom; }
};
// The part of a monitor target that its reader can read: texels within `bounds` and outside `hole` (an
// empty hole leaves nothing out within the bounds). The default is the whole target.
struct MonitorTargetRegion {
  TexelRect bounds{0, 0, INT32_MAX, INT32_MAX};
  TexelRect hole;
};
// The monitor's screen (target 0) and its four blurs (targets 1 to 4) are read by nothing but the bezel's
// reflection, which looks from the runs it is drawn over towards the reflection's centre and no further
// than 0.05 of the texture. For targets of width x height texels, the regions the passes that lead to the
// reflection read: the rest of each target need not be drawn. Pass k draws target k + 1 from target k
// upside down, blurring along x for k even, along y for k odd. Conservative; pure.
void monitorTargetRegions(const std::vector<BezelRun>& runs, int32_t width, int32_t height,
                          MonitorTargetRegion regions[5]);

struct MachineScreenResources {
  GlContext* context = nullptr;
  TextureRecord* frameTexture = nullptr; // the uploaded frame (416 wide), or none yet
  ShaderProgram crtPrograms[kCrtFormCount];
  ShaderProgram bezelProgram;
  ShaderProgram blurProgram;
  TextureRecord masks[4];
  TextureRecord monitorBody, monitorGlow, bezelMap;
  // Where the bezel reflects at all: runs of tiles of the lighting map (left, top, right, bottom, 0..1 of
  // the map) outside which its reflection strength is 0, so that the reflection pass draws only there.
  std::vector<BezelRun> bezelRuns;
  TextureRecord monitorTargets[5];
  FramebufferRecord monitorFramebuffers[5];
  // The part of each monitor target that is drawn, for only it reaches the bezel's reflection
  // (monitorTargetRegions).
  MonitorTargetRegion monitorRegions[5];
  TextureRecord screenTexture;           // window-size capture target
  FramebufferRecord screenFramebuffer;
  FramebufferRecord* renderTarget = nullptr; // set while a rendering draws into its own target
  // The uploaded frame's generation: the caller counts it up whenever the pixels it uploads change, so
  // that images drawn from an unchanged frame (a paused machine, the READY prompt between two blinks)
  // are kept instead of drawn again.
  uint64_t frameGeneration = 0;
  // What the caller knows of the last change: the frame of generation changeGeneration differs from the
  // one before it only in the rows changeFirstRow..changeLastRow (texture rows from the top). A new frame
  // so described has only the rows of the kept images redrawn that can show those rows; any other new
  // frame has them drawn whole.
  uint64_t changeGeneration = 0;
  int32_t changeFirstRow = 0, changeLastRow = -1;
  // The rows of the kept screen (from its top) that the last new frame redrew (for tests and benchmarks).
  int32_t redrawnTop = 0, redrawnBottom = -1;
  // Kept images: the monitor's screen with its blur (T4), the monitor's glow and body for the window
  // (premultiplied: rgb = glow x (1 - body alpha), alpha = body alpha), and the whole machine screen
  // for the window.
  MachineScreenKey blurKey, monitorLayerKey, compositeKey;
  TextureRecord monitorLayer, composite;
  FramebufferRecord monitorLayerFramebuffer, compositeFramebuffer;
  // The kept shadow-mask factors of the window's (or a rendering's) pass and of the monitor's screen.
  CrtKeptMask windowMask, monitorMask;
  // How the kept machine screen reaches the window: 0 not tried yet, 1 a framebuffer copy, 2 drawn.
  uint8_t compositeCopy = 0;
};

// Builds the programs: the CRT program's forms (the 1.30 source when the context's GLSL version is at least
// 1.3), the bezel and the blur. A program that fails leaves its status text; the others are still built.
// False when any failed; the status texts of the failed ones are joined into failures.
bool machineScreenBuildPrograms(MachineScreenResources* res, std::string* failures);
// Generates and uploads the four shadow masks (legacy: GLU mipmaps, else glGenerateMipmap).
bool machineScreenBuildMasks(MachineScreenResources* res, bool legacyMipmaps);
// Decodes the monitor body, glow and bezel lighting map and builds the five monitor render targets.
bool machineScreenBuildMonitor(MachineScreenResources* res);
void machineScreenRelease(MachineScreenResources* res);

// Rows of a target, counted from its top: top..bottom (none when top > bottom).
struct RowBand {
  int32_t top = 0, bottom = -1;
  bool empty() const { return top > bottom; }
};
// The rows (first and last, from the top) in which two frames of `rows` rows of `rowBytes` bytes differ;
// none when they are equal. Pure.
RowBand frameChangedRows(const uint8_t* before, const uint8_t* after, uint32_t rows, size_t rowBytes);
// The rows of a CRT pass through the quad (left, top, width, height in the target's pixels; flipped: the
// frame's top at the quad's bottom) that may show frame rows first..last: rows whose lookups (bicubic or
// bilinear, with the view's barrel mapping) can reach them. Pure.
RowBand crtPassRows(const CrtViewState* view, bool lineDoubled, float frameWidth, float frameHeight, float quadLeft,
                    float quadTop, float quadWidth, float quadHeight, bool flipped, int32_t targetHeight,
                    int32_t first, int32_t last);

// One frame of the machine screen.
void machineScreenDraw(MachineScreenResources* res, CrtViewState* view, const MachineScreenInputs* in);
// A line-doubled picture (416 x 2 lines) through the CRT program, filling the bound framebuffer's
// width x height with a flat view (no distortion, zoom or crop); the screenshots' CRT pictures. False
// without the program.
bool machineScreenDrawCrtPicture(MachineScreenResources* res, const TextureRecord* picture, bool ntsc, bool monochrome,
                                 int32_t width, int32_t height);

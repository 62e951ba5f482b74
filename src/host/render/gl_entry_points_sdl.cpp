/*
 * Resolves the GL functions beyond 1.1 into the global table gGl. glLoadEntryPoints walks a fixed
 * table in which each slot lists up to three providers in order of preference. lookUp takes the
 * first provider whose GL version or extension the context reports and whose name SDL resolves.
 * glHasExtension supplies the whole-word extension test lookUp relies on. A missing required entry
 * clears the table and fails the load, so gGl ends either fully loaded or empty, while optional
 * entries may stay null.
 */
#include "host/render/gl_entry_points.h"

#include <SDL2/SDL.h>

#include <cstring>

GlEntryPoints gGl;

// strstr also finds the name inside a longer one. A hit therefore counts only with the string
// start or a blank before it, and a blank or the terminator after it. Otherwise the search resumes
// n characters further on. A null list, a null name or an empty name gives false.
bool glHasExtension(const char* extensions, const char* name) {
  if (!extensions || !name || !*name) return false;
  const size_t n = std::strlen(name);
  for (const char* p = extensions; (p = std::strstr(p, name)) != nullptr; p += n) {
    const bool startOk = p == extensions || p[-1] == ' ';
    const bool endOk = p[n] == ' ' || p[n] == '\0';
    if (startOk && endOk) return true;
  }
  return false;
}

namespace {

// One way to obtain an entry point: its name, and the GL version or extension that provides it.
struct Provider {
  // The name handed to SDL_GL_GetProcAddress.
  const char* name;
  double minVersion;      // 0: not by version
  const char* extension;  // null: not by extension
};

// slot points at the gGl member to fill. Providers are tried in array order, and the first one
// with a null name ends the list; aggregate initialisation zero-fills providers left unwritten.
struct EntryPoint {
  void** slot;
  bool required;
  // Three providers is the most any row of the table needs. Most rows give one or two.
  Provider providers[3];
};

void* lookUp(const EntryPoint& e, double version, const char* extensions) {
  for (const Provider& p : e.providers) {
    if (!p.name) break;
    // The small tolerance lets a version equal to minVersion pass despite rounding in the parsed
    // number. A minVersion of 0 never qualifies by version.
    const bool byVersion = p.minVersion > 0.0 && version + 1e-9 >= p.minVersion;
    const bool byExtension = p.extension && glHasExtension(extensions, p.extension);
    // Whether a provider applies is decided by version or extension first. The pointer lookup only
    // confirms it.
    if (!byVersion && !byExtension) continue;
    // A null pointer moves on to the next provider, so a core name that does not resolve still
    // falls back to its ARB or EXT name.
    if (void* f = SDL_GL_GetProcAddress(p.name)) return f;
  }
  return nullptr;
}

// Turns each typed gGl member into a generic void* slot, so one table can fill members of every
// function-pointer type.
#define SLOT(member) reinterpret_cast<void**>(&gGl.member)

}  // namespace

bool glLoadEntryPoints(double version, const char* extensions) {
  const char* kVbo = "GL_ARB_vertex_buffer_object";
  const char* kMulti = "GL_ARB_multitexture";
  const char* kShader = "GL_ARB_shader_objects";
  const char* kFbo = "GL_ARB_framebuffer_object";
  const char* kFboExt = "GL_EXT_framebuffer_object";
  // Provider order sets the preference. Buffer and ActiveTexture rows try the ARB name first.
  // ClientActiveTexture, framebuffer and DrawBuffers rows try the core name first, and shader rows
  // have only ARB names. For example, a 2.1 context that lists only GL_EXT_framebuffer_object gets
  // the EXT framebuffer functions, because 2.1 is below 3.0 and kFbo is absent.
  const EntryPoint table[] = {
      {SLOT(BindBufferARB), true, {{"glBindBufferARB", 0, kVbo}, {"glBindBuffer", 1.5, nullptr}}},
      {SLOT(GenBuffersARB), true, {{"glGenBuffersARB", 0, kVbo}, {"glGenBuffers", 1.5, nullptr}}},
      {SLOT(DeleteBuffersARB), true, {{"glDeleteBuffersARB", 0, kVbo}, {"glDeleteBuffers", 1.5, nullptr}}},
      {SLOT(BufferDataARB), true, {{"glBufferDataARB", 0, kVbo}, {"glBufferData", 1.5, nullptr}}},
      {SLOT(GetBufferSubDataARB), true, {{"glGetBufferSubDataARB", 0, kVbo}, {"glGetBufferSubData", 1.5, nullptr}}},
      {SLOT(ActiveTextureARB), true, {{"glActiveTextureARB", 0, kMulti}, {"glActiveTexture", 1.3, nullptr}}},
      {SLOT(ClientActiveTexture), true, {{"glClientActiveTexture", 1.3, nullptr}, {"glClientActiveTextureARB", 0, kMulti}}},
      {SLOT(CreateProgramObjectARB), true, {{"glCreateProgramObjectARB", 0, kShader}}},
      {SLOT(CreateShaderObjectARB), true, {{"glCreateShaderObjectARB", 0, kShader}}},
      {SLOT(DeleteObjectARB), true, {{"glDeleteObjectARB", 0, kShader}}},
      {SLOT(ShaderSourceARB), true, {{"glShaderSourceARB", 0, kShader}}},
      {SLOT(CompileShaderARB), true, {{"glCompileShaderARB", 0, kShader}}},
      {SLOT(GetObjectParameterivARB), true, {{"glGetObjectParameterivARB", 0, kShader}}},
      {SLOT(GetInfoLogARB), true, {{"glGetInfoLogARB", 0, kShader}}},
      {SLOT(AttachObjectARB), true, {{"glAttachObjectARB", 0, kShader}}},
      {SLOT(DetachObjectARB), true, {{"glDetachObjectARB", 0, kShader}}},
      {SLOT(LinkProgramARB), true, {{"glLinkProgramARB", 0, kShader}}},
      {SLOT(UseProgramObjectARB), true, {{"glUseProgramObjectARB", 0, kShader}}},
      {SLOT(GetUniformLocationARB), true, {{"glGetUniformLocationARB", 0, kShader}}},
      {SLOT(Uniform1iARB), true, {{"glUniform1iARB", 0, kShader}}},
      {SLOT(Uniform1fARB), true, {{"glUniform1fARB", 0, kShader}}},
      {SLOT(Uniform2fARB), true, {{"glUniform2fARB", 0, kShader}}},
      {SLOT(Uniform3fARB), true, {{"glUniform3fARB", 0, kShader}}},
      {SLOT(Uniform4fARB), true, {{"glUniform4fARB", 0, kShader}}},
      {SLOT(UniformMatrix4fvARB), true, {{"glUniformMatrix4fvARB", 0, kShader}}},
      {SLOT(IsRenderbuffer), true, {{"glIsRenderbuffer", 3.0, kFbo}, {"glIsRenderbufferEXT", 0, kFboExt}}},
      {SLOT(BindRenderbuffer), true, {{"glBindRenderbuffer", 3.0, kFbo}, {"glBindRenderbufferEXT", 0, kFboExt}}},
      {SLOT(DeleteRenderbuffers), true, {{"glDeleteRenderbuffers", 3.0, kFbo}, {"glDeleteRenderbuffersEXT", 0, kFboExt}}},
      {SLOT(GenRenderbuffers), true, {{"glGenRenderbuffers", 3.0, kFbo}, {"glGenRenderbuffersEXT", 0, kFboExt}}},
      {SLOT(RenderbufferStorage), true, {{"glRenderbufferStorage", 3.0, kFbo}, {"glRenderbufferStorageEXT", 0, kFboExt}}},
      {SLOT(GetRenderbufferParameteriv), true,
       {{"glGetRenderbufferParameteriv", 3.0, kFbo}, {"glGetRenderbufferParameterivEXT", 0, kFboExt}}},
      {SLOT(IsFramebuffer), true, {{"glIsFramebuffer", 3.0, kFbo}, {"glIsFramebufferEXT", 0, kFboExt}}},
      {SLOT(BindFramebuffer), true, {{"glBindFramebuffer", 3.0, kFbo}, {"glBindFramebufferEXT", 0, kFboExt}}},
      {SLOT(DeleteFramebuffers), true, {{"glDeleteFramebuffers", 3.0, kFbo}, {"glDeleteFramebuffersEXT", 0, kFboExt}}},
      {SLOT(GenFramebuffers), true, {{"glGenFramebuffers", 3.0, kFbo}, {"glGenFramebuffersEXT", 0, kFboExt}}},
      {SLOT(CheckFramebufferStatus), true,
       {{"glCheckFramebufferStatus", 3.0, kFbo}, {"glCheckFramebufferStatusEXT", 0, kFboExt}}},
      {SLOT(FramebufferTexture2D), true, {{"glFramebufferTexture2D", 3.0, kFbo}, {"glFramebufferTexture2DEXT", 0, kFboExt}}},
      {SLOT(FramebufferRenderbuffer), true,
       {{"glFramebufferRenderbuffer", 3.0, kFbo}, {"glFramebufferRenderbufferEXT", 0, kFboExt}}},
      {SLOT(GetFramebufferAttachmentParameteriv), true,
       {{"glGetFramebufferAttachmentParameteriv", 3.0, kFbo}, {"glGetFramebufferAttachmentParameterivEXT", 0, kFboExt}}},
      {SLOT(DrawBuffers), true, {{"glDrawBuffers", 2.0, nullptr}, {"glDrawBuffersARB", 0, "GL_ARB_draw_buffers"}}},
      {SLOT(GenerateMipmap), false, {{"glGenerateMipmap", 3.0, kFbo}}},
      {SLOT(GenerateMipmapEXT), false, {{"glGenerateMipmapEXT", 0, kFboExt}}},
      {SLOT(BlitFramebuffer), false,
       {{"glBlitFramebuffer", 3.0, kFbo}, {"glBlitFramebufferEXT", 0, "GL_EXT_framebuffer_blit"}}},
  };
  gGl = GlEntryPoints{};
  for (const EntryPoint& e : table) {
    *e.slot = lookUp(e, version, extensions);
    // Optional rows (GenerateMipmap, GenerateMipmapEXT, BlitFramebuffer) may stay null and the
    // loop continues. Callers test them before use, as textureUpload does.
    if (!*e.slot && e.required) {
      // Wipes the slots already filled in this pass, so a failed load leaves no partial table.
      gGl = GlEntryPoints{};
      return false;
    }
  }
  return true;
}

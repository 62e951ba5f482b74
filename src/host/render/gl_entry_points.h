// The GL entry points beyond OpenGL 1.1, loaded by name when the context is created (host files only).
//
// Each is looked up under its ARB/EXT or core name according to the context's GL_VERSION and extension
// string, never by the lookup's result alone: on GLX SDL_GL_GetProcAddress returns a pointer for any name.
#pragma once

#include <GL/gl.h>
#include <GL/glext.h>

struct GlEntryPoints {
  // Buffer objects.
  PFNGLBINDBUFFERARBPROC BindBufferARB;
  PFNGLGENBUFFERSARBPROC GenBuffersARB;
  PFNGLDELETEBUFFERSARBPROC DeleteBuffersARB;
  PFNGLBUFFERDATAARBPROC BufferDataARB;
  PFNGLGETBUFFERSUBDATAARBPROC GetBufferSubDataARB;
  // Multitexturing.
  PFNGLACTIVETEXTUREARBPROC ActiveTextureARB;
  PFNGLCLIENTACTIVETEXTUREARBPROC ClientActiveTexture;
  // Shader objects.
  PFNGLCREATEPROGRAMOBJECTARBPROC CreateProgramObjectARB;
  PFNGLCREATESHADEROBJECTARBPROC CreateShaderObjectARB;
  PFNGLDELETEOBJECTARBPROC DeleteObjectARB;
  PFNGLSHADERSOURCEARBPROC ShaderSourceARB;
  PFNGLCOMPILESHADERARBPROC CompileShaderARB;
  PFNGLGETOBJECTPARAMETERIVARBPROC GetObjectParameterivARB;
  PFNGLGETINFOLOGARBPROC GetInfoLogARB;
  PFNGLATTACHOBJECTARBPROC AttachObjectARB;
  PFNGLDETACHOBJECTARBPROC DetachObjectARB;
  PFNGLLINKPROGRAMARBPROC LinkProgramARB;
  PFNGLUSEPROGRAMOBJECTARBPROC UseProgramObjectARB;
  PFNGLGETUNIFORMLOCATIONARBPROC GetUniformLocationARB;
  PFNGLUNIFORM1IARBPROC Uniform1iARB;
  PFNGLUNIFORM1FARBPROC Uniform1fARB;
  PFNGLUNIFORM2FARBPROC Uniform2fARB;
  PFNGLUNIFORM3FARBPROC Uniform3fARB;
  PFNGLUNIFORM4FARBPROC Uniform4fARB;
  PFNGLUNIFORMMATRIX4FVARBPROC UniformMatrix4fvARB;
  // Framebuffer and renderbuffer objects.
  PFNGLISRENDERBUFFERPROC IsRenderbuffer;
  PFNGLBINDRENDERBUFFERPROC BindRenderbuffer;
  PFNGLDELETERENDERBUFFERSPROC DeleteRenderbuffers;
  PFNGLGENRENDERBUFFERSPROC GenRenderbuffers;
  PFNGLRENDERBUFFERSTORAGEPROC RenderbufferStorage;
  PFNGLGETRENDERBUFFERPARAMETERIVPROC GetRenderbufferParameteriv;
  PFNGLISFRAMEBUFFERPROC IsFramebuffer;
  PFNGLBINDFRAMEBUFFERPROC BindFramebuffer;
  PFNGLDELETEFRAMEBUFFERSPROC DeleteFramebuffers;
  PFNGLGENFRAMEBUFFERSPROC GenFramebuffers;
  PFNGLCHECKFRAMEBUFFERSTATUSPROC CheckFramebufferStatus;
  PFNGLFRAMEBUFFERTEXTURE2DPROC FramebufferTexture2D;
  PFNGLFRAMEBUFFERRENDERBUFFERPROC FramebufferRenderbuffer;
  PFNGLGETFRAMEBUFFERATTACHMENTPARAMETERIVPROC GetFramebufferAttachmentParameteriv;
  PFNGLDRAWBUFFERSPROC DrawBuffers;
  // Optional.
  PFNGLGENERATEMIPMAPPROC GenerateMipmap;
  PFNGLGENERATEMIPMAPEXTPROC GenerateMipmapEXT;
  PFNGLBLITFRAMEBUFFERPROC BlitFramebuffer;
};

extern GlEntryPoints gGl;

// Looks the entry points up for the current context (version number and extension names as the
// context reports them). False when a required one is unavailable; the table is then cleared.
bool glLoadEntryPoints(double glVersion, const char* extensions);
// Whole-word search in a blank-separated extension list.
bool glHasExtension(const char* extensions, const char* name);

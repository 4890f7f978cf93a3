/*
 * Finds the GL functions the star map's renderer calls and picks the GLSL version line for its
 * shaders. load_glow_gl fills the table through glow_lookup and carries on after a miss, so the
 * remaining slots are still set. glow_shading_level works from its arguments alone and makes no GL
 * call, so it can run without a context.
 */
#include "memory/brain_glow/glow_gl.hpp"

#include <SDL.h>

#include <cstdio>

namespace mossvane {

namespace {

// The fallback is tried when the main name gives null, but the error quotes the main name. An
// error already in missing is kept, which is how the first miss wins.
template <typename F>
bool glow_lookup(F& slot, const char* name, const char* fallback, std::optional<std::string>& missing) {
  void* p = SDL_GL_GetProcAddress(name);
  if (p == nullptr && fallback != nullptr) p = SDL_GL_GetProcAddress(fallback);
  slot = reinterpret_cast<F>(p);
  if (p == nullptr && !missing) missing = std::string("3D renderer: GL entry point ") + name + " is missing";
  return p != nullptr;
}

// The first "major.minor" in the text as major × 100 + minor, or -1.
int glow_version_number(const std::string& text) {
  // Parsing is tried once, at the first digit: "OpenGL ES GLSL ES 3.00" gives 300, while a first
  // number with no ".minor" behind it gives -1. The minor part is read as an integer, so "4.5"
  // would give 405, not 450.
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') continue;
    int major = 0;
    int minor = 0;
    if (std::sscanf(text.c_str() + i, "%d.%d", &major, &minor) == 2) return major * 100 + minor;
    return -1;
  }
  return -1;
}

}  // namespace

std::optional<std::string> load_glow_gl(GlowGl& gl) {
  std::optional<std::string> missing;
#define GLOW_LOAD(field, name) glow_lookup(gl.field, name, nullptr, missing)
  GLOW_LOAD(CreateProgram, "glCreateProgram");
  GLOW_LOAD(DeleteProgram, "glDeleteProgram");
  GLOW_LOAD(CreateShader, "glCreateShader");
  GLOW_LOAD(DeleteShader, "glDeleteShader");
  GLOW_LOAD(ShaderSource, "glShaderSource");
  GLOW_LOAD(CompileShader, "glCompileShader");
  GLOW_LOAD(GetShaderiv, "glGetShaderiv");
  GLOW_LOAD(GetShaderInfoLog, "glGetShaderInfoLog");
  GLOW_LOAD(AttachShader, "glAttachShader");
  GLOW_LOAD(DetachShader, "glDetachShader");
  GLOW_LOAD(BindAttribLocation, "glBindAttribLocation");
  GLOW_LOAD(LinkProgram, "glLinkProgram");
  GLOW_LOAD(GetProgramiv, "glGetProgramiv");
  GLOW_LOAD(GetProgramInfoLog, "glGetProgramInfoLog");
  GLOW_LOAD(UseProgram, "glUseProgram");
  GLOW_LOAD(GetUniformLocation, "glGetUniformLocation");
  GLOW_LOAD(UniformMatrix4fv, "glUniformMatrix4fv");
  GLOW_LOAD(Uniform3fv, "glUniform3fv");
  GLOW_LOAD(GenVertexArrays, "glGenVertexArrays");
  GLOW_LOAD(DeleteVertexArrays, "glDeleteVertexArrays");
  GLOW_LOAD(BindVertexArray, "glBindVertexArray");
  GLOW_LOAD(GenBuffers, "glGenBuffers");
  GLOW_LOAD(DeleteBuffers, "glDeleteBuffers");
  GLOW_LOAD(BindBuffer, "glBindBuffer");
  GLOW_LOAD(BufferData, "glBufferData");
  GLOW_LOAD(BufferSubData, "glBufferSubData");
  GLOW_LOAD(EnableVertexAttribArray, "glEnableVertexAttribArray");
  GLOW_LOAD(VertexAttribPointer, "glVertexAttribPointer");
  // These two also accept the ARB names, for contexts that offer instancing as an extension.
  glow_lookup(gl.VertexAttribDivisor, "glVertexAttribDivisor", "glVertexAttribDivisorARB", missing);
  glow_lookup(gl.DrawArraysInstanced, "glDrawArraysInstanced", "glDrawArraysInstancedARB", missing);
  GLOW_LOAD(GenFramebuffers, "glGenFramebuffers");
  GLOW_LOAD(DeleteFramebuffers, "glDeleteFramebuffers");
  GLOW_LOAD(BindFramebuffer, "glBindFramebuffer");
  GLOW_LOAD(FramebufferTexture2D, "glFramebufferTexture2D");
  GLOW_LOAD(FramebufferRenderbuffer, "glFramebufferRenderbuffer");
  GLOW_LOAD(CheckFramebufferStatus, "glCheckFramebufferStatus");
  GLOW_LOAD(GenRenderbuffers, "glGenRenderbuffers");
  GLOW_LOAD(DeleteRenderbuffers, "glDeleteRenderbuffers");
  GLOW_LOAD(BindRenderbuffer, "glBindRenderbuffer");
  GLOW_LOAD(RenderbufferStorage, "glRenderbufferStorage");
  GLOW_LOAD(BlitFramebuffer, "glBlitFramebuffer");
  GLOW_LOAD(BlendFuncSeparate, "glBlendFuncSeparate");
  GLOW_LOAD(ActiveTexture, "glActiveTexture");
  GLOW_LOAD(GetStringi, "glGetStringi");
#undef GLOW_LOAD
  return missing;
}

// Sets either header or error, never both. Instancing is not asked of ES because ES 3.0 has it in
// core. Text without a version gives level -1 and so ends in the error; desktop "4.50" with
// instancing still gets "#version 140".
GlowShadingLevel glow_shading_level(const std::string& shading_language, bool es, bool instancing) {
  const int level = glow_version_number(shading_language);
  GlowShadingLevel out;
  if (es && level >= 300) {
    out.header = "#version 300 es";
  } else if (!es && level >= 140 && instancing) {
    out.header = "#version 140";
  } else {
    out.error = "3D brain needs a modern GLSL interface (got " + shading_language + ")";
  }
  return out;
}

}  // namespace mossvane

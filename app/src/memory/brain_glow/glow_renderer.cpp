/*
 * Draws a prepared GlowFrame into a private colour and depth target, then blits the colour into
 * the framebuffer ImGui is drawing to. add_brain_glow_paint queues a callback; when ImGui renders,
 * the callback turns the view's rectangle into GL pixels and calls paint_brain_glow, which takes
 * the renderer's lock, saves the GL state, paints and restores it. GL objects are made by the
 * first paint and stay in the GlowRenderer until a failure or release_brain_glow deletes them.
 * Painting and releasing both need the context those objects belong to.
 */
#include "memory/brain_glow/glow_renderer.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "fmt/format.h"
#include "memory/brain_glow/glow_shaders.hpp"
#include "memory/brain_view/brain_view.hpp"

namespace mossvane {

namespace {

// One table shared by paint and release. It is loaded before a renderer can gain resources, so
// has_resources also means that the table is filled.
GlowGl& glow_table() {
  static GlowGl table;
  return table;
}

// The GL state a paint touches, as it was when the paint began.
struct SavedGlState {
  GLint viewport[4]{};
  GLint scissor_box[4]{};
  GLfloat clear_colour[4]{};
  GLint active_texture = 0;
  GLboolean scissor = GL_FALSE;
  GLboolean depth = GL_FALSE;
  GLboolean blend = GL_FALSE;
  GLboolean cull = GL_FALSE;
  GLboolean depth_mask = GL_TRUE;
  GLint depth_func = GL_LESS;
  // Colour and alpha factors are kept apart because they can differ, as they do in the paint
  // below.
  GLint blend_src_rgb = 0, blend_dst_rgb = 0, blend_src_alpha = 0, blend_dst_alpha = 0;
  GLint program = 0;
  GLint vertex_array = 0;
  GLint array_buffer = 0;
  GLint draw_framebuffer = 0;
  GLint read_framebuffer = 0;
  GLint texture = 0;
  GLint renderbuffer = 0;
};

// Uses calls that need no loaded table, and must run before objects are made, since making them
// already changes bindings.
SavedGlState save_gl_state() {
  SavedGlState s;
  glGetIntegerv(GL_VIEWPORT, s.viewport);
  glGetIntegerv(GL_SCISSOR_BOX, s.scissor_box);
  glGetFloatv(GL_COLOR_CLEAR_VALUE, s.clear_colour);
  glGetIntegerv(GL_ACTIVE_TEXTURE, &s.active_texture);
  s.scissor = glIsEnabled(GL_SCISSOR_TEST);
  s.depth = glIsEnabled(GL_DEPTH_TEST);
  s.blend = glIsEnabled(GL_BLEND);
  s.cull = glIsEnabled(GL_CULL_FACE);
  glGetBooleanv(GL_DEPTH_WRITEMASK, &s.depth_mask);
  glGetIntegerv(GL_DEPTH_FUNC, &s.depth_func);
  glGetIntegerv(GL_BLEND_SRC_RGB, &s.blend_src_rgb);
  glGetIntegerv(GL_BLEND_DST_RGB, &s.blend_dst_rgb);
  glGetIntegerv(GL_BLEND_SRC_ALPHA, &s.blend_src_alpha);
  glGetIntegerv(GL_BLEND_DST_ALPHA, &s.blend_dst_alpha);
  glGetIntegerv(GL_CURRENT_PROGRAM, &s.program);
  glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &s.vertex_array);
  glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &s.array_buffer);
  glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &s.draw_framebuffer);
  glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &s.read_framebuffer);
  // This is the binding of the texture unit active now. One is enough because the paint does not
  // switch units.
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &s.texture);
  glGetIntegerv(GL_RENDERBUFFER_BINDING, &s.renderbuffer);
  return s;
}

void set_enabled(GLenum cap, GLboolean on) {
  if (on) {
    glEnable(cap);
  } else {
    glDisable(cap);
  }
}

void restore_gl_state(const GlowGl& gl, const SavedGlState& s) {
  gl.UseProgram(static_cast<GLuint>(s.program));
  gl.BindVertexArray(static_cast<GLuint>(s.vertex_array));
  // The array buffer binding is not part of the vertex array, so it needs its own restore.
  gl.BindBuffer(GL_ARRAY_BUFFER, static_cast<GLuint>(s.array_buffer));
  // Draw and read framebuffers are restored one by one, since they may differ and GL_FRAMEBUFFER
  // would set both.
  gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(s.draw_framebuffer));
  gl.BindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(s.read_framebuffer));
  gl.BindRenderbuffer(GL_RENDERBUFFER, static_cast<GLuint>(s.renderbuffer));
  // The unit has to be selected first, or the texture would be bound to the wrong one.
  gl.ActiveTexture(static_cast<GLenum>(s.active_texture));
  glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(s.texture));
  glViewport(s.viewport[0], s.viewport[1], s.viewport[2], s.viewport[3]);
  glScissor(s.scissor_box[0], s.scissor_box[1], s.scissor_box[2], s.scissor_box[3]);
  glClearColor(s.clear_colour[0], s.clear_colour[1], s.clear_colour[2], s.clear_colour[3]);
  set_enabled(GL_SCISSOR_TEST, s.scissor);
  set_enabled(GL_DEPTH_TEST, s.depth);
  set_enabled(GL_BLEND, s.blend);
  set_enabled(GL_CULL_FACE, s.cull);
  glDepthMask(s.depth_mask);
  glDepthFunc(static_cast<GLenum>(s.depth_func));
  gl.BlendFuncSeparate(static_cast<GLenum>(s.blend_src_rgb), static_cast<GLenum>(s.blend_dst_rgb),
                       static_cast<GLenum>(s.blend_src_alpha), static_cast<GLenum>(s.blend_dst_alpha));
}

// GL_INVALID_OPERATION gives "3D renderer: GL error 0x0502 (invalid operation)". A zero object
// name without a recorded error arrives here as GL_NO_ERROR and reads 0x0000 (unknown error).
std::string glow_error_text(GLenum error) {
  const char* name = "unknown error";
  switch (error) {
    case GL_INVALID_ENUM:
      name = "invalid enum";
      break;
    case GL_INVALID_VALUE:
      name = "invalid value";
      break;
    case GL_INVALID_OPERATION:
      name = "invalid operation";
      break;
    case GL_INVALID_FRAMEBUFFER_OPERATION:
      name = "invalid framebuffer operation";
      break;
    case GL_OUT_OF_MEMORY:
      name = "out of memory";
      break;
    default:
      break;
  }
  return fmt::format("3D renderer: GL error 0x{:04X} ({})", static_cast<unsigned>(error), name);
}

// Zero names are skipped, so a half-built set can be passed in. The reset at the end makes a
// second call harmless and puts the capacities back to their defaults.
void delete_glow_objects(const GlowGl& gl, GlowResources& r) {
  if (r.node_program) gl.DeleteProgram(r.node_program);
  if (r.edge_program) gl.DeleteProgram(r.edge_program);
  const GLuint arrays[] = {r.node_vao, r.edge_vao, r.pulse_vao};
  for (GLuint a : arrays) {
    if (a) gl.DeleteVertexArrays(1, &a);
  }
  const GLuint buffers[] = {r.corner_buffer, r.node_buffer, r.line_buffer, r.edge_buffer, r.pulse_buffer};
  for (GLuint b : buffers) {
    if (b) gl.DeleteBuffers(1, &b);
  }
  if (r.framebuffer) gl.DeleteFramebuffers(1, &r.framebuffer);
  if (r.colour_texture) glDeleteTextures(1, &r.colour_texture);
  if (r.depth_renderbuffer) gl.DeleteRenderbuffers(1, &r.depth_renderbuffer);
  r = GlowResources{};
}

// The marks describe the contents of buffers and a target that are gone. If they survived, a new
// buffer could be taken as already holding the current stamp's data.
void clear_marks(GlowRenderer& renderer) {
  renderer.nodes = {};
  renderer.edges = {};
  renderer.pulses = {};
  renderer.has_target = false;
  renderer.target_size = {};
}

// gl is null when the loader failed, and then nothing is deleted. After this call
// renderer.resources holds zero names, so callers that drew from it have to return at once.
void fail_brain_glow(const GlowGl* gl, GlowRenderer& renderer, std::string text) {
  if (renderer.has_resources && gl != nullptr) delete_glow_objects(*gl, renderer.resources);
  renderer.has_resources = false;
  renderer.memory_bytes = 0;
  renderer.status = {RendererStatus::Kind::Failed, std::move(text)};
  clear_marks(renderer);
}

// Extensions are read one at a time because core profiles no longer give the single combined
// string. If the count query fails, count stays 0 and the answer is false.
bool has_extension(const GlowGl& gl, const char* name) {
  GLint count = 0;
  glGetIntegerv(GL_NUM_EXTENSIONS, &count);
  for (GLint i = 0; i < count; ++i) {
    const auto* ext = reinterpret_cast<const char*>(gl.GetStringi(GL_EXTENSIONS, static_cast<GLuint>(i)));
    if (ext != nullptr && std::strcmp(ext, name) == 0) return true;
  }
  return false;
}

// Null data reserves storage without filling it. The new buffer stays bound to GL_ARRAY_BUFFER,
// and a zero name is left for the caller to check.
GLuint make_buffer(const GlowGl& gl, GLsizeiptr bytes, const void* data, GLenum usage) {
  GLuint b = 0;
  gl.GenBuffers(1, &b);
  gl.BindBuffer(GL_ARRAY_BUFFER, b);
  gl.BufferData(GL_ARRAY_BUFFER, bytes, data, usage);
  return b;
}

// GL records the attribute in the bound vertex array and takes its data from the bound array
// buffer, so both must be bound beforehand. The offset travels as a pointer because that is how GL
// takes byte offsets. Divisor 0 steps per vertex, 1 per instance.
void float_attribute(const GlowGl& gl, GLuint index, GLint size, GLsizei stride, std::size_t offset,
                     GLuint divisor) {
  gl.EnableVertexAttribArray(index);
  gl.VertexAttribPointer(index, size, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<const void*>(offset));
  gl.VertexAttribDivisor(index, divisor);
}

// Edges and pulses share this layout and differ in the instance buffer. An instance is 40 bytes,
// ten floats: start point at 0, end point at 12, colour at 24. Attribute 0 is the single float
// from the line buffer.
void segment_array(const GlowGl& gl, GLuint vao, GLuint line_buffer, GLuint instances) {
  gl.BindVertexArray(vao);
  gl.BindBuffer(GL_ARRAY_BUFFER, line_buffer);
  float_attribute(gl, 0, 1, 4, 0, 0);
  gl.BindBuffer(GL_ARRAY_BUFFER, instances);
  float_attribute(gl, 1, 3, 40, 0, 1);
  float_attribute(gl, 2, 3, 40, 12, 1);
  float_attribute(gl, 3, 4, 40, 24, 1);
}

// Makes every object; the failure's text, with what was made left in `r`
// for the caller to delete.
std::optional<std::string> collect_glow_resources(const GlowGl& gl, const std::string& header,
                                                  GlowResources& r, std::uint32_t width,
                                                  std::uint32_t height) {
  // The locations listed here must agree with the indices passed to float_attribute below. Each
  // program is stored in r as soon as it exists, so that a later failure can still delete it.
  GlowProgram node = link_glow_program(gl, header, kGlowNodeVertexShader, kGlowNodeFragmentShader,
                                       {{"a_corner", 0}, {"a_pos_radius", 1}, {"a_color", 2}});
  if (!node.error.empty()) return node.error;
  r.node_program = node.program;
  GlowProgram edge = link_glow_program(gl, header, kGlowEdgeVertexShader, kGlowEdgeFragmentShader,
                                       {{"a_t", 0}, {"a_from", 1}, {"a_to", 2}, {"a_color", 3}});
  if (!edge.error.empty()) return edge.error;
  r.edge_program = edge.program;
  gl.GenVertexArrays(1, &r.node_vao);
  gl.GenVertexArrays(1, &r.edge_vao);
  gl.GenVertexArrays(1, &r.pulse_vao);
  if (!r.node_vao || !r.edge_vao || !r.pulse_vao) return glow_error_text(glGetError());
  // In triangle strip order these four corners form two triangles that fill a square.
  static constexpr float kCorners[8] = {-1, -1, 1, -1, -1, 1, 1, 1};
  static constexpr float kLine[2] = {0.0f, 1.0f};
  r.corner_buffer = make_buffer(gl, sizeof(kCorners), kCorners, GL_STATIC_DRAW);
  // Storage is reserved once for the full capacity: 32 bytes, eight floats, per node and 40 per
  // segment. upload_list writes into it and refuses longer lists.
  r.node_buffer = make_buffer(gl, static_cast<GLsizeiptr>(r.node_capacity * 32), nullptr, GL_DYNAMIC_DRAW);
  r.line_buffer = make_buffer(gl, sizeof(kLine), kLine, GL_STATIC_DRAW);
  r.edge_buffer = make_buffer(gl, static_cast<GLsizeiptr>(r.edge_capacity * 40), nullptr, GL_DYNAMIC_DRAW);
  r.pulse_buffer = make_buffer(gl, static_cast<GLsizeiptr>(r.pulse_capacity * 40), nullptr, GL_DYNAMIC_DRAW);
  if (!r.corner_buffer || !r.node_buffer || !r.line_buffer || !r.edge_buffer || !r.pulse_buffer)
    return glow_error_text(glGetError());
  gl.BindVertexArray(r.node_vao);
  gl.BindBuffer(GL_ARRAY_BUFFER, r.corner_buffer);
  float_attribute(gl, 0, 2, 8, 0, 0);
  gl.BindBuffer(GL_ARRAY_BUFFER, r.node_buffer);
  // A node instance holds position and radius in the first 16 bytes and colour in the next 16.
  float_attribute(gl, 1, 4, 32, 0, 1);
  float_attribute(gl, 2, 4, 32, 16, 1);
  segment_array(gl, r.edge_vao, r.line_buffer, r.edge_buffer);
  segment_array(gl, r.pulse_vao, r.line_buffer, r.pulse_buffer);
  gl.GenFramebuffers(1, &r.framebuffer);
  glGenTextures(1, &r.colour_texture);
  gl.GenRenderbuffers(1, &r.depth_renderbuffer);
  if (!r.framebuffer || !r.colour_texture || !r.depth_renderbuffer) return glow_error_text(glGetError());
  return build_glow_target(gl, r, width, height);
}

// glUniform calls write to the program in use, so UseProgram must come first. The matrix is passed
// untransposed, so Mat4 has to be in column order.
void set_view_proj_uniform(const GlowGl& gl, GLuint program, const Mat4& m) {
  gl.UniformMatrix4fv(gl.GetUniformLocation(program, "u_view_proj"), 1, GL_FALSE, m.data());
}

void set_vec3_uniform(const GlowGl& gl, GLuint program, const char* name, const Vec3& v) {
  gl.Uniform3fv(gl.GetUniformLocation(program, name), 1, v.data());
}

// Uploads one list when its stamp moved; false after recording a capacity
// failure.
bool upload_list(const GlowGl& gl, GlowRenderer& renderer, GlowUploadMark& mark,
                 std::array<std::uint64_t, 2> stamp, const std::vector<float>& floats, std::size_t per,
                 std::size_t capacity, GLuint buffer, const char* failure) {
  // The stamp stands for the contents: a list changed without a new stamp would not reach the GPU,
  // while its new length would still set the draw count.
  if (mark.uploaded && mark.stamp == stamp) return true;
  // With ten floats per item, 80 floats count as 8 items. The check comes first because GL rejects
  // a write past the reserved storage.
  if (floats.size() / per > capacity) {
    fail_brain_glow(&gl, renderer, failure);
    return false;
  }
  gl.BindBuffer(GL_ARRAY_BUFFER, buffer);
  // An empty list writes nothing but is still marked as uploaded; the paint skips its draw because
  // the count is 0.
  if (!floats.empty()) {
    gl.BufferSubData(GL_ARRAY_BUFFER, 0, static_cast<GLsizeiptr>(floats.size() * sizeof(float)),
                     floats.data());
  }
  renderer.uploads += 1;
  mark.uploaded = true;
  mark.stamp = stamp;
  return true;
}

// The caller holds renderer.lock and restores the GL state, so the early returns here may leave
// bindings changed. Objects come first, then the target size, the uploads, the draws and the blit.
void paint_locked(const GlowGl& gl, GlowRenderer& renderer, const GlowViewport& vp, const GlowFrame& f,
                  const SavedGlState& saved) {
  // A zero size becomes 1, because a framebuffer attachment without area is incomplete.
  const std::uint32_t width = std::max<std::uint32_t>(f.pixel_size[0], 1);
  const std::uint32_t height = std::max<std::uint32_t>(f.pixel_size[1], 1);
  if (!renderer.has_resources) {
    const auto* level_text = reinterpret_cast<const char*>(glGetString(GL_SHADING_LANGUAGE_VERSION));
    const auto* version_text = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    renderer.shading_language = level_text != nullptr ? level_text : "none";
    const bool es = version_text != nullptr && std::strncmp(version_text, "OpenGL ES", 9) == 0;
    GLint major = 0;
    GLint minor = 0;
    glGetIntegerv(GL_MAJOR_VERSION, &major);
    glGetIntegerv(GL_MINOR_VERSION, &minor);
    // Version 3.3 gives 33 and needs no extension; 3.2 gives 32 and needs both. If the version
    // queries are not supported, both numbers stay 0 and the extensions decide.
    const bool instancing = major * 10 + minor >= 33 || (has_extension(gl, "GL_ARB_instanced_arrays") &&
                                                         has_extension(gl, "GL_ARB_draw_instanced"));
    const GlowShadingLevel level = glow_shading_level(renderer.shading_language, es, instancing);
    if (!level.error.empty()) {
      fail_brain_glow(&gl, renderer, level.error);
      return;
    }
    while (glGetError() != GL_NO_ERROR) {
    }  // earlier errors are not ours
    // Built in a local first. Until has_resources is set, fail_brain_glow would not delete these
    // objects, so the failure paths below do it themselves.
    GlowResources made;
    std::optional<std::string> error = collect_glow_resources(gl, level.header, made, width, height);
    if (!error) {
      // Buffer and attribute calls report trouble through the error queue alone, so it is read
      // once after everything is made.
      if (const GLenum e = glGetError(); e != GL_NO_ERROR) error = glow_error_text(e);
    }
    if (error) {
      delete_glow_objects(gl, made);
      fail_brain_glow(&gl, renderer, *error);
      return;
    }
    const std::uint64_t bytes = glow_target_bytes({width, height});
    if (bytes > kGlowMemoryCap) {
      delete_glow_objects(gl, made);
      fail_brain_glow(&gl, renderer, "renderer resource cap exceeded");
      return;
    }
    // The renderer owns the objects from here on. The target was already built at this size, so
    // the size check below finds nothing to do.
    renderer.resources = made;
    renderer.has_resources = true;
    renderer.has_target = true;
    renderer.target_size = {width, height};
    renderer.memory_bytes = bytes;
    renderer.status = {RendererStatus::Kind::Ready, ""};
  }
  GlowResources& r = renderer.resources;
  // A resize gives the same texture and renderbuffer new storage; programs, instance buffers and
  // upload marks stay valid.
  if (!renderer.has_target || renderer.target_size != std::array<std::uint32_t, 2>{width, height}) {
    if (std::optional<std::string> error = build_glow_target(gl, r, width, height)) {
      fail_brain_glow(&gl, renderer, *error);
      return;
    }
    renderer.has_target = true;
    renderer.target_size = {width, height};
    renderer.memory_bytes = glow_target_bytes({width, height});
  }
  // Stops at the first failing list, by which time fail_brain_glow has zeroed r, so nothing may be
  // drawn. Edges carry a two-part stamp; the others pad theirs with 0.
  if (!upload_list(gl, renderer, renderer.nodes, {f.node_stamp, 0}, f.node_floats, kGlowNodeFloats,
                   r.node_capacity, r.node_buffer,
                   "node instance upload exceeded reserved buffer capacity") ||
      !upload_list(gl, renderer, renderer.pulses, {f.pulse_stamp, 0}, f.pulse_floats, kGlowSegmentFloats,
                   r.pulse_capacity, r.pulse_buffer,
                   "live pulse edge upload exceeded reserved buffer capacity") ||
      !upload_list(gl, renderer, renderer.edges, f.edge_stamp, f.edge_floats, kGlowSegmentFloats,
                   r.edge_capacity, r.edge_buffer,
                   "edge instance upload exceeded reserved buffer capacity")) {
    return;
  }
  const auto nodes = static_cast<GLsizei>(f.node_floats.size() / kGlowNodeFloats);
  const auto edges = static_cast<GLsizei>(f.edge_floats.size() / kGlowSegmentFloats);
  const auto pulses = static_cast<GLsizei>(f.pulse_floats.size() / kGlowSegmentFloats);

  gl.BindFramebuffer(GL_FRAMEBUFFER, r.framebuffer);
  glViewport(0, 0, static_cast<GLsizei>(width), static_cast<GLsizei>(height));
  // A scissor left on by the toolkit would cut both the clear and the draws.
  glDisable(GL_SCISSOR_TEST);
  glEnable(GL_DEPTH_TEST);
  glDepthFunc(GL_LESS);
  glEnable(GL_BLEND);
  // Alpha uses GL_ONE as its source factor so that coverage adds up properly: alpha 0.5 over an
  // empty target stores 0.5, where GL_SRC_ALPHA would store 0.25.
  gl.BlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
  glDisable(GL_CULL_FACE);
  glClearColor(f.clear_colour[0], f.clear_colour[1], f.clear_colour[2], f.clear_colour[3]);
  glDepthMask(GL_TRUE);  // the depth clear needs writes on
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);

  gl.UseProgram(r.edge_program);
  set_view_proj_uniform(gl, r.edge_program, f.view_proj);
  // With depth writes off, a translucent line does not hide the lines drawn after it.
  glDepthMask(GL_FALSE);
  gl.BindVertexArray(r.edge_vao);
  // Each instance is a line of two vertices, which read 0 and 1 from the line buffer.
  if (edges > 0) gl.DrawArraysInstanced(GL_LINES, 0, 2, edges);
  // From here colour is added to what is there: 0.4 at alpha 0.5 over 0.3 gives 0.5. The nodes
  // below are drawn in this mode too.
  gl.BlendFuncSeparate(GL_SRC_ALPHA, GL_ONE, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
  gl.BindVertexArray(r.pulse_vao);
  if (pulses > 0) gl.DrawArraysInstanced(GL_LINES, 0, 2, pulses);
  // Nodes are drawn without a depth test, over the edges and pulses.
  glDisable(GL_DEPTH_TEST);

  // Uniforms belong to their program, so the view matrix is set again for this one.
  gl.UseProgram(r.node_program);
  set_view_proj_uniform(gl, r.node_program, f.view_proj);
  set_vec3_uniform(gl, r.node_program, "u_cam_right", f.camera_right);
  set_vec3_uniform(gl, r.node_program, "u_cam_up", f.camera_up);
  gl.BindVertexArray(r.node_vao);
  if (nodes > 0) gl.DrawArraysInstanced(GL_TRIANGLE_STRIP, 0, 4, nodes);

  // Into whatever the toolkit was drawing into, held to the clip rectangle
  // so the scene never covers what lies beside or above the view.
  gl.BindFramebuffer(GL_READ_FRAMEBUFFER, r.framebuffer);
  gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(saved.draw_framebuffer));
  if (vp.clip) {
    glEnable(GL_SCISSOR_TEST);
    // A negative width or height is a GL error, so an inverted clip becomes an empty one.
    glScissor((*vp.clip)[0], (*vp.clip)[1], std::max((*vp.clip)[2], 0), std::max((*vp.clip)[3], 0));
  }
  // The whole target is stretched onto the view's rectangle, with linear filtering when the sizes
  // differ.
  gl.BlitFramebuffer(0, 0, static_cast<GLint>(width), static_cast<GLint>(height), vp.x, vp.y,
                     vp.x + std::max(vp.width, 1), vp.y + std::max(vp.height, 1), GL_COLOR_BUFFER_BIT,
                     GL_LINEAR);
  if (const GLenum e = glGetError(); e != GL_NO_ERROR) fail_brain_glow(&gl, renderer, glow_error_text(e));
}

}  // namespace

// On success the caller owns the program. On failure the program and its shaders are already
// deleted and error holds the driver's log.
GlowProgram link_glow_program(const GlowGl& gl, const std::string& header, const char* vertex,
                              const char* fragment,
                              const std::vector<std::pair<const char*, GLuint>>& attributes) {
  GlowProgram out;
  const GLuint program = gl.CreateProgram();
  if (program == 0) {
    out.error = glow_error_text(glGetError());
    return out;
  }
  GLuint shaders[2] = {0, 0};
  const char* sources[2] = {vertex, fragment};
  const GLenum stages[2] = {GL_VERTEX_SHADER, GL_FRAGMENT_SHADER};
  for (int i = 0; i < 2; ++i) {
    const GLuint shader = gl.CreateShader(stages[i]);
    // GLSL wants the version line ahead of other code, so the header goes in front of the source.
    const std::string text = header + "\n" + sources[i];
    const char* p = text.c_str();
    gl.ShaderSource(shader, 1, &p, nullptr);
    gl.CompileShader(shader);
    GLint ok = GL_FALSE;
    gl.GetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (ok != GL_TRUE) {
      GLint length = 0;
      gl.GetShaderiv(shader, GL_INFO_LOG_LENGTH, &length);
      // The reported length may be 0, so at least one byte is kept; the resize then cuts the text
      // at its terminator.
      std::string log(static_cast<std::size_t>(std::max(length, 1)), '\0');
      gl.GetShaderInfoLog(shader, static_cast<GLsizei>(log.size()), nullptr, log.data());
      log.resize(std::strlen(log.c_str()));
      gl.DeleteShader(shader);
      // The failing shader was never attached and is deleted alone; those before it are detached
      // first.
      for (int j = 0; j < i; ++j) {
        gl.DetachShader(program, shaders[j]);
        gl.DeleteShader(shaders[j]);
      }
      gl.DeleteProgram(program);
      out.error = "3D shader compile failed: " + log;
      return out;
    }
    gl.AttachShader(program, shader);
    shaders[i] = shader;
  }
  // Attribute locations take effect at the next link, so they must be bound before it.
  for (const auto& [name, location] : attributes) gl.BindAttribLocation(program, location, name);
  gl.LinkProgram(program);
  GLint linked = GL_FALSE;
  gl.GetProgramiv(program, GL_LINK_STATUS, &linked);
  // A linked program no longer needs its shaders. Detaching them lets the delete free them now
  // instead of when the program goes.
  for (GLuint shader : shaders) {
    gl.DetachShader(program, shader);
    gl.DeleteShader(shader);
  }
  if (linked != GL_TRUE) {
    GLint length = 0;
    gl.GetProgramiv(program, GL_INFO_LOG_LENGTH, &length);
    std::string log(static_cast<std::size_t>(std::max(length, 1)), '\0');
    gl.GetProgramInfoLog(program, static_cast<GLsizei>(log.size()), nullptr, log.data());
    log.resize(std::strlen(log.c_str()));
    gl.DeleteProgram(program);
    out.error = "3D shader link failed: " + log;
    return out;
  }
  out.program = program;
  return out;
}

// Serves the first build and each resize; the three names in r must already exist. It leaves
// texture, renderbuffer and framebuffer unbound.
std::optional<std::string> build_glow_target(const GlowGl& gl, GlowResources& r, std::uint32_t width,
                                             std::uint32_t height) {
  glBindTexture(GL_TEXTURE_2D, r.colour_texture);
  // Null data leaves the pixels undefined, which is fine because the paint clears before it draws.
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, static_cast<GLsizei>(width), static_cast<GLsizei>(height), 0,
               GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  // GL's default minifying filter expects mipmaps, and this texture has just level 0.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  gl.BindRenderbuffer(GL_RENDERBUFFER, r.depth_renderbuffer);
  gl.RenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, static_cast<GLsizei>(width),
                         static_cast<GLsizei>(height));
  gl.BindFramebuffer(GL_FRAMEBUFFER, r.framebuffer);
  gl.FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, r.colour_texture, 0);
  gl.FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, r.depth_renderbuffer);
  const GLenum status = gl.CheckFramebufferStatus(GL_FRAMEBUFFER);
  gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
  glBindTexture(GL_TEXTURE_2D, 0);
  gl.BindRenderbuffer(GL_RENDERBUFFER, 0);
  if (status != GL_FRAMEBUFFER_COMPLETE) {
    // The status is printed in decimal: an incomplete attachment, 0x8CD6, reads as 36054.
    return fmt::format("private color/depth target incomplete ({})", static_cast<unsigned>(status));
  }
  return std::nullopt;
}

void paint_brain_glow(GlowRenderer& renderer, const GlowViewport& viewport, const GlowFrame& frame) {
  const std::lock_guard lock(renderer.lock);
  if (renderer.status.falls_back()) return;
  GlowGl& gl = glow_table();
  if (!renderer.has_resources) {
    if (std::optional<std::string> missing = load_glow_gl(gl)) {
      // Nothing was touched: the state needs no restoring.
      fail_brain_glow(nullptr, renderer, *missing);
      return;
    }
  }
  // Taken after the loader has succeeded and before anything is bound. The early returns in
  // paint_locked come back here too, so the restore follows them as well.
  const SavedGlState saved = save_gl_state();
  paint_locked(gl, renderer, viewport, frame, saved);
  restore_gl_state(gl, saved);
}

// Needs the GL context current while the renderer still has resources. Without a renderer the
// status, scene and frame are reset all the same.
void release_brain_glow(MemoryCentreState& centre) {
  if (centre.glow_renderer) {
    GlowRenderer& renderer = *centre.glow_renderer;
    const std::lock_guard lock(renderer.lock);
    if (renderer.has_resources) delete_glow_objects(glow_table(), renderer.resources);
    renderer.has_resources = false;
    renderer.status = {RendererStatus::Kind::ShutDown, ""};
    renderer.memory_bytes = 0;
    clear_marks(renderer);
  }
  centre.renderer_status = {RendererStatus::Kind::ShutDown, ""};
  centre.brain_view.scene.invalidate();
  // A callback still queued for this view finds no frame and returns without drawing.
  centre.brain_view.frame.reset();
}

namespace {

// Runs while ImGui renders its draw data, after the interface code has finished, so it reads the
// view as it is then.
void brain_glow_callback(const ImDrawList*, const ImDrawCmd* cmd) {
  auto* view = static_cast<BrainViewState*>(cmd->UserCallbackData);
  if (view == nullptr || !view->frame || !view->frame->renderer) return;
  const ImDrawData* data = ImGui::GetDrawData();
  if (data == nullptr) return;
  const ImVec2 scale = data->FramebufferScale;
  const ImVec2 origin = data->DisplayPos;
  const float fb_height = data->DisplaySize.y * scale.y;
  // Interface units to framebuffer pixels: 110 with origin 10 and scale 1.5 gives 150.
  const auto px = [&](float v, float o, float s) { return static_cast<int>(std::lround((v - o) * s)); };
  const std::array<float, 4>& r = view->paint_rect;
  GlowViewport vp;
  vp.x = px(r[0], origin.x, scale.x);
  // Edges are rounded, not widths, so adjoining rectangles meet: 10.4 to 20.6 becomes 10 to 21,
  // width 11.
  vp.width = px(r[2], origin.x, scale.x) - vp.x;
  const int top = px(r[1], origin.y, scale.y);
  const int bottom = px(r[3], origin.y, scale.y);
  vp.height = bottom - top;
  // GL counts y from the bottom, ImGui from the top: in a framebuffer 1000 high, a bottom edge at
  // 700 gives y 300.
  vp.y = static_cast<int>(std::lround(fb_height)) - bottom;
  const ImVec4 c = cmd->ClipRect;
  const int cx0 = px(c.x, origin.x, scale.x);
  const int cx1 = px(c.z, origin.x, scale.x);
  const int cy0 = px(c.y, origin.y, scale.y);
  const int cy1 = px(c.w, origin.y, scale.y);
  // Ordered as glScissor takes it: left, bottom, width, height.
  vp.clip = std::array<int, 4>{cx0, static_cast<int>(std::lround(fb_height)) - cy1, cx1 - cx0, cy1 - cy0};
  paint_brain_glow(*view->frame->renderer, vp, *view->frame);
}

}  // namespace

void add_brain_glow_paint(ImDrawList& list, BrainViewState& view, const ImVec2& min, const ImVec2& max) {
  if (!view.frame) return;
  const ImVec4 clip =
      list._ClipRectStack.empty() ? ImVec4(min.x, min.y, max.x, max.y) : list._ClipRectStack.back();
  // Skips the paint when view and clip do not overlap: a clip ending at x 100 with a view starting
  // at 120 compares 100 <= 120 and returns.
  if (std::min(clip.z, max.x) <= std::max(clip.x, min.x) ||
      std::min(clip.w, max.y) <= std::max(clip.y, min.y))
    return;
  // The callback receives one pointer, so the rectangle travels in the view, which must stay alive
  // until ImGui has rendered.
  view.paint_rect = {min.x, min.y, max.x, max.y};
  // Intersecting with the current clip gives the callback's command the visible part of the view
  // as its ClipRect.
  list.PushClipRect(min, max, true);
  list.AddCallback(brain_glow_callback, &view);
  // Asks the ImGui backend to set up its own render state again after the callback.
  list.AddCallback(ImDrawCallback_ResetRenderState, nullptr);
  list.PopClipRect();
}

}  // namespace mossvane

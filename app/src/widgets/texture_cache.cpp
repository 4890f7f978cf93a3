/*
 * Creates and deletes OpenGL textures and passes their names around as toolkit texture ids. The
 * cache owns what it uploads and maps each string name to one texture, while a texture made by the
 * free upload function belongs to its caller. Both ways of uploading advance one shared count, and
 * frees leave it alone. GL calls here act on the current context, so it must be the one the
 * textures were made in.
 */
#include "widgets/texture_cache.hpp"

#include <SDL_opengl.h>

namespace mossvane {

namespace {

// Undoes the cast made at upload, where the GL name itself is stored as the pointer value; the id
// never points to memory.
GLuint as_gl(ImTextureID id) { return static_cast<GLuint>(reinterpret_cast<std::uintptr_t>(id)); }

std::uint64_t g_texture_uploads = 0;

}  // namespace

// Calls GL only for textures still held, so after an earlier clear() it needs no context.
TextureCache::~TextureCache() { clear(); }

ImTextureID upload_rgba_texture(int width, int height, const unsigned char* rgba) {
  if (width <= 0 || height <= 0 || rgba == nullptr) return nullptr;
  GLuint texture = 0;
  glGenTextures(1, &texture);
  if (texture == 0) return nullptr;
  glBindTexture(GL_TEXTURE_2D, texture);
  // Only level 0 is uploaded, and GL's default minifying filter expects mipmaps, without which the
  // texture would be incomplete.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  // Unpack settings belong to the context, not the texture: a row length left by another upload
  // would skew this one. 0 means rows of exactly `width` pixels.
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
  ++g_texture_uploads;
  return reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(texture));
}

void free_texture(ImTextureID id) {
  if (id == nullptr) return;
  GLuint texture = as_gl(id);
  glDeleteTextures(1, &texture);
}

std::uint64_t texture_uploads() { return g_texture_uploads; }

std::optional<CachedTexture> TextureCache::upload(const std::string& name, int width, int height,
                                                  const std::vector<std::uint8_t>& rgba,
                                                  TextureSampling sampling) {
  // The bytes must match the size exactly: 2 by 3 pixels need 24. The cast comes first so that the
  // product is not computed in int.
  if (width <= 0 || height <= 0 || rgba.size() != static_cast<std::size_t>(width) * height * 4)
    return std::nullopt;
  GLuint texture = 0;
  glGenTextures(1, &texture);
  if (texture == 0) return std::nullopt;
  glBindTexture(GL_TEXTURE_2D, texture);
  const GLint filter = sampling == TextureSampling::Nearest ? GL_NEAREST : GL_LINEAR;
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
  ++g_texture_uploads;
  // The old texture goes only once the new one exists, so the early returns above leave it in
  // place. Copies of the old entry hold a deleted texture from here on.
  auto it = textures_.find(name);
  if (it != textures_.end()) {
    GLuint old = as_gl(it->second.id);
    glDeleteTextures(1, &old);
  }
  const CachedTexture entry{reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(texture)), width,
                            height};
  textures_[name] = entry;
  return entry;
}

std::optional<CachedTexture> TextureCache::find(const std::string& name) const {
  auto it = textures_.find(name);
  if (it == textures_.end()) return std::nullopt;
  return it->second;
}

void TextureCache::release(const std::string& name) {
  auto it = textures_.find(name);
  if (it == textures_.end()) return;
  GLuint id = as_gl(it->second.id);
  glDeleteTextures(1, &id);
  textures_.erase(it);
}

void TextureCache::read_max_side() {
  GLint side = 0;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &side);
  // Stays at the earlier value when GL reports nothing.
  if (side > 0) max_side_ = side;
}

void TextureCache::clear() {
  for (auto& [name, tex] : textures_) {
    GLuint id = as_gl(tex.id);
    glDeleteTextures(1, &id);
  }
  textures_.clear();
}

}  // namespace mossvane

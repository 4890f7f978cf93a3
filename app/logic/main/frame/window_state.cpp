/*
 * Stores the window's geometry as one JSON object with five keys. Reading is all or nothing: one
 * absent key, wrong type or value out of range gives none, so a caller never gets a half-filled
 * state.
 */
#include "main/frame/window_state.hpp"

#include <system_error>

#include "base/json.hpp"
#include "store/fs_atomic.hpp"
#include "store/paths.hpp"

namespace mossvane {

namespace fs = std::filesystem;

std::optional<fs::path> window_state_path() { return config_file_path(kWindowStateFileName); }

std::optional<WindowState> read_window_state(const fs::path& file) {
  auto text = read_text_if_present(file);
  if (!text || !text->has_value()) return std::nullopt;
  const Result<Json> parsed = parse_json(**text);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  const Json& value = *parsed;
  WindowState state;
  auto read_int = [&](const char* key, int& out) {
    auto it = value.find(key);
    if (it == value.end() || !it->is_number_integer()) return false;
    // Checked as 64 bits before narrowing to int: 100000 passes, 100001 rejects the whole file.
    const auto v = it->get<std::int64_t>();
    if (v < -100000 || v > 100000) return false;
    out = static_cast<int>(v);
    return true;
  };
  if (!read_int("x", state.x) || !read_int("y", state.y) || !read_int("width", state.width) ||
      !read_int("height", state.height)) {
    return std::nullopt;
  }
  auto max = value.find("maximized");
  if (max == value.end() || !max->is_boolean()) return std::nullopt;
  state.maximized = max->get<bool>();
  // Only the size has this lower limit; x and y may be negative.
  if (state.width < 1 || state.height < 1) return std::nullopt;
  return state;
}

void write_window_state(const fs::path& file, const WindowState& state) {
  Json value = Json::object();
  value["x"] = state.x;
  value["y"] = state.y;
  value["width"] = state.width;
  value["height"] = state.height;
  value["maximized"] = state.maximized;
  std::error_code ec;
  // The error code keeps a failure from throwing; the write below is tried either way.
  fs::create_directories(file.parent_path(), ec);
  (void)write_file_atomic(file, value.dump(2) + "\n");
}

}  // namespace mossvane

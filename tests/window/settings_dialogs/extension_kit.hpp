// The project extension "kit" the extension views' window tests install:
// its manifest, checked first, in the project's extensions folder, with the
// recorded answer of the MCP tool its table reads (two builds).
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "extensions/manifest.hpp"
#include "window_fixture.hpp"

namespace mossvane::testing {

// The manifest of the kit with one view: `view` holds the view's own keys
// (id, title, icon, placement), its blocks are the builds its fixture tool
// lists and the list block `list`, and `top` adds keys of the manifest's
// own (after its id and name).
inline std::string kit_manifest(const std::string& top, const std::string& view, const std::string& list) {
  return R"({"id": "kit", "name": "Kit",)" + top + R"( "views": [{)" + view + R"(, "blocks": [
    {"type": "table", "title": "Builds", "source": "mcp.result", "refresh": "on-open",
     "mcp": {"server": "fixture", "tool": "builds"},
     "columns": [{"id": "title", "title": "Name"}, {"id": "subtitle", "title": "State"}]},
    )" + list +
         "]}]}";
}

inline void install_kit(WindowFixture& window, const std::string& manifest) {
  ASSERT_TRUE(deserialize_extension_manifest(manifest));
  window.project().write(".mossvane/extensions/kit/extension.json", manifest);
  window.project().write(
      ".mossvane/extensions/kit/fixture.json",
      R"([{"title": "nightly", "subtitle": "passing"}, {"title": "release", "subtitle": "failing"}])");
}

}  // namespace mossvane::testing

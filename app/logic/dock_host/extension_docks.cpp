/*
 * Keeps a list of dockable tools in step with the enabled dockable views. The extension id and
 * view id together identify a tool, both when the list is matched against the views and in the
 * string keys, which let a caller compare the open tools of two moments. Tools whose view is gone
 * are dropped first, then the remaining views either refresh their tool or add one.
 */
#include "dock_host/extension_docks.hpp"

#include <algorithm>
#include <cmath>

namespace mossvane {

float new_dockable_anchor(std::size_t index) {
  // Index 1 gives 0.24 and index 4 gives 0.48; index 5 would give 0.56 and is held at 0.5.
  const float wanted = 0.16f + 0.08f * static_cast<float>(index);
  if (!std::isfinite(wanted)) return 0.22f;
  return std::clamp(wanted, 0.12f, 0.5f);
}

void collect_extension_dockables(std::vector<ExtDockableState>& list,
                                 const std::vector<LoadedExtension>& extensions,
                                 const std::vector<std::string>& disabled) {
  std::vector<EnabledView> views = enabled_dockable_views(extensions, disabled);
  // The seam has room for eight handles; a later view gets its tool once
  // one of the first eight goes.
  if (views.size() > kMaxExtensionDockables) views.resize(kMaxExtensionDockables);
  auto same = [](const ExtDockableState& d, const EnabledView& v) {
    return d.extension_id == v.extension->manifest.id && d.view_id == v.view->id;
  };
  // Matched against the shortened views, so a tool whose view has slipped past the eighth place is
  // dropped as well, and its state goes with it.
  std::erase_if(list, [&](const ExtDockableState& d) {
    return std::none_of(views.begin(), views.end(), [&](const EnabledView& v) { return same(d, v); });
  });
  for (std::size_t i = 0; i < views.size(); ++i) {
    const EnabledView& v = views[i];
    auto found =
        std::find_if(list.begin(), list.end(), [&](const ExtDockableState& d) { return same(d, v); });
    if (found != list.end()) {
      found->extension_name = v.extension->manifest.name;
      found->view_title = v.view->title;
      found->icon_name = v.view->icon;
      continue;
    }
    ExtDockableState fresh;
    fresh.extension_id = v.extension->manifest.id;
    fresh.view_id = v.view->id;
    fresh.extension_name = v.extension->manifest.name;
    fresh.view_title = v.view->title;
    fresh.icon_name = v.view->icon;
    // The index is the view's place among the enabled views, not the tool's place in `list`, so a
    // first view that is enabled again gets 0.16 although its tool is appended last.
    fresh.attach_fraction = new_dockable_anchor(i);
    list.push_back(std::move(fresh));
  }
}

std::string dockable_key(std::string_view extension_id, std::string_view view_id) {
  std::string key;
  key.reserve(extension_id.size() + 1 + view_id.size());
  key.append(extension_id);
  // Without a separator the pairs ("ab", "c") and ("a", "bc") would give the same key.
  key.push_back('\0');
  key.append(view_id);
  return key;
}

std::vector<std::string> open_dockable_keys(const std::vector<ExtDockableState>& list) {
  std::vector<std::string> keys;
  for (const ExtDockableState& d : list) {
    if (d.open) keys.push_back(dockable_key(d.extension_id, d.view_id));
  }
  return keys;
}

bool is_enabled_sidebar_view(const std::vector<LoadedExtension>& extensions,
                             const std::vector<std::string>& disabled, std::string_view extension_id,
                             std::string_view view_id) {
  for (const EnabledView& v : enabled_extension_views(extensions, disabled)) {
    // Both ids are compared, because two extensions may use the same view id.
    if (v.extension->manifest.id == extension_id && v.view->id == view_id) return true;
  }
  return false;
}

}  // namespace mossvane

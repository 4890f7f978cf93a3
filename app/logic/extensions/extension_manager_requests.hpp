// What the Extensions manager's widgets ask for in one frame: the header
// strip's five buttons and, per card, the enable box, Share, Uninstall and
// a view row. The widgets only record; the Extensions tab carries the
// requests out after the whole list is drawn, then drops the record.
//
// Interface thread; a plain value made empty each frame. Nothing fails.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace mossvane {

struct ExtensionManagerRequests {
  bool reload = false;
  bool open_folder = false;
  bool new_extension = false;
  bool samples = false;
  bool install_zip = false;
  // (extension id, enabled), one per change, in card order.
  std::vector<std::pair<std::string, bool>> toggles;
  std::vector<std::string> share;      // extension ids
  std::vector<std::string> uninstall;  // extension ids
  // (extension id, view id); a later click in the frame replaces an earlier one.
  std::optional<std::pair<std::string, std::string>> open_view;

  bool empty() const {
    return !reload && !open_folder && !new_extension && !samples && !install_zip && toggles.empty() &&
           share.empty() && uninstall.empty() && !open_view;
  }
};

}  // namespace mossvane

// The composer menus' look: entries hovered and pressed are tinted from the
// theme's selection fill (40% and 70%), and a hovered entry is outlined in
// it at 95%. The style holds while the returned value lives.
//
// Interface thread, inside an open popup. Nothing fails.
#pragma once

#include "theme/colour.hpp"
#include "widgets/geometry.hpp"

namespace mossvane {

class ComposerMenuStyle {
 public:
  explicit ComposerMenuStyle(Rgba selection);
  ~ComposerMenuStyle();
  ComposerMenuStyle(const ComposerMenuStyle&) = delete;
  ComposerMenuStyle& operator=(const ComposerMenuStyle&) = delete;
  // The outline round a hovered entry.
  void outline(const Rect& entry) const;

 private:
  Rgba selection_;
};

// Restyles the current popup from the theme's selection fill.
ComposerMenuStyle style_composer_menu();

}  // namespace mossvane

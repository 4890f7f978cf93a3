// The phone web app as the build assembled it from companion/web: the page
// (its style and script inline), the sign-in overlay script inserted before
// "</body>", the service worker and the manifest. The texts live in a small
// target of their own, so editing the web app rebuilds one file.
//
// Threads: any; the texts are constants. Nothing fails.
#pragma once

#include <string_view>

namespace mossvane::companion {

std::string_view phone_page_template();
std::string_view phone_overlay_script();
std::string_view phone_service_worker();
std::string_view phone_manifest_template();

}  // namespace mossvane::companion

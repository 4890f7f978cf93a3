// What the companion server sends of the phone web app: the page, built per
// request so that each installed copy carries its own manifest address,
// home-screen name and title; the manifest with the same three values; the
// shell version the service worker names; and the worker itself.
//
// Threads: any; every reply is built from constants and the request.
// Nothing fails: a template that does not parse degrades as noted below.
#pragma once

#include <string>
#include <string_view>

#include "http/router.hpp"
#include "remote/connection_info.hpp"

namespace mossvane::companion {

// The three values a served page and manifest carry.
struct PhonePageValues {
  bool relay = false;
  std::string host;       // carried into the installed app; may be empty
  std::string home_name;  // the short home-screen name
  std::string title;      // the long app title
};
PhonePageValues phone_page_values(const ConnectionInfo& info);

// "/manifest.webmanifest?via=relay|tailscale" and "&host=" with the
// form-encoded host when there is one; `base` is "/manifest.webmanifest"
// or "/".
std::string phone_install_address(std::string_view base, const PhonePageValues& values);

// The page template with the overlay inserted before every "</body>" and
// the three head markers replaced by the escaped values.
std::string render_phone_page(std::string_view page_template, std::string_view overlay,
                              const PhonePageValues& values);
// The manifest with `name`, `short_name` and `start_url` set in place;
// a template that does not parse gives an object of those three only.
std::string render_phone_manifest(std::string_view manifest_template, const PhonePageValues& values);
// The cache name after "const CACHE='" up to the next apostrophe, or
// "unknown".
std::string service_worker_shell(std::string_view worker);

// The page's Content-Security-Policy: its own inline scripts and style
// elements by their SHA-256 (style attributes, which run nothing, are
// allowed), pictures from itself or data: URLs, requests to itself, its socket on
// `host` (the request's Host header, used only when it is a plain host
// name or address with a port) and the https cloud it may be linked
// through; no framing, no plug-ins, no base or form target elsewhere.
std::string phone_page_policy(std::string_view page, std::string_view host);
// The same wall for the service worker: itself only, never framed.
inline constexpr std::string_view kServiceWorkerPolicy = "default-src 'self'; frame-ancestors 'none'";

// GET "/", "/version", "/manifest.webmanifest" and "/sw.js".
void add_web_app_routes(Router& router);

}  // namespace mossvane::companion

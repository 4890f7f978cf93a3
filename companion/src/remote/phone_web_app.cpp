#include "remote/phone_web_app.hpp"

#include <utility>

#include "base/json.hpp"
#include "net/http_client.hpp"
#include "remote/phone_web_texts.hpp"

namespace mossvane::companion {

namespace {

constexpr std::string_view kManifestMarker = R"(<link rel="manifest" href="/manifest.webmanifest">)";
constexpr std::string_view kAppleTitleMarker =
    R"(<meta name="apple-mobile-web-app-title" content="Mossvane Vexil">)";
constexpr std::string_view kTitleMarker = "<title>Mossvane — live</title>";

void replace_all(std::string& text, std::string_view from, std::string_view to) {
  if (from.empty()) return;
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

}  // namespace

PhonePageValues phone_page_values(const ConnectionInfo& info) {
  return PhonePageValues{info.relay, info.host, home_screen_title(info), page_title(info)};
}

std::string phone_install_address(std::string_view base, const PhonePageValues& values) {
  std::string out(base);
  out += values.relay ? "?via=relay" : "?via=tailscale";
  if (!values.host.empty()) out += "&host=" + form_urlencode_component(values.host);
  return out;
}

std::string render_phone_page(std::string_view page_template, std::string_view overlay,
                              const PhonePageValues& values) {
  std::string page(page_template);
  const std::string closing = std::string(overlay) + "</body>";
  replace_all(page, "</body>", closing);
  const std::string manifest = html_escape(phone_install_address("/manifest.webmanifest", values));
  replace_all(page, kManifestMarker, R"(<link rel="manifest" href=")" + manifest + R"(">)");
  replace_all(
      page, kAppleTitleMarker,
      R"(<meta name="apple-mobile-web-app-title" content=")" + html_escape(values.home_name) + R"(">)");
  replace_all(page, kTitleMarker, "<title>" + html_escape(values.title) + "</title>");
  return page;
}

std::string render_phone_manifest(std::string_view manifest_template, const PhonePageValues& values) {
  auto parsed = parse_json(manifest_template);
  Json manifest = parsed ? std::move(*parsed) : Json::object();
  if (!manifest.is_object()) return std::string(manifest_template);
  manifest["name"] = values.title;
  manifest["short_name"] = values.home_name;
  manifest["start_url"] = phone_install_address("/", values);
  return dump_json(manifest);
}

std::string service_worker_shell(std::string_view worker) {
  constexpr std::string_view marker = "const CACHE='";
  const auto at = worker.find(marker);
  if (at == std::string_view::npos) return "unknown";
  const std::string_view rest = worker.substr(at + marker.size());
  const std::string_view name = rest.substr(0, rest.find('\''));
  return name.empty() ? "unknown" : std::string(name);
}

void add_web_app_routes(Router& router) {
  router.add("GET", "/", [](const PhoneRequest& request, const RouteParams&) -> RouteReply {
    return PhoneResponse{200,
                         {{"Content-Type", "text/html; charset=utf-8"}},
                         render_phone_page(phone_page_template(), phone_overlay_script(),
                                           phone_page_values(connection_info(request)))};
  });
  router.add("GET", "/version", [](const PhoneRequest&, const RouteParams&) -> RouteReply {
    const Json body = Json::object({{"shell", service_worker_shell(phone_service_worker())}});
    return PhoneResponse{
        200, {{"Content-Type", "application/json"}, {"Cache-Control", "no-store"}}, dump_json(body)};
  });
  router.add(
      "GET", "/manifest.webmanifest", [](const PhoneRequest& request, const RouteParams&) -> RouteReply {
        return PhoneResponse{
            200,
            {{"Content-Type", "application/manifest+json"}, {"Cache-Control", "no-cache"}},
            render_phone_manifest(phone_manifest_template(), phone_page_values(connection_info(request)))};
      });
  router.add("GET", "/sw.js", [](const PhoneRequest&, const RouteParams&) -> RouteReply {
    return PhoneResponse{200,
                         {{"Content-Type", "text/javascript"}, {"Cache-Control", "no-cache"}},
                         std::string(phone_service_worker())};
  });
}

}  // namespace mossvane::companion

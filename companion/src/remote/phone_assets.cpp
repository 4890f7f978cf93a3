/*
 * Ties fixed URL paths to images embedded in the program, with one GET route for each table row. A
 * request ends in serve_fixed_asset, which finds the bytes by file name and copies them into the
 * reply.
 */
#include "remote/phone_assets.hpp"

#include <string>

namespace mossvane::companion {

namespace {

struct FixedAsset {
  std::string_view path;
  std::string_view file;
  std::string_view type;
};

constexpr FixedAsset kFixedAssets[] = {
    {"/icon-512-v2.png", "icon-512.png", "image/png"},
    {"/icon-192-v2.png", "icon-192.png", "image/png"},
    {"/icon-180-v2.png", "icon-180.png", "image/png"},
    {"/icon-maskable-512-v2.png", "icon-maskable-512.png", "image/png"},
    {"/icon-512.png", "icon-512.png", "image/png"},
    {"/icon-192.png", "icon-192.png", "image/png"},
    {"/icon-180.png", "icon-180.png", "image/png"},
    {"/icon-maskable-512.png", "icon-maskable-512.png", "image/png"},
    {"/vexil/operator.jpg", "operator.jpg", "image/jpeg"},
    {"/vexil/agent.jpg", "agent.jpg", "image/jpeg"},
};

PhoneResponse serve_fixed_asset(const FixedAsset& asset) {
  const auto bytes = embedded_phone_asset(asset.file);
  // A row whose file name is not embedded is still registered and shows up only here, as a 404.
  if (!bytes) return PhoneResponse{404, {}, {}};
  return PhoneResponse{
      200,
      {{"Content-Type", std::string(asset.type)}, {"Cache-Control", std::string(kImmutableCache)}},
      std::string(bytes->begin(), bytes->end())};
}

}  // namespace

void add_fixed_asset_routes(Router& router) {
  for (const FixedAsset& asset : kFixedAssets) {
    // The handler keeps a reference to the table row, not a copy. That holds because kFixedAssets
    // has static storage and so outlives the router's handlers; a row from a local table would
    // dangle.
    router.add(
        "GET", std::string(asset.path),
        [&asset](const PhoneRequest&, const RouteParams&) -> RouteReply { return serve_fixed_asset(asset); });
  }
}

}  // namespace mossvane::companion

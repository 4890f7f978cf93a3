// A phone link as a QR code picture: the link's UTF-8 bytes at error
// correction level M (the smallest version that holds them, segments
// chosen for the shortest bit stream, the mask of least penalty), drawn as
// 5-pixel modules inside a 4-module white border. The same text always
// gives the same picture.
//
// Pure; any thread. A text too long for a version 40 symbol gives none.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace mossvane {

inline constexpr int kQrModulePixels = 5;
inline constexpr int kQrBorderModules = 4;

struct QrImage {
  int side = 0;                    // pixels, both ways
  std::vector<std::uint8_t> rgba;  // straight rows, top first
  bool operator==(const QrImage&) const = default;
};

// The symbol's modules, row by row (true: dark); none when it cannot be
// encoded.
struct QrModules {
  int width = 0;
  std::vector<bool> dark;
};
std::optional<QrModules> encode_qr_modules(std::string_view text);

std::optional<QrImage> pairing_qr_image(std::string_view text);

}  // namespace mossvane

/*
 * Encodes text as a QR symbol with libqrencode and paints it into an RGBA buffer. pairing_qr_image
 * calls encode_qr_modules for the module grid, then enlarges each module into a square of pixels
 * inside the border. A failed encoding passes through both as an empty optional.
 */
#include "phone/pairing_qr.hpp"

#include <qrencode.h>

#include <memory>
#include <string>

namespace mossvane {

std::optional<QrModules> encode_qr_modules(std::string_view text) {
  // The library wants a terminated string: a link with a NUL in it cannot
  // be what the phone opens.
  if (text.find('\0') != std::string_view::npos) return std::nullopt;
  const std::string payload(text);
  // Version 0 lets the library pick the smallest symbol, and the final 1 keeps letter case. The
  // unique_ptr frees the symbol on every return path.
  std::unique_ptr<QRcode, decltype(&QRcode_free)> code(
      QRcode_encodeString(payload.c_str(), 0, QR_ECLEVEL_M, QR_MODE_8, 1), &QRcode_free);
  if (!code || code->width <= 0) return std::nullopt;
  QrModules out;
  out.width = code->width;
  const std::size_t n = static_cast<std::size_t>(code->width) * static_cast<std::size_t>(code->width);
  out.dark.resize(n);
  // Only the lowest bit of each byte tells dark from light; the others carry library bookkeeping.
  for (std::size_t i = 0; i < n; ++i) out.dark[i] = (code->data[i] & 1) != 0;
  return out;
}

std::optional<QrImage> pairing_qr_image(std::string_view text) {
  std::optional<QrModules> modules = encode_qr_modules(text);
  if (!modules) return std::nullopt;
  const int n = modules->width;
  QrImage image;
  image.side = (n + 2 * kQrBorderModules) * kQrModulePixels;
  // Starting from opaque white draws the border and light modules, so the loops paint only dark
  // ones.
  image.rgba.assign(static_cast<std::size_t>(image.side) * image.side * 4, 255);
  const int border = kQrBorderModules * kQrModulePixels;
  for (int y = 0; y < n; ++y) {
    for (int x = 0; x < n; ++x) {
      if (!modules->dark[static_cast<std::size_t>(y) * n + x]) continue;
      for (int py = 0; py < kQrModulePixels; ++py) {
        const int row = border + y * kQrModulePixels + py;
        for (int px = 0; px < kQrModulePixels; ++px) {
          const int col = border + x * kQrModulePixels + px;
          std::uint8_t* p = &image.rgba[(static_cast<std::size_t>(row) * image.side + col) * 4];
          p[0] = p[1] = p[2] = 0;
          p[3] = 255;
        }
      }
    }
  }
  return image;
}

}  // namespace mossvane

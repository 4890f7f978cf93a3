// Puts the phone subsystem's views in the window's seams: the settings
// window's "Account & Cloud" and phone companion pages, and the
// connect-phone dialog's body, bound to the application's state, the cloud
// account controller and the window's texture cache (the QR pictures are
// uploaded into it).
//
// Interface thread, once the window is up. Never fails.
#pragma once

#include "main/app.hpp"
#include "phone/phone_parts.hpp"
#include "widgets/texture_cache.hpp"

namespace mossvane {

// The QR pictures' side of the window's cache.
QrTextures qr_textures_of(TextureCache& cache);

void install_phone_views(App& app, TextureCache& textures);

}  // namespace mossvane

// The view tests' copy of the application's built font atlas. Building the
// atlas (FreeType rasterising every face at every size, then the packing)
// is nearly all of a view test's time, and every test process builds the
// same one, so the first process of a run saves what the build made and
// the later ones load it.
//
// The file lives beside the test program, in `view-fonts-cache/`, named
// by a key made of the program file's size and modification time, the
// system font files' sizes and modification times and the text size: a
// rebuilt program or a changed font never reads an old atlas. It is
// written to a temporary file and renamed into place, so a process never
// reads half of one; a file that is missing, short, of another key or
// malformed is ignored and the atlas is built as the window builds it.
//
// A loaded atlas holds what a built one does for drawing (pixels, glyphs,
// lookup tables, metrics, custom rectangles) with its font configurations
// kept without their font data: it cannot be built again.
//
// Threads: any; nothing here touches an ImGui context. Tests only.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "fonts/app_fonts.hpp"

namespace mossvane::testing {

// What a saved atlas must match to be used for `text_size`.
std::string app_fonts_cache_key(float text_size);

// The folder beside the running program that holds saved atlases.
std::filesystem::path app_fonts_cache_dir();

// The file's name inside the folder for `key`.
std::string app_fonts_cache_file_name(std::string_view key);

// Writes `fonts` (built, not installed) to `file` under `key`, through a
// temporary file renamed into place. False when it could not be written.
bool save_app_fonts(const AppFonts& fonts, const std::filesystem::path& file, std::string_view key);

// The fonts saved in `file`, or nothing when the file is missing, short,
// of another key or malformed.
std::optional<AppFonts> load_app_fonts(const std::filesystem::path& file, std::string_view key);

// The application's fonts for a view test: loaded from the folder when a
// matching file is there, else built with `build_app_fonts` and saved.
AppFonts cached_app_fonts(float text_size = 14.0f);

}  // namespace mossvane::testing

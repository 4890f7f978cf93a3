# Every library of the stack is looked up here once; layers link the
# imported targets defined below and never call find_package themselves.
set(THREADS_PREFER_PTHREAD_FLAG ON)
find_package(Threads REQUIRED)
find_package(PkgConfig REQUIRED)
find_package(nlohmann_json 3.11 REQUIRED)
find_package(fmt REQUIRED)
find_package(CURL REQUIRED)
find_package(OpenSSL REQUIRED)
find_package(Boost 1.74 REQUIRED)
find_package(GTest REQUIRED)
find_package(benchmark REQUIRED)
find_package(yaml-cpp REQUIRED)
find_package(ICU REQUIRED COMPONENTS uc i18n data)
find_package(simdjson REQUIRED)

pkg_check_modules(PCRE2 REQUIRED IMPORTED_TARGET libpcre2-8)
pkg_check_modules(LIBSECRET REQUIRED IMPORTED_TARGET libsecret-1)
pkg_check_modules(LIBZIP REQUIRED IMPORTED_TARGET libzip)
pkg_check_modules(QRENCODE REQUIRED IMPORTED_TARGET libqrencode)
pkg_check_modules(WEBP REQUIRED IMPORTED_TARGET libwebp)
# libvterm: only the terminal's reference in tests and benchmarks.
pkg_check_modules(VTERM REQUIRED IMPORTED_TARGET vterm)
pkg_check_modules(STB REQUIRED IMPORTED_TARGET stb)
pkg_check_modules(TOMLPP REQUIRED IMPORTED_TARGET tomlplusplus)
pkg_check_modules(UUID REQUIRED IMPORTED_TARGET uuid)
pkg_check_modules(MD4C REQUIRED IMPORTED_TARGET md4c)
pkg_check_modules(SOURCE_HIGHLIGHT REQUIRED IMPORTED_TARGET source-highlight)
pkg_check_modules(SDL2 REQUIRED IMPORTED_TARGET sdl2)
pkg_check_modules(FREETYPE REQUIRED IMPORTED_TARGET freetype2)

# Dear ImGui 1.86, compiled here from the sources scripts/install-deps
# unpacks (Debian's source package of that release): with 32-bit characters,
# so text above U+FFFF (emoji, rarer CJK) survives every text field and is
# drawn, and with FreeType as the rasteriser. Both are public definitions,
# so every file that includes the toolkit sees the same ImWchar and the same
# layouts. The SDL2 and OpenGL3 back ends and the std::string helpers are
# part of the library. Its files stay separate objects (no unity batches):
# the app wraps the toolkit's text entry points at link time
# (app/CMakeLists.txt), which reaches only calls between objects.
set(_imgui_default_dir "$ENV{HOME}/.cache")
if(DEFINED ENV{XDG_CACHE_HOME} AND NOT "$ENV{XDG_CACHE_HOME}" STREQUAL "")
  set(_imgui_default_dir "$ENV{XDG_CACHE_HOME}")
endif()
if(DEFINED ENV{MOSSVANE_IMGUI_DIR} AND NOT "$ENV{MOSSVANE_IMGUI_DIR}" STREQUAL "")
  set(_imgui_default_dir "$ENV{MOSSVANE_IMGUI_DIR}")
else()
  set(_imgui_default_dir "${_imgui_default_dir}/mossvane/imgui-1.86+ds-1")
endif()
set(MOSSVANE_IMGUI_DIR "${_imgui_default_dir}" CACHE PATH "Dear ImGui 1.86's sources (scripts/install-deps)")
if(NOT EXISTS "${MOSSVANE_IMGUI_DIR}/imgui.cpp")
  message(FATAL_ERROR "Dear ImGui's sources are not in ${MOSSVANE_IMGUI_DIR}: run scripts/install-deps")
endif()
find_package(OpenGL REQUIRED)
add_library(mossvane_imgui STATIC
  ${MOSSVANE_IMGUI_DIR}/imgui.cpp
  ${MOSSVANE_IMGUI_DIR}/imgui_draw.cpp
  ${MOSSVANE_IMGUI_DIR}/imgui_tables.cpp
  ${MOSSVANE_IMGUI_DIR}/imgui_widgets.cpp
  ${MOSSVANE_IMGUI_DIR}/misc/freetype/imgui_freetype.cpp
  ${MOSSVANE_IMGUI_DIR}/misc/cpp/imgui_stdlib.cpp
  ${MOSSVANE_IMGUI_DIR}/backends/imgui_impl_sdl.cpp
  ${MOSSVANE_IMGUI_DIR}/backends/imgui_impl_opengl3.cpp)
target_include_directories(mossvane_imgui SYSTEM PUBLIC
  ${MOSSVANE_IMGUI_DIR} ${MOSSVANE_IMGUI_DIR}/misc/freetype ${MOSSVANE_IMGUI_DIR}/misc/cpp)
target_compile_definitions(mossvane_imgui PUBLIC IMGUI_USE_WCHAR32 IMGUI_ENABLE_FREETYPE)
target_link_libraries(mossvane_imgui PUBLIC PkgConfig::SDL2 PkgConfig::FREETYPE OpenGL::GL ${CMAKE_DL_LIBS})
# Third-party code: built without the project's warnings, as the prebuilt
# library was.
target_compile_options(mossvane_imgui PRIVATE -w)
add_library(mossvane_gui INTERFACE)
target_link_libraries(mossvane_gui INTERFACE mossvane_imgui)

# Snowball's stemmers (Debian's libstemmer ships no pkg-config file).
find_library(STEMMER_LIBRARY NAMES stemmer REQUIRED)
find_path(STEMMER_INCLUDE_DIR NAMES libstemmer.h REQUIRED)
add_library(mossvane_stemmer UNKNOWN IMPORTED)
set_target_properties(mossvane_stemmer PROPERTIES IMPORTED_LOCATION ${STEMMER_LIBRARY}
  INTERFACE_INCLUDE_DIRECTORIES ${STEMMER_INCLUDE_DIR})

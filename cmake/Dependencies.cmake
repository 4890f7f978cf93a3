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

# Dear ImGui 1.86 ships as one static archive holding the SDL2, OpenGL3 and
# FreeType back ends. Link order matters: imgui, then SDL2, then FreeType.
# As an imported archive that names what it needs, those always follow it on
# the link line, even when another library already pulled FreeType in
# earlier (a plain list would be merged into that earlier place, and with
# --as-needed the archive's FreeType calls were then left unresolved).
find_library(IMGUI_LIBRARY NAMES imgui REQUIRED)
find_path(IMGUI_INCLUDE_DIR NAMES imgui.h PATH_SUFFIXES imgui REQUIRED)
find_package(OpenGL REQUIRED)
add_library(mossvane_imgui STATIC IMPORTED)
set_target_properties(mossvane_imgui PROPERTIES IMPORTED_LOCATION ${IMGUI_LIBRARY}
  INTERFACE_LINK_LIBRARIES "PkgConfig::SDL2;PkgConfig::FREETYPE;OpenGL::GL;${CMAKE_DL_LIBS}")
add_library(mossvane_gui INTERFACE)
target_include_directories(mossvane_gui INTERFACE ${IMGUI_INCLUDE_DIR})
target_link_libraries(mossvane_gui INTERFACE mossvane_imgui)

# Snowball's stemmers (Debian's libstemmer ships no pkg-config file).
find_library(STEMMER_LIBRARY NAMES stemmer REQUIRED)
find_path(STEMMER_INCLUDE_DIR NAMES libstemmer.h REQUIRED)
add_library(mossvane_stemmer UNKNOWN IMPORTED)
set_target_properties(mossvane_stemmer PROPERTIES IMPORTED_LOCATION ${STEMMER_LIBRARY}
  INTERFACE_INCLUDE_DIRECTORIES ${STEMMER_INCLUDE_DIR})

# One interface target carries the project's warning flags so every layer
# (and every test) compiles under the same rules.
#
# GCC's maybe-uninitialized analysis is precise only with the passes -O2
# runs: at -O1 (MOSSVANE_OPT_LEVEL 1, a CI build) it reports optionals and
# variants that are set on every path, so such a build leaves it out. Every
# -O2 build, `make run`'s among them, keeps it.
add_library(mossvane_warnings INTERFACE)
target_compile_options(mossvane_warnings INTERFACE
  -Wall -Wextra -Wno-missing-field-initializers
  $<$<AND:$<COMPILE_LANGUAGE:CXX>,$<NOT:$<CONFIG:Debug>>,$<STREQUAL:${MOSSVANE_OPT_LEVEL},1>>:-Wno-maybe-uninitialized>
  $<$<BOOL:${MOSSVANE_WERROR}>:-Werror>)

# One interface target carries the project's warning flags so every layer
# (and every test) compiles under the same rules.
add_library(mossvane_warnings INTERFACE)
target_compile_options(mossvane_warnings INTERFACE
  -Wall -Wextra -Wno-missing-field-initializers
  $<$<BOOL:${MOSSVANE_WERROR}>:-Werror>)

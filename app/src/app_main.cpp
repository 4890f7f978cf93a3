#include "app_main.hpp"

#include <cstdio>

namespace mossvane {
int app_main(int, char**) {
  std::puts("[boot] window shell not built yet");
  return 0;
}
}  // namespace mossvane

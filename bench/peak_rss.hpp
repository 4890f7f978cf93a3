#pragma once

#include <cstdlib>
#include <fstream>
#include <string>

namespace mossvane::bench {

// Resets the process's resident high-water mark (Linux: "5" to clear_refs).
inline void reset_peak_rss() { std::ofstream("/proc/self/clear_refs") << "5"; }

// The resident high-water mark since the last reset, in MiB.
inline double peak_rss_mib() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::strtod(line.c_str() + 6, nullptr) / 1024.0;
  }
  return 0;
}

}  // namespace mossvane::bench

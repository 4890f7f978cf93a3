#include "command_output.hpp"

#include <cstdio>
#include <string>

namespace mossvane::headless {

int usage_error(std::string_view command, std::string_view message, std::string_view usage) {
  std::string text = "mossvane-headless ";
  text.append(command).append(": ").append(message).append("\n");
  if (!usage.empty()) text.append("\nusage:\n").append(usage);
  std::fwrite(text.data(), 1, text.size(), stderr);
  return 2;
}

int report_failure(std::string_view message) {
  std::string line(message);
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), stderr);
  return 1;
}

void print_line(std::string_view text) {
  std::string line(text);
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), stdout);
}

}  // namespace mossvane::headless

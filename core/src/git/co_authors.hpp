// Co-author trailers of commit messages ("Co-authored-by: Name <address>").
//
// Threads: any. Nothing here keeps state. Nothing fails: a line that is not
// a trailer gives none.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mossvane {

struct CoAuthor {
  std::string name;
  std::string email;  // possibly empty
  bool operator==(const CoAuthor&) const = default;
};

// One trailer line: "Co-authored-by:" or "Co-Authored-By:" exactly (after
// trimming the line), then "Name <address>" or a bare name.
std::optional<CoAuthor> parse_co_author_trailer(std::string_view line);

// Every trailer line of a message, in line order (CR LF and LF line ends
// read the same).
std::vector<CoAuthor> parse_co_author_trailers(std::string_view message);

}  // namespace mossvane

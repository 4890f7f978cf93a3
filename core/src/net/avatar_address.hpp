// Whether an address may be asked for a commit author's portrait: only
// https ones are (an avatar fetch over plain http would tell the network
// whose commits are on screen).
#pragma once

#include <string_view>

namespace mossvane {

// "https://" in any letter case, followed by something.
bool is_https_address(std::string_view url);

}  // namespace mossvane

// Words and summary lines the brain shows: where a recalled item comes from
// and the one-line summary of a maintenance pass.
//
// Threads: any. Nothing here keeps state. Nothing fails.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "memory/record.hpp"

namespace mossvane {

// "project", "global" or "team": how the origin of a recalled item (and each
// entry of its `via` list) is written.
std::string_view recall_origin_word(MemoryStoreScope origin);

// "{a} dup pairs · {b} prune · {c} promote · {d} isolated · {e} derived ·
// {f} edges evaporated".
std::string maintenance_summary_line(std::uint64_t dup_pairs, std::uint64_t prune, std::uint64_t promote,
                                     std::uint64_t isolated, std::uint64_t derived,
                                     std::uint64_t edges_evaporated);

}  // namespace mossvane

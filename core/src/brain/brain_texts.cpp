/*
 * Gives the words the brain shows for a store scope and for the counts of a maintenance pass, both
 * computed from the arguments alone.
 */
#include "brain/brain_texts.hpp"

namespace mossvane {

std::string_view recall_origin_word(MemoryStoreScope origin) { return to_string(origin); }

// Labels stay the same whatever the count, so one pair reads "1 dup pairs". All six counts share
// one type, so the compiler won't catch swapped arguments.
std::string maintenance_summary_line(std::uint64_t dup_pairs, std::uint64_t prune, std::uint64_t promote,
                                     std::uint64_t isolated, std::uint64_t derived,
                                     std::uint64_t edges_evaporated) {
  static constexpr std::string_view kDot = " \u00b7 ";
  std::string out = std::to_string(dup_pairs) + " dup pairs";
  out.append(kDot).append(std::to_string(prune)).append(" prune");
  out.append(kDot).append(std::to_string(promote)).append(" promote");
  out.append(kDot).append(std::to_string(isolated)).append(" isolated");
  out.append(kDot).append(std::to_string(derived)).append(" derived");
  out.append(kDot).append(std::to_string(edges_evaporated)).append(" edges evaporated");
  return out;
}

}  // namespace mossvane

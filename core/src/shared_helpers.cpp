/*
 * Turns raw values from several subsystems into small results such as display strings, yes-or-no
 * answers and filtered lists. Most functions only read their input, so calls are independent; the
 * project entry finder also advances the caller's index, and the slot setter writes under the
 * slot's mutex. Private helpers for trimming, prefix tests and path components sit underneath. The
 * message visibility test relies on the harness text test, which uses the trimmer and the prefix
 * test, and the multi-line trailer parser hands each line to the single-line one.
 */
#include "shared_helpers.hpp"

#include <cstdio>
#include <system_error>

#include "base/utf8.hpp"
#include "extensions/backup_category.hpp"
#include "base/text_util.hpp"

namespace mossvane {
namespace fs = std::filesystem;

namespace {

// Decodes one code point at a time into a scratch position, and moves begin only once that code
// point proves to be white space. An ideographic space therefore advances begin by its three
// bytes. The result is a view into the caller's buffer and must not outlive it.
std::string_view trim_start(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    std::size_t pos = begin;
    auto c = utf8_decode_next(text, pos);
    if (!c || !memory_text::is_unicode_space(*c)) break;
    begin = pos;
  }
  return text.substr(begin);
}

// substr clamps its length, so a text shorter than the prefix compares unequal instead of being
// read past its end.
bool starts_with(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

// The components that decide path identity: empty ones (doubled or trailing
// separators) never count, and "." counts only as the very first component.
std::vector<std::string> identity_components(const fs::path& path) {
  std::vector<std::string> out;
  for (const auto& part : path) {
    const std::string& text = part.native();
    if (text.empty()) continue;
    // At the front "." is kept, so "./x" and "x" stay different, while "x/./y" yields x and y.
    if (text == "." && !out.empty()) continue;
    out.push_back(text);
  }
  return out;
}

}  // namespace

std::string format_byte_size(std::uint64_t bytes) {
  if (bytes == 0) return "0 B";
  struct Unit {
    std::uint64_t divisor;
    const char* name;
  };
  // Order matters, since the first divisor not above the count wins: 1536 passes over GB and MB
  // and prints as "1.50 KB". The divisor 1 catches every remaining nonzero count.
  static constexpr Unit kUnits[] = {{1ull << 30, "GB"}, {1ull << 20, "MB"}, {1ull << 10, "KB"}, {1, "B"}};
  for (const auto& unit : kUnits) {
    if (unit.divisor <= bytes) {
      char buffer[64];
      std::snprintf(buffer, sizeof buffer, "%.2f %s",
                    static_cast<double>(bytes) / static_cast<double>(unit.divisor), unit.name);
      return buffer;
    }
  }
  return "0 B";
}

bool same_path(const fs::path& a, const fs::path& b) {
  std::error_code ea;
  std::error_code eb;
  // The error_code overloads report a missing file instead of throwing. Both calls must succeed,
  // because a resolved absolute path set against an unresolved one could differ for the same file.
  fs::path ca = fs::canonical(a, ea);
  fs::path cb = fs::canonical(b, eb);
  if (!ea && !eb) return identity_components(ca) == identity_components(cb);
  return identity_components(a) == identity_components(b);
}

std::optional<std::string> normal_component_text(const fs::path& component) {
  const std::string& text = component.native();
  if (text.empty() || text == "." || text == "..") return std::nullopt;
  // A root, or anything that is not a single name.
  if (text.find('/') != std::string::npos) return std::nullopt;
  return utf8_sanitize(text);
}

bool is_harness_user_text(std::string_view text) {
  std::string_view rest = trim_start(text);
  return starts_with(rest, kHarnessWrapUpPrefix) || starts_with(rest, kHarnessMissionPrefix);
}

bool is_operator_visible_message(const ApiMessage& message) {
  if (message.get_if<api_message::System>() != nullptr) return false;
  // Only user texts are inspected, so an assistant message that opens with the same words stays
  // visible.
  if (const auto* user = message.get_if<api_message::User>()) return !is_harness_user_text(user->text);
  return true;
}

std::optional<CoAuthor> parse_co_author_trailer(std::string_view line) {
  static constexpr std::string_view kLower = "Co-authored-by:";
  static constexpr std::string_view kTitle = "Co-Authored-By:";
  std::string_view trimmed = memory_text::trim(line);
  if (!starts_with(trimmed, kLower) && !starts_with(trimmed, kTitle)) return std::nullopt;
  // Both spellings have the same length, so one size serves to cut off either; a spelling of
  // another length would need its own cut.
  std::string_view rest = memory_text::trim(trimmed.substr(kLower.size()));
  std::size_t lt = rest.find('<');
  // Without a bracket the whole rest is the name. A line holding just the prefix still counts as a
  // match and gives two empty strings.
  if (lt == std::string_view::npos) return CoAuthor{std::string(rest), std::string()};
  std::string_view email = rest.substr(lt + 1);
  while (!email.empty() && email.back() == '>') email.remove_suffix(1);
  return CoAuthor{std::string(memory_text::trim(rest.substr(0, lt))), std::string(memory_text::trim(email))};
}

std::vector<CoAuthor> parse_co_author_trailers(std::string_view message) {
  std::vector<CoAuthor> out;
  std::size_t start = 0;
  // The bound includes size() so that an empty last line, or an empty message, is still one pass;
  // find then returns npos and the loop ends.
  while (start <= message.size()) {
    std::size_t end = message.find('\n', start);
    // A CR before the newline stays in this view and is removed by the trimming in the single-line
    // parser.
    std::string_view line =
        message.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (auto author = parse_co_author_trailer(line)) out.push_back(std::move(*author));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return out;
}

std::string short_excerpt(std::string_view text) {
  // Trimming comes first so that leading white space does not use up part of the 80 characters.
  return std::string(utf8_cut(memory_text::trim(text), 80));
}

std::string_view recall_origin_word(MemoryStoreScope origin) {
  switch (origin) {
    case MemoryStoreScope::Project:
      return "project";
    case MemoryStoreScope::Global:
      return "global";
    case MemoryStoreScope::Team:
      return "team";
  }
  // Reached only for a value outside the cases above.
  return "project";
}

std::vector<std::uint8_t> parse_backup_categories(const std::vector<std::string>& names) {
  std::vector<std::uint8_t> out;
  for (const auto& name : names) {
    // The test is for presence, not value, so a category whose code is 0 is kept.
    if (auto code = backup_category_code(name)) out.push_back(*code);
  }
  return out;
}

Json mcp_call_arguments(const Json& arguments) {
  if (arguments.is_null()) return Json::object();
  return arguments;
}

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

std::vector<std::string> nonblank_json_strings(const Json& array) {
  std::vector<std::string> out;
  // Iterating a JSON object would visit its values, so without this check an object holding
  // strings would give results.
  if (!array.is_array()) return out;
  for (const auto& element : array) {
    if (!element.is_string()) continue;
    std::string_view trimmed = memory_text::trim(element.get_ref<const std::string&>());
    if (!trimmed.empty()) out.emplace_back(trimmed);
  }
  return out;
}

std::vector<std::string> verified_item_texts(const std::vector<StatusTexts>& entries) {
  std::vector<std::string> out;
  for (const auto& entry : entries) {
    if (entry.status != "verified" && entry.status != "completed") continue;
    out.insert(out.end(), entry.texts.begin(), entry.texts.end());
  }
  return out;
}

std::optional<fs::path> next_dotnet_project_entry(const std::vector<fs::path>& entries, std::size_t& next) {
  while (next < entries.size()) {
    // The index moves before any test, so neither a skipped nor a returned entry is seen again
    // when the caller passes the same index back.
    const fs::path& entry = entries[next++];
    // extension() takes only the last suffix, with its dot: "app.csproj.bak" gives ".bak", and a
    // name like ".sln" has none.
    std::string extension = entry.filename().extension().native();
    if (extension.size() < 2) continue;  // none, or a bare trailing dot
    extension.erase(0, 1);
    if (!utf8_is_valid(extension)) continue;
    extension = memory_text::ascii_lower(extension);
    if (extension == "csproj" || extension == "fsproj" || extension == "sln") return entry;
  }
  return std::nullopt;
}

void set_shared_text(SharedSlot<std::optional<std::string>>& slot, std::string_view text) {
  // The mutex is not recursive, so the slot's own get() must not be called while this lock is
  // held.
  std::lock_guard lock(slot.mutex);
  if (memory_text::trim(text).empty()) {
    slot.value.reset();
  } else {
    slot.value = std::string(text);
  }
}

std::string join_strings(const std::vector<std::string>& texts, std::string_view separator) {
  std::string out;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    // Empty texts still get their separator: "a", "" and "b" joined with "," give "a,,b".
    if (i > 0) out += separator;
    out += texts[i];
  }
  return out;
}

}  // namespace mossvane

#include "run/compaction.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <iterator>
#include <system_error>

#include <fmt/format.h>

#include "base/time.hpp"
#include "base/utf8.hpp"
#include "providers/request_helpers.hpp"
#include "store/paths.hpp"

namespace mossvane {

namespace fs = std::filesystem;
namespace am = api_message;

namespace {

constexpr std::size_t kKeepHead = 2;
constexpr std::size_t kKeepTail = 8;
constexpr std::size_t kMinMessages = kKeepHead + kKeepTail;  // compaction needs more than this
constexpr std::size_t kClearKeepResults = 6;
constexpr std::size_t kClearMinChars = 200;
constexpr std::size_t kSummaryMinChars = 960;
constexpr std::size_t kTranscriptLineChars = 800;
constexpr std::size_t kTranscriptMaxChars = 24'000;
constexpr std::size_t kTruncateChars = 240;

bool is_tool(const ApiMessage& m) { return m.get_if<am::Tool>() != nullptr; }
bool is_opaque(const ApiMessage& m) { return m.get_if<am::Opaque>() != nullptr; }

std::uint64_t token_estimate(const std::vector<ApiMessage>& messages) {
  return conversation_char_count(messages) / 4;
}

// Keeps an index pointing at the same message across an erase of
// [first, last) that may put `replacements` messages in its place.
void shift_anchors(MessageAnchors anchors, std::size_t first, std::size_t last, std::size_t replacements) {
  for (std::optional<std::size_t>* anchor : anchors) {
    if (anchor == nullptr || !anchor->has_value()) continue;
    const std::size_t i = **anchor;
    if (i < first) continue;
    if (i < last) {
      anchor->reset();
      continue;
    }
    **anchor = i - (last - first) + replacements;
  }
}

void erase_range(std::vector<ApiMessage>& messages, std::size_t first, std::size_t last,
                 MessageAnchors anchors) {
  messages.erase(messages.begin() + static_cast<std::ptrdiff_t>(first),
                 messages.begin() + static_cast<std::ptrdiff_t>(last));
  shift_anchors(anchors, first, last, 0);
}

void replace_range(std::vector<ApiMessage>& messages, std::size_t first, std::size_t last, ApiMessage with,
                   MessageAnchors anchors) {
  messages.erase(messages.begin() + static_cast<std::ptrdiff_t>(first),
                 messages.begin() + static_cast<std::ptrdiff_t>(last));
  messages.insert(messages.begin() + static_cast<std::ptrdiff_t>(first), std::move(with));
  shift_anchors(anchors, first, last, 1);
}

// Message `at` and the tool results that directly follow it.
std::size_t block_length(const std::vector<ApiMessage>& messages, std::size_t at) {
  std::size_t end = at + 1;
  while (end < messages.size() && is_tool(messages[end])) ++end;
  return end - at;
}

std::string* message_text(ApiMessage& message) {
  if (auto* s = std::get_if<am::System>(&message.value)) return &s->text;
  if (auto* u = std::get_if<am::User>(&message.value)) return &u->text;
  if (auto* t = std::get_if<am::Tool>(&message.value)) return &t->content;
  if (auto* a = std::get_if<am::Assistant>(&message.value)) return a->content ? &*a->content : nullptr;
  return nullptr;
}

std::string history_entry(std::size_t n, const ApiMessage& message) {
  if (const auto* s = message.get_if<am::System>())
    return fmt::format("## [{}] system/user\n{}\n\n", n, s->text);
  if (const auto* u = message.get_if<am::User>())
    return fmt::format("## [{}] system/user\n{}\n\n", n, u->text);
  if (const auto* a = message.get_if<am::Assistant>()) {
    std::string out = fmt::format("## [{}] assistant\n{}\n", n, a->content.value_or(""));
    for (const ApiToolCall& call : a->tool_calls) {
      out += fmt::format("tool_call {} {} {}\n", call.id, call.name, call.arguments);
    }
    out += "\n";
    return out;
  }
  if (const auto* t = message.get_if<am::Tool>()) {
    return fmt::format("## [{}] tool[{}]\n{}\n\n", n, t->tool_call_id, t->content);
  }
  return fmt::format("## [{}] provider-compaction\n[opaque]\n\n", n);
}

std::string transcript_line(const ApiMessage& message) {
  if (const auto* s = message.get_if<am::System>()) return "system/user: " + s->text;
  if (const auto* u = message.get_if<am::User>()) return "system/user: " + u->text;
  if (const auto* a = message.get_if<am::Assistant>()) {
    std::string calls;
    for (const ApiToolCall& call : a->tool_calls) {
      if (!calls.empty()) calls += ", ";
      calls += fmt::format("{}({})", call.name, utf8_cut(call.arguments, 160));
    }
    return fmt::format("assistant: {} tools=[{}]", a->content.value_or(""), calls);
  }
  if (const auto* t = message.get_if<am::Tool>())
    return fmt::format("tool[{}]: {}", t->tool_call_id, t->content);
  return "provider-compaction: [opaque]";
}

std::string relative_to_root(const fs::path& path, const fs::path& root) {
  const fs::path rel = path.lexically_relative(root);
  std::string text = (!rel.empty() && *rel.begin() != "..") ? rel.generic_string() : path.generic_string();
  for (char& c : text) {
    if (c == '\\') c = '/';
  }
  return text;
}

}  // namespace

std::uint64_t compaction_budget(std::uint64_t window, std::uint64_t reserve) {
  const std::uint64_t room = window > reserve ? window - reserve : 0;
  return room * 6 / 10;
}

CompactRange compactable_range(const std::vector<ApiMessage>& messages) {
  if (messages.size() <= kMinMessages) return {};
  CompactRange range{kKeepHead, messages.size() - kKeepTail};
  // A result at the start belongs to a call before the range: keep them together.
  while (range.first < range.last && is_tool(messages[range.first])) ++range.first;
  // A result just past the end belongs to a call inside: leave that call out too.
  if (is_tool(messages[range.last])) {
    while (range.last > range.first && is_tool(messages[range.last])) --range.last;
  }
  if (range.last < range.first) range.last = range.first;
  return range;
}

std::size_t maybe_compact(std::vector<ApiMessage>& messages, std::uint64_t window, std::uint64_t reserve,
                          const CompactionOptions& options) {
  if (window == 0) return 0;
  const std::uint64_t budget = compaction_budget(window, reserve);
  auto over = [&] { return budget < token_estimate(messages); };
  if (!over()) return 0;

  const std::optional<std::string> history =
      write_compaction_history(options.brain_root, options.workspace_root, messages);
  std::size_t steps = clear_old_tool_results(messages);
  if (steps > 0) add_compaction_notice(messages, history);

  if (over()) {
    if (options.summariser && summarize_old_turns(messages, options.summariser, options.anchors)) {
      ++steps;
      add_compaction_notice(messages, history);
    } else {
      const CompactRange range = compactable_range(messages);
      std::size_t changed = 0;
      for (std::size_t i = range.first; i < range.last; ++i) {
        if (truncate_message(messages[i])) ++changed;
      }
      steps += changed;
      if (changed > 0) add_compaction_notice(messages, history);
    }
  }

  // Last resort: drop whole old turns (a call never leaves without its results).
  while (over() && messages.size() > kMinMessages) {
    const CompactRange range = compactable_range(messages);
    if (range.empty()) break;
    std::size_t at = range.first;
    if (is_opaque(messages[at])) {
      ++at;
      while (at < range.last && is_opaque(messages[at])) ++at;
      if (at >= range.last) return steps;
    }
    const std::size_t block = block_length(messages, at);
    if (block > range.last - at) break;
    erase_range(messages, at, at + block, options.anchors);
    steps += block;
  }
  return steps;
}

std::optional<std::string> write_compaction_history(const fs::path& brain_root,
                                                    const fs::path& workspace_root,
                                                    const std::vector<ApiMessage>& messages) {
  if (messages.size() <= kMinMessages) return std::nullopt;
  static std::atomic<std::uint64_t> counter{1};
  const fs::path& root = brain_root.empty() ? workspace_root : brain_root;
  const fs::path folder = workspace_state_dir(root) / "cache" / "compaction-history";
  if (!ensure_private_state_dir(root, folder, PrivateLeaf::Narrow)) return std::nullopt;
  std::string text =
      "# Compacted conversation history\n\nGrep/Read this file to recover details from turns compacted out "
      "of the model context.\n\n";
  const std::size_t last = messages.size() - kKeepTail;
  for (std::size_t i = kKeepHead; i < last; ++i) text += history_entry(i - kKeepHead, messages[i]);
  const fs::path path = folder / fmt::format("compact-{}-{}.txt", unix_millis_now(), counter.fetch_add(1));
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return std::nullopt;
  std::string_view rest = text;
  while (!rest.empty()) {
    const ssize_t n = ::write(fd, rest.data(), rest.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    rest.remove_prefix(static_cast<std::size_t>(n));
  }
  const bool closed = ::close(fd) == 0;
  if (!rest.empty() || !closed) {
    ::unlink(path.c_str());
    return std::nullopt;
  }
  return relative_to_root(path, workspace_root);
}

std::size_t clear_old_tool_results(std::vector<ApiMessage>& messages) {
  std::vector<std::size_t> results;
  for (std::size_t i = 0; i < messages.size(); ++i) {
    if (is_tool(messages[i])) results.push_back(i);
  }
  if (results.size() <= kClearKeepResults) return 0;
  std::size_t replaced = 0;
  for (std::size_t k = 0; k + kClearKeepResults < results.size(); ++k) {
    auto& tool = std::get<am::Tool>(messages[results[k]].value);
    const std::size_t chars = utf8_count(tool.content);
    if (chars < kClearMinChars || tool.content.starts_with(kClearedToolResultPrefix)) continue;
    tool.content =
        fmt::format("{} {} chars; full output is in the operator transcript, durable facts are in the brain]",
                    kClearedToolResultPrefix, chars);
    ++replaced;
  }
  return replaced;
}

void add_compaction_notice(std::vector<ApiMessage>& messages,
                           const std::optional<std::string>& history_path) {
  for (const ApiMessage& m : messages) {
    const auto* user = m.get_if<am::User>();
    if (user != nullptr && user->text.starts_with(kCompactionNotice)) return;
  }
  std::string text(kCompactionNotice);
  if (history_path && std::filesystem::path(*history_path).is_absolute()) {
    // Outside the workspace (a mission worktree keeps it under the project):
    // Read and Grep stop at the workspace, ReadExternal takes absolute paths.
    text += fmt::format(
        " Earlier turns were written in full to `{}`, outside this workspace. ReadExternal that file (with "
        "offset and limit) to recover details.",
        *history_path);
  } else if (history_path) {
    text +=
        fmt::format(" Earlier turns were written in full to `{}`. Grep/Read that file to recover details.",
                    *history_path);
  } else {
    text +=
        " Re-read a file only when you need a specific span those notes do not include — use Read with "
        "offset "
        "and limit.";
  }
  messages.push_back(am::User{std::move(text)});
}

bool summarize_old_turns(std::vector<ApiMessage>& messages, const ConversationSummariser& summariser,
                         MessageAnchors anchors) {
  if (messages.size() <= kMinMessages || !summariser) return false;
  const CompactRange range = compactable_range(messages);
  if (range.empty()) return false;
  const std::string transcript = summariser_transcript(
      std::span<const ApiMessage>(messages.data() + range.first, range.last - range.first));
  if (utf8_count(transcript) < kSummaryMinChars) return false;
  Result<std::string> reply = summariser(kSummariserSystemPrompt, transcript);
  if (!reply) return false;
  const std::string_view summary = trim_unicode(*reply);
  if (summary.empty()) return false;
  replace_range(messages, range.first, range.last,
                am::User{std::string(kCompactSummaryPrefix) + std::string(summary)}, anchors);
  return true;
}

bool truncate_message(ApiMessage& message) {
  std::string* text = message_text(message);
  if (text == nullptr || utf8_count(*text) <= kTruncateChars) return false;
  // Already cut: cutting again would count as progress without saving anything.
  if (text->ends_with(kElidedTextSuffix)) return false;
  *text = std::string(utf8_cut(*text, kTruncateChars)) + std::string(kElidedTextSuffix);
  return true;
}

std::string summariser_transcript(std::span<const ApiMessage> messages) {
  std::string out;
  std::size_t chars = 0;
  for (const ApiMessage& m : messages) {
    const std::string line = transcript_line(m);
    const std::string_view cut = utf8_cut(line, kTranscriptLineChars);
    out.append(cut);
    out.push_back('\n');
    chars += utf8_count(cut) + 1;
    if (chars > kTranscriptMaxChars) {
      out += "…[truncated for summarizer]\n";
      break;
    }
  }
  return out;
}

std::optional<Json> find_compaction_item(const Json& response) {
  auto is_item = [](const Json& v) {
    return v.is_object() && v.contains("type") && v["type"].is_string() && v["type"] == "compaction";
  };
  auto first_in = [&](const Json& array) -> std::optional<Json> {
    if (!array.is_array()) return std::nullopt;
    for (const Json& v : array) {
      if (is_item(v)) return v;
    }
    return std::nullopt;
  };
  if (response.is_object()) {
    if (response.contains("output")) {
      if (auto item = first_in(response["output"])) return item;
    }
    if (response.contains("input")) {
      if (auto item = first_in(response["input"])) return item;
    }
  }
  if (response.is_array()) {
    if (auto item = first_in(response)) return item;
  }
  if (is_item(response)) return response;
  return std::nullopt;
}

bool apply_native_compaction(std::vector<ApiMessage>& messages, const Json& item, MessageAnchors anchors) {
  if (messages.size() <= kMinMessages) return false;
  const CompactRange range = compactable_range(messages);
  if (range.empty()) return false;
  replace_range(messages, range.first, range.last, am::Opaque{item}, anchors);
  return true;
}

bool conversation_is_well_formed(const std::vector<ApiMessage>& messages) {
  std::vector<std::string> open;
  bool in_results = false;
  for (const ApiMessage& m : messages) {
    if (const auto* tool = m.get_if<am::Tool>()) {
      if (!in_results) return false;
      auto it = std::find(open.begin(), open.end(), tool->tool_call_id);
      if (it == open.end()) return false;
      open.erase(it);
      continue;
    }
    if (!open.empty()) return false;
    in_results = false;
    if (const auto* a = m.get_if<am::Assistant>()) {
      for (const ApiToolCall& call : a->tool_calls) open.push_back(call.id);
      in_results = !open.empty();
    }
  }
  return open.empty();
}

}  // namespace mossvane

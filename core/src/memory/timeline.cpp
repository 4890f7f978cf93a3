/*
 * Appends events to the workspace timeline, reads them back, and tests a record for the chat
 * season tags. An append turns one event into a JSON line and writes it at the end of the file; a
 * read loads the whole file, cuts it at line ends and hands each line that is not blank to the
 * parser. No state is kept between calls, so writer and reader meet only in the file.
 */
#include "memory/timeline.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>

#include "base/record_reader.hpp"
#include "base/time.hpp"
#include "base/utf8.hpp"
#include "memory/brain_file.hpp"
#include "store/fs_atomic.hpp"
#include "store/paths.hpp"

namespace mossvane {

namespace fs = std::filesystem;
using record::Node;

fs::path timeline_path(const fs::path& root) { return workspace_state_dir(root) / "wiki" / "timeline.jsonl"; }

// Takes two shapes: an object with the named fields, or an array of exactly three values.
Result<TimelineEvent> parse_timeline_event(std::string_view line) {
  auto node = brain_file::parse(line);
  if (!node) return node.error();
  TimelineEvent event;
  if (node->is_array()) {
    // This order fixes the meaning of the array form: time stamp, kind, message.
    const std::array<std::string*, 3> slots = {&event.timestamp, &event.kind, &event.message};
    if (node->items.size() != 3) {
      return record::invalid_length(node->items.size(), "struct TimelineEvent with 3 elements", node->pos);
    }
    for (std::size_t k = 0; k < 3; ++k) {
      if (auto st = record::read_value(node->items[k], *slots[k]); !st) return st.error();
    }
    return event;
  }
  const record::Field fields[] = {
      record::required("ts", event.timestamp),
      record::required("kind", event.kind),
      record::required("message", event.message),
  };
  if (auto st = record::read_struct(*node, "struct TimelineEvent", fields); !st) return st.error();
  return event;
}

std::vector<TimelineEvent> read_timeline_events(const fs::path& root) {
  std::vector<TimelineEvent> out;
  auto text = read_text_with_retry(timeline_path(root));
  if (!text) return out;
  std::string_view rest = *text;
  while (!rest.empty()) {
    const auto nl = rest.find('\n');
    // With no line end left, `nl` is npos and substr takes all the rest, so an unfinished last
    // line is still tried.
    std::string_view line = rest.substr(0, nl);
    rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // Trimming only serves the test for blank lines; the parser gets the line untrimmed.
    if (trim_unicode(line).empty()) continue;
    if (auto event = parse_timeline_event(line)) out.push_back(std::move(*event));
  }
  return out;
}

Result<TimelineEvent> append_timeline_event(const fs::path& root, const std::string& kind,
                                            const std::string& message) {
  TimelineEvent event{now_rfc3339(), kind, message};
  // Comes before any folder is created, so a refused state folder leaves the disk untouched.
  if (auto st = check_workspace_state_dir(root); !st) return st.error();
  const fs::path path = timeline_path(root);
  std::error_code ec;
  fs::create_directories(path.parent_path(), ec);
  if (ec)
    return errno_error(ec.value(), "cannot create " + path.parent_path().string() + ": " + ec.message());
  Json line = Json::object();
  line["ts"] = event.timestamp;
  line["kind"] = event.kind;
  line["message"] = event.message;
  std::string bytes = dump_json(line) + "\n";
  // Opened for reading too, because the last byte is read back below. O_APPEND places each write
  // at the current end of the file, and O_NOFOLLOW makes the open fail when the file itself is a
  // symbolic link.
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0666);
  if (fd < 0) return errno_error(errno, "cannot open " + path.string());
  // A last line left without its line end (a writer stopped mid-way) would
  // swallow this event into one unreadable line: end it first.
  struct stat st {};
  // Starts as a line end so that an empty file, or a failed fstat or pread, adds no blank line.
  char last = '\n';
  if (::fstat(fd, &st) == 0 && st.st_size > 0 && ::pread(fd, &last, 1, st.st_size - 1) == 1 && last != '\n') {
    bytes.insert(bytes.begin(), '\n');
  }
  std::size_t written = 0;
  // A write may take only part of the bytes, so the loop goes on from `written`; an interrupted
  // call is repeated.
  while (written < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      // Saved first, since close may overwrite errno.
      const int err = errno;
      ::close(fd);
      return errno_error(err, "cannot append to " + path.string());
    }
    written += static_cast<std::size_t>(n);
  }
  // Some file systems report a failed write only at close.
  if (::close(fd) != 0) return errno_error(errno, "cannot append to " + path.string());
  return event;
}

bool is_chat_season_episode(const MemoryRecord& record) {
  if (record.kind != MemoryKind::Event) return false;
  const auto has = [&](std::string_view tag) {
    return std::find(record.tags.begin(), record.tags.end(), tag) != record.tags.end();
  };
  return has("season") && has("chat");
}

}  // namespace mossvane

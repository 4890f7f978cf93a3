/*
 * Fingerprints a memory list and stores the result next to the size and time of memories.json.
 * write_recall_stamp ties the pieces together: it probes the store file, hashes the records it is
 * given and writes both as one line of JSON, which parse_corpus_stamp can turn back into a stamp.
 * Probe and hash do not check each other, so the caller must pass the list that the file on disk
 * holds.
 */
#include "memory/stamp.hpp"

#include <sys/stat.h>

#include "base/record_reader.hpp"
#include "memory/brain_file.hpp"
#include "memory/hash_stream.hpp"
#include "memory/lifecycle.hpp"
#include "memory/store.hpp"
#include "store/fs_atomic.hpp"
#include "store/paths.hpp"

namespace mossvane {

namespace fs = std::filesystem;

std::optional<SizedFileStamp> probe_file_stamp(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  // A negative time would wrap in the unsigned cast below: -1 would become 18446744073709551615.
  if (st.st_mtim.tv_sec < 0) return std::nullopt;
  return SizedFileStamp{static_cast<std::uint64_t>(st.st_size), static_cast<std::uint64_t>(st.st_mtim.tv_sec),
                   static_cast<std::uint32_t>(st.st_mtim.tv_nsec)};
}

// The order of the calls is part of the hash: moving, adding or dropping one changes the result
// for unchanged records. The order of the records counts too.
std::uint64_t memory_structural_hash(const std::vector<MemoryRecord>& records,
                                     std::chrono::system_clock::time_point now) {
  HashStream h;
  for (const auto& r : records) {
    h.text(r.id);
    h.text(r.text);
    h.text(to_string(r.kind));
    h.text_list(r.tags);
    h.text(r.summary);
    h.text_list(r.related_files);
    h.text_list(r.related_pages);
    h.text(to_string(memory_lifecycle_tier(r, now)));
    h.text(r.updated_at);
    // Status enters as its number and kind as its text, so renumbering MemoryStatus would shift
    // the hashes.
    h.byte(static_cast<std::uint8_t>(r.status));
    h.text(r.valid_from);
    h.optional_text(r.invalidated_at);
    // The marker keeps an unset flag apart from a false one: 0 alone against 1 followed by a 0
    // byte.
    if (r.is_private) {
      h.u64(1);
      h.byte(*r.is_private ? 1 : 0);
    } else {
      h.u64(0);
    }
    if (r.scope) {
      h.u64(1);
      h.text(dump_json(*r.scope));
    } else {
      h.u64(0);
    }
    h.byte(r.salience.value_or(0));
    h.optional_text(r.retain_until);
    if (r.sensitivity) {
      h.u64(1);
      h.text(to_string(*r.sensitivity));
    } else {
      h.u64(0);
    }
  }
  return h.finish();
}

std::uint64_t memory_structural_hash(const std::vector<MemoryRecord>& records) {
  return memory_structural_hash(records, std::chrono::system_clock::now());
}

fs::path recall_stamp_path(const fs::path& root) {
  return brain_dir(root) / kBrainIndexDirName / kRecallStampName;
}

std::string write_corpus_stamp_text(const RecallCorpusStamp& s) {
  Json o = Json::object();
  o["version"] = s.version;
  o["structuralHash"] = s.structural_hash;
  o["fileLen"] = s.file_len;
  o["fileMtimeSecs"] = s.file_mtime_secs;
  o["fileMtimeNanos"] = s.file_mtime_nanos;
  return dump_json(o) + "\n";
}

std::optional<RecallCorpusStamp> parse_corpus_stamp(std::string_view text) {
  auto node = brain_file::parse(text);
  if (!node || !node->is_object()) return std::nullopt;
  RecallCorpusStamp out;
  record::FieldSet seen(*node);
  for (const auto& [name, name_pos, value] : node->members) {
    // The two 32-bit fields get a 32-bit limit, so the casts below cannot cut a value off: a
    // version of 4294967296 gives none instead of 0.
    std::uint64_t max = name == "fileMtimeNanos" || name == "version" ? 0xFFFFFFFFull : ~0ull;
    // Unknown names are passed over before the duplicate check, so they may repeat.
    if (name != "version" && name != "structuralHash" && name != "fileLen" && name != "fileMtimeSecs" &&
        name != "fileMtimeNanos") {
      continue;
    }
    if (!seen.see(name, name_pos)) return std::nullopt;
    auto v = record::read_unsigned(value, max, "an unsigned integer");
    if (!v) return std::nullopt;
    if (name == "version") out.version = static_cast<std::uint32_t>(*v);
    if (name == "structuralHash") out.structural_hash = *v;
    if (name == "fileLen") out.file_len = *v;
    if (name == "fileMtimeSecs") out.file_mtime_secs = *v;
    if (name == "fileMtimeNanos") out.file_mtime_nanos = static_cast<std::uint32_t>(*v);
  }
  // All five must be present, otherwise a default left in out would pass for a value that was
  // read.
  for (const char* required : {"version", "structuralHash", "fileLen", "fileMtimeSecs", "fileMtimeNanos"}) {
    if (!seen.seen(required)) return std::nullopt;
  }
  return out;
}

void write_recall_stamp(const fs::path& root, const std::vector<MemoryRecord>& records) {
  // When the probe gives nothing, the length and times are zero and the stamp is still written.
  const SizedFileStamp file = probe_file_stamp(brain_memories_path(root)).value_or(SizedFileStamp{});
  RecallCorpusStamp stamp;
  stamp.structural_hash = memory_structural_hash(records);
  stamp.file_len = file.len;
  stamp.file_mtime_secs = file.mtime_secs;
  stamp.file_mtime_nanos = file.mtime_nanos;
  const fs::path path = recall_stamp_path(root);
  std::error_code ec;
  fs::create_directories(path.parent_path(), ec);  // a failure shows in the write below
  (void)write_via_temp_rename(path, write_corpus_stamp_text(stamp));
}

}  // namespace mossvane

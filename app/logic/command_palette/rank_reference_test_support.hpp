// For tests and the ranking benchmark only: repository-like paths made from
// a fixed seed, the queries typed against them, and the file ranking as its
// rules read, done the plain way (every path lowered and compacted per
// ranking, recent files matched by path equality, a full sort), against
// which the real ranking is checked entry for entry and timed.
#pragma once

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "base/ascii.hpp"
#include "command_palette/file_rank.hpp"

namespace mossvane::testing {

// A repository top that names no real folder: the generated paths are
// only ranked, never opened.
inline const std::filesystem::path kGeneratedRepositoryTop = "/generated-repository";

// `count` distinct paths, sorted as the index keeps them, under `top`.
inline std::vector<FileIndexEntry> generated_repository(
    std::size_t count, const std::filesystem::path& top = kGeneratedRepositoryTop) {
  static const char* const kRoots[] = {"src",  "app/src", "app/logic", "core/src",         "tests",
                                       "docs", "scripts", "crates",    "packages/web/src", "third_party/lib"};
  static const char* const kParts[] = {"app",   "state", "main",  "file", "index", "view",  "model", "tree",
                                       "panel", "git",   "core",  "net",  "http",  "parse", "token", "cache",
                                       "store", "util",  "agent", "run",  "shell", "theme", "font",  "test"};
  static const char* const kExts[] = {".rs", ".ts", ".cpp", ".hpp", ".md", ".json", ".py", ".go", ".txt", ""};
  std::uint64_t seed = 0x9E3779B97F4A7C15ull;
  const auto next = [&seed](std::uint64_t n) {
    seed ^= seed << 13;
    seed ^= seed >> 7;
    seed ^= seed << 17;
    return seed % n;
  };
  std::set<std::string> paths;
  while (paths.size() < count) {
    std::string p = kRoots[next(10)];
    for (std::uint64_t d = next(3); d > 0; --d) p += std::string("/") + kParts[next(24)];
    p += "/";
    p += kParts[next(24)];
    const char* sep[] = {"_", "-", "", "."};
    if (next(2) == 0) p += std::string(sep[next(4)]) + kParts[next(24)];
    if (next(5) == 0) p[p.rfind('/') + 1] = static_cast<char>(p[p.rfind('/') + 1] - 'a' + 'A');
    p += std::to_string(next(50));
    p += kExts[next(10)];
    paths.insert(p);
  }
  std::vector<FileIndexEntry> entries;
  entries.reserve(count);
  for (const std::string& p : paths) entries.push_back(make_file_index_entry(p, top));
  return entries;
}

// The queries the benchmark types, a key at a time.
inline const std::vector<std::string>& typed_queries() {
  static const std::vector<std::string> queries = {"main",  "src/app", "readme", "aps",
                                                   "cfgld", "test rs", "zz",     "Panel.TS"};
  return queries;
}

// Every prefix of every typed query, in typing order.
inline std::vector<std::string> keystrokes() {
  std::vector<std::string> out;
  for (const std::string& q : typed_queries()) {
    for (std::size_t n = 1; n <= q.size(); ++n) out.push_back(q.substr(0, n));
  }
  return out;
}

// The ranking as its rules read.
inline std::vector<PaletteEntry> literal_palette_ranking(const std::vector<FileIndexEntry>& files,
                                                         const std::vector<std::string>& recent_files,
                                                         const std::string& query) {
  namespace fs = std::filesystem;
  const std::string q = normalized_palette_query(query);
  struct Result {
    std::int32_t score;
    std::string rel;
    fs::path abs;
    bool recent;
  };
  const auto order = [](const Result& a, const Result& b) {
    if (a.score != b.score) return a.score > b.score;
    if (a.rel.size() != b.rel.size()) return a.rel.size() < b.rel.size();
    return a.rel < b.rel;
  };
  const auto score = [&](const std::string& rel) -> std::optional<std::int32_t> {
    if (q.empty()) return 0;
    return score_file_match(rel, q);
  };
  // The set of recent paths and the map from absolute path to entry, made
  // for this ranking.
  std::set<fs::path> recent_set(recent_files.begin(), recent_files.end());
  std::map<fs::path, const FileIndexEntry*> by_path;
  for (const FileIndexEntry& e : files) by_path.emplace(e.abs_path, &e);
  std::vector<Result> recents;
  std::set<fs::path> seen;
  for (const std::string& r : recent_files) {
    auto it = by_path.find(fs::path(r));
    if (it == by_path.end()) continue;
    if (!seen.insert(it->second->abs_path).second) continue;
    if (auto s = score(it->second->rel_path))
      recents.push_back({*s, it->second->rel_path, it->second->abs_path, true});
  }
  if (!q.empty()) std::stable_sort(recents.begin(), recents.end(), order);
  if (recents.size() > kPaletteMaxFileResults) recents.resize(kPaletteMaxFileResults);
  std::vector<Result> others;
  for (const FileIndexEntry& e : files) {
    if (recent_set.count(e.abs_path) != 0) continue;
    if (auto s = score(e.rel_path)) others.push_back({*s, e.rel_path, e.abs_path, false});
  }
  std::sort(others.begin(), others.end(), order);
  if (others.size() > kPaletteMaxFileResults - recents.size())
    others.resize(kPaletteMaxFileResults - recents.size());
  std::vector<PaletteEntry> out;
  for (const auto* group : {&recents, &others}) {
    for (const Result& r : *group) {
      PaletteEntry e;
      e.label = r.rel;
      e.category = r.recent ? kRecentSection : kFilesSection;
      const std::size_t slash = r.rel.rfind('/');
      e.file_name = slash == std::string::npos ? r.rel : r.rel.substr(slash + 1);
      e.directory = slash == std::string::npos ? "" : r.rel.substr(0, slash);
      e.icon = palette_file_icon(*e.file_name);
      e.action = open_file_action(r.abs);
      out.push_back(std::move(e));
    }
  }
  return out;
}

}  // namespace mossvane::testing

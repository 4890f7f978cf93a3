// Portable memory text: absolute paths in a memory's text are rewritten
// before it is stored or shared, because a home folder or drive path means
// nothing on another machine and leaks the author's user name. In order of
// preference a path becomes workspace-relative ("." or "src/x.c"),
// repository-relative ("widget:src/x.c"), home-relative ("~/notes/x.md"), or
// stays as it is with "/" separators. Also the reading of a folder's git
// metadata that yields a repository's name.
//
// Threads: any worker thread (the repository rule looks at the file system).
// Nothing here fails: unreadable metadata only makes a rule not apply.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace mossvane {

struct GitRepoIdentity {
  std::filesystem::path root;
  std::string folder_name;
  std::string name;
  std::optional<std::string> origin_url;
};

// The text with every absolute path rewritten; unchanged, byte for byte,
// when it holds none.
std::string make_memory_text_portable(std::string_view text, const std::filesystem::path& workspace);

// The portable form of one path text.
std::string portable_path_text(std::string_view path, const std::filesystem::path& workspace);

// The identity of a folder that holds a ".git" entry (folder or file of a
// linked worktree).
GitRepoIdentity git_repo_identity(const std::filesystem::path& folder);

}  // namespace mossvane

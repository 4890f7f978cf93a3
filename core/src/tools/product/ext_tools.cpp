/*
 * Creates starter extensions and copies existing ones into the project's or the per-user
 * extensions folder. Both tool bodies work in the same order: read the arguments, require a
 * recorded approval if the call reaches outside the workspace or into the per-user folder, prepare
 * the target folder, then write. Approval comes before the target folder is made, so a refused
 * call leaves the disk as it was. Errors travel up as Result values and become the tool's failure
 * text unchanged.
 */
#include "tools/product/ext_tools.hpp"

#include <system_error>

#include <fmt/format.h>

#include "base/ascii.hpp"
#include "base/utf8.hpp"
#include "extensions/share_pack.hpp"
#include "store/fs_atomic.hpp"
#include "store/workspace_path.hpp"
#include "tools/app/app_approval.hpp"
#include "tools/product/install_approval.hpp"
#include "tools/product/product_args.hpp"

namespace mossvane {

namespace fs = std::filesystem;

// The scope is trimmed and lowercased before it is compared, so " Global " picks the per-user
// folder and a refused "Team" is quoted back as "team". An unknown scope returns before anything
// is created.
Result<fs::path> extension_target_dir(const fs::path& root, std::string_view scope) {
  const std::string lowered = ascii_lowered(trim_unicode(scope));
  fs::path folder;
  if (lowered.empty() || lowered == "project") {
    folder = project_extensions_dir(root);
  } else if (lowered == "global") {
    std::optional<fs::path> global = global_extensions_dir();
    if (!global) return fail_text("ExtCreate: no global extensions directory");
    folder = *global;
  } else {
    return fail_text(fmt::format("scope must be \"project\" or \"global\" (got {})", lowered));
  }
  std::error_code ec;
  // A workspace's `.mossvane` or extensions folder that is a link would
  // carry the write elsewhere on the machine.
  if (lowered != "global") {
    // symlink_status looks at the entry itself and not at what it points to. A part that does not
    // exist yet is no link and passes; the code it leaves in `ec` is overwritten by
    // create_directories below.
    for (const fs::path& part : {root / ".mossvane", folder}) {
      if (fs::is_symlink(fs::symlink_status(part, ec))) {
        return fail_text(fmt::format("Refused: {} is a symbolic link.", part.string()));
      }
    }
  }
  fs::create_directories(folder, ec);
  if (ec) return fail_text(fmt::format("cannot create {}: {}", folder.string(), ec.message()));
  return folder;
}

// The slug is checked before it is joined to the path, and then serves twice: `ship-check` names
// the folder and gives the manifest id `dev.local.ship-check`.
Result<fs::path> create_extension_scaffold(const fs::path& extensions_dir, std::string_view slug,
                                           std::string_view name, std::string_view description) {
  if (!is_valid_slug(slug))
    return fail_text("slug must be lowercase letters, digits, and hyphens (e.g. `ship-check`)");
  const fs::path folder = extensions_dir / std::string(slug);
  std::error_code ec;
  // Asking for the entry's own status makes a dangling link count as taken too.
  if (fs::exists(fs::symlink_status(folder, ec))) {
    return fail_text(fmt::format("extension folder `{}` already exists", slug));
  }
  // Made exclusively, so a folder that appeared meanwhile is left alone.
  if (!fs::create_directory(folder, ec)) {
    // create_directory answers false without an error when the directory is already there, so a
    // clear `ec` means someone else made it first and a set one means the creation failed.
    if (!ec) return fail_text(fmt::format("extension folder `{}` already exists", slug));
    return fail_text(fmt::format("cannot create {}: {}", folder.string(), ec.message()));
  }
  const std::string manifest = starter_manifest_json(fmt::format("dev.local.{}", slug), name, description);
  if (Status written = write_file_atomic(folder / kExtensionManifestName, manifest); !written) {
    return fail_text("cannot write extension.json: " + written.error().text());
  }
  return folder;
}

Result<ExtensionSource> locate_extension_source(const fs::path& work_root, std::string_view source) {
  ExtensionSource found;
  // A source that cannot be resolved inside the workspace, for whatever reason, takes the other
  // branch and counts as outside, so doubt leads to an approval and not past it.
  if (auto inside = resolve_workspace_path(work_root, source)) {
    found.path = std::move(*inside);
  } else {
    std::error_code ec;
    const fs::path joined = normalize_path_lexically(work_root / fs::path(std::string(source)));
    // weakly_canonical accepts a path whose tail is missing, so an absent source still reaches the
    // checks below and gets their message. The lexical form stands in if the links cannot be
    // followed.
    found.path = fs::weakly_canonical(joined, ec);
    if (ec) found.path = joined;
    found.outside_workspace = true;
  }
  std::error_code ec;
  if (fs::is_regular_file(found.path, ec) && is_zip_path(found.path)) return found;
  if (fs::is_regular_file(found.path / kExtensionManifestName, ec)) return found;
  return fail_text(fmt::format("ExtInstall: {} has no extension.json (and is not a .zip share-pack)",
                               found.path.string()));
}

// Drops the `outside_workspace` flag, so a caller that must decide on approval needs
// locate_extension_source instead.
Result<fs::path> resolve_extension_source(const fs::path& work_root, std::string_view source) {
  auto found = locate_extension_source(work_root, source);
  if (!found) return std::move(found).error();
  return std::move(found->path);
}

// A zip goes straight to the share-pack reader. A folder is first collected into a pack, so a
// failure while reading it ends the call before installation starts.
Result<fs::path> install_extension_from_source(const fs::path& source, const fs::path& extensions_dir) {
  std::error_code ec;
  if (fs::is_regular_file(source, ec) && is_zip_path(source)) {
    return read_share_pack_zip(source, extensions_dir);
  }
  auto pack = collect_extension_files(source);
  if (!pack) return std::move(pack).error();
  // The source's last path component becomes the installed folder's name: `src/hello` installs as
  // `hello`.
  return install_extension_files(extensions_dir, source.filename().string(), *pack);
}

ToolResult ext_create_tool(const Json& arguments, const ToolContext& context) {
  const std::string slug = product_text(arguments, "slug");
  if (slug.empty()) return ToolResult::failure("ExtCreate: missing slug");
  const std::string scope = product_text(arguments, "scope");
  // The scope is tested first, so a project call never looks for a grant.
  if (is_global_extension_scope(scope) && !take_app_tool_approval(context, "ExtCreate"))
    return ToolResult::failure(install_approval_refusal("ExtCreate", "Nothing was created."));
  auto folder = extension_target_dir(state_root(context), scope);
  if (!folder) return ToolResult::failure(folder.error().text());
  auto created = create_extension_scaffold(*folder, slug, product_text(arguments, "name"),
                                           product_text(arguments, "description"));
  if (!created) return ToolResult::failure(created.error().text());
  return ToolResult::success(
      fmt::format("Created extension `{}` at {}. Reload Extensions (or wait for the watcher) to see it.",
                  slug, created->string()));
}

// The source is looked up under the workspace root, while the project's extensions folder hangs
// off the state root. Locating comes before the approval check because the need for approval
// depends on where the source lies.
ToolResult ext_install_tool(const Json& arguments, const ToolContext& context) {
  const std::string source = product_text(arguments, "source");
  if (source.empty()) return ToolResult::failure("ExtInstall: missing source");
  auto resolved = locate_extension_source(context.workspace_root, source);
  if (!resolved) return ToolResult::failure(resolved.error().text());
  const std::string scope = product_text(arguments, "scope");
  // Either condition is enough: an outside source needs a grant even for the project folder, and
  // the per-user folder needs one even for a source inside the workspace.
  if ((resolved->outside_workspace || is_global_extension_scope(scope)) &&
      !take_app_tool_approval(context, "ExtInstall"))
    return ToolResult::failure(install_approval_refusal("ExtInstall", "Nothing was installed."));
  auto folder = extension_target_dir(state_root(context), scope);
  if (!folder) return ToolResult::failure(folder.error().text());
  // Uses the path located above and does not resolve `source` again, so the path judged inside or
  // outside is the one installed.
  auto installed = install_extension_from_source(resolved->path, *folder);
  if (!installed) return ToolResult::failure(installed.error().text());
  return ToolResult::success(fmt::format(
      "Installed extension from `{}` to {}. Reload Extensions (or wait for the watcher) to see it.", source,
      installed->string()));
}

}  // namespace mossvane

/*
 * Stores the selection as one tab-separated line and reads it back. Loading and saving only supply
 * the configured path; reading and writing take any path, and the parser alone decides what counts
 * as a selection. An account id must hold no tab, since the first one ends it on reading.
 */
#include "accounts/selected_account.hpp"

#include <system_error>

#include "accounts/accounts.hpp"
#include "base/utf8.hpp"
#include "store/fs_atomic.hpp"

namespace mossvane {

namespace fs = std::filesystem;

std::optional<AccountSelection> parse_selected_account(std::string_view text) {
  const std::string_view line = trim_unicode(text);
  const std::size_t tab = line.find('\t');
  if (tab == std::string_view::npos) return std::nullopt;
  AccountSelection selection{std::string(line.substr(0, tab)), std::string(line.substr(tab + 1))};
  if (selection.account_id.empty() || selection.model.empty()) return std::nullopt;
  return selection;
}

std::optional<AccountSelection> read_selected_account(const std::optional<fs::path>& file) {
  if (!file) return std::nullopt;
  auto text = read_text_if_present(*file);
  // Two layers are checked before the double dereference: the read itself, and whether it gave a
  // text. Either one lacking reads as no selection.
  if (!text || !text->has_value()) return std::nullopt;
  return parse_selected_account(**text);
}

void write_selected_account(const std::optional<fs::path>& file,
                            const std::optional<AccountSelection>& selection) {
  if (!file) return;
  std::error_code ec;
  if (!selection) {
    // The error-code overload does not throw for a file that is already gone.
    fs::remove(*file, ec);
    return;
  }
  fs::create_directories(file->parent_path(), ec);
  (void)write_file_atomic(*file, selection->account_id + "\t" + selection->model);
}

std::optional<AccountSelection> load_selected_account() {
  return read_selected_account(selected_account_path());
}

void save_selected_account(const std::optional<AccountSelection>& selection) {
  write_selected_account(selected_account_path(), selection);
}

}  // namespace mossvane

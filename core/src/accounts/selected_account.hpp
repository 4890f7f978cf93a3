// Which configured account (and model) the agent panel last ran on, kept
// across restarts in "selected-account.txt" of the configuration folder: one
// line "{account id}\t{model}" without a line ending. The file exists only
// while an account is selected.
//
// Threads: small synchronous file access; any thread but the interface
// thread. Failures: none are reported (a missing or odd file reads as no
// selection; a failed save leaves the in-memory choice as it is).
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace mossvane {

struct AccountSelection {
  std::string account_id;
  std::string model;

  bool operator==(const AccountSelection&) const = default;
};

// The text trimmed and split at its first tab; a selection only when both
// parts are non-empty (the model keeps any later tabs).
std::optional<AccountSelection> parse_selected_account(std::string_view text);

// Reads `file` (none: no configuration folder, no selection).
std::optional<AccountSelection> read_selected_account(const std::optional<std::filesystem::path>& file);

// No selection removes the file; a selection creates the folder and writes
// the line in one piece.
void write_selected_account(const std::optional<std::filesystem::path>& file,
                            const std::optional<AccountSelection>& selection);

// Both over `selected_account_path()`.
std::optional<AccountSelection> load_selected_account();
void save_selected_account(const std::optional<AccountSelection>& selection);

}  // namespace mossvane

// What a campaign that runs in the operator's own checkout knows about that
// checkout: the files the operator had changed before the campaign's
// missions worked there, and the files the campaign's runs changed. The
// program's commits there take the second list without the first
// (git/program_commit.hpp), and the question before a mission runs in a
// checkout with changes names only the operator's.
//
// Storage: one JSON file per campaign, brain_dir(root) /
// "campaign-checkouts" / "<campaign id>.json":
// {"operatorFiles": [...], "ownFiles": [...]}, paths relative to the
// repository's top folder, each once, first-seen order.
//
// Threads: job and run threads (disk and the brain write lock). Readers
// never fail (a missing or broken file reads as empty lists); writers take
// the brain write lock and return its or the write's error.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace mossvane {

struct CampaignCheckout {
  std::vector<std::string> operator_files;  // "operatorFiles"
  std::vector<std::string> own_files;       // "ownFiles"
  bool operator==(const CampaignCheckout&) const = default;
};

std::filesystem::path campaign_checkout_path(const std::filesystem::path& root, std::string_view campaign_id);

CampaignCheckout load_campaign_checkout(const std::filesystem::path& root, std::string_view campaign_id);

// Adds the files of the checkout that are changed now and that no run of
// the campaign changed to the operator's list; true when the list grew.
Result<bool> note_operator_files(const std::filesystem::path& root, std::string_view campaign_id,
                                 const std::vector<std::string>& uncommitted);

// Adds files a run of the campaign changed to its own list.
Status note_campaign_files(const std::filesystem::path& root, std::string_view campaign_id,
                           const std::vector<std::string>& changed);

// The uncommitted files that are the operator's: those no run of the
// campaign changed. A file the campaign changed after the operator had
// changed it stays theirs.
std::vector<std::string> operators_uncommitted(const CampaignCheckout& checkout,
                                               const std::vector<std::string>& uncommitted);

}  // namespace mossvane

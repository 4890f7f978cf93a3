/*
 * Keeps two growing lists of paths for a campaign in a JSON record and works out from them which
 * uncommitted files count as the operator's. Both note functions go through one update step that
 * holds the brain write lock from the first look at the record until the save, so one writer's
 * additions are not lost to another's. The order of notes matters: a path noted as the campaign's
 * first is filtered out of later operator notes, while a path noted as the operator's first stays
 * theirs.
 */
#include "brain/campaign_checkout.hpp"

#include <algorithm>
#include <unordered_set>

#include "base/json.hpp"
#include "store/brain_lock.hpp"
#include "store/fs_atomic.hpp"
#include "store/paths.hpp"

namespace mossvane {

namespace fs = std::filesystem;

namespace {

// A missing key or a value that is no array gives an empty list, and items that are not strings or
// are empty are dropped: ["a", 3, ""] reads as just "a".
std::vector<std::string> string_list(const Json& doc, const char* key) {
  std::vector<std::string> out;
  const auto it = doc.find(key);
  if (it == doc.end() || !it->is_array()) return out;
  for (const Json& item : *it) {
    if (item.is_string() && !item.get_ref<const std::string&>().empty())
      out.push_back(item.get<std::string>());
  }
  return out;
}

// The linear search keeps first-seen order; the result tells the caller whether a save is needed.
bool add_once(std::vector<std::string>& list, const std::string& path) {
  if (path.empty() || std::find(list.begin(), list.end(), path) != list.end()) return false;
  list.push_back(path);
  return true;
}

// Builds the document from the two lists alone, so any other key in the old record is gone after a
// save. Called with the write lock held.
Status save(const fs::path& root, std::string_view campaign_id, const CampaignCheckout& checkout) {
  if (Status made = ensure_brain_dir(root); !made) return made;
  const fs::path path = campaign_checkout_path(root, campaign_id);
  std::error_code ec;
  fs::create_directories(path.parent_path(), ec);
  if (ec) return fail_text("couldn't create " + path.parent_path().string() + ": " + ec.message());
  Json doc = Json::object();
  doc["operatorFiles"] = checkout.operator_files;
  doc["ownFiles"] = checkout.own_files;
  return write_file_atomic(path, dump_json(doc, 2) + "\n");
}

// A campaign id names a file: anything but a plain id reads as no record
// rather than a path outside the folder.
bool plain_id(std::string_view id) {
  return !id.empty() && std::all_of(id.begin(), id.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
  });
}

// The change returns whether it altered the lists. The result is true after a save, false when
// nothing changed and nothing was written.
template <class Change>
Result<bool> update(const fs::path& root, std::string_view campaign_id, Change change) {
  if (!plain_id(campaign_id)) return fail_text("not a campaign id: " + std::string(campaign_id));
  auto guard = brain_write_lock(root);
  if (!guard.ok()) return guard.error();
  // A record the reader skipped (unreadable, not an object) is kept aside
  // rather than written over: its operator files are what keeps their work
  // out of the campaign's commits.
  Result<std::optional<Error>> kept =
      set_aside_if_unreadable(campaign_checkout_path(root, campaign_id), [](std::string_view text) -> Status {
        // Must accept exactly what load_campaign_checkout accepts; a record passed here but read
        // there as empty lists would be overwritten.
        Result<Json> doc = parse_json(text);
        if (!doc || !doc->is_object()) return fail_text("not a JSON object");
        return ok();
      });
  if (!kept) return kept.error();
  CampaignCheckout checkout = load_campaign_checkout(root, campaign_id);
  if (!change(checkout)) return false;
  if (Status saved = save(root, campaign_id, checkout); !saved) return saved.error();
  return true;
}

}  // namespace

fs::path campaign_checkout_path(const fs::path& root, std::string_view campaign_id) {
  // Puts the id into the path unchecked, so callers test it with plain_id first.
  return brain_dir(root) / "campaign-checkouts" / (std::string(campaign_id) + ".json");
}

CampaignCheckout load_campaign_checkout(const fs::path& root, std::string_view campaign_id) {
  CampaignCheckout out;
  if (!plain_id(campaign_id)) return out;
  Result<std::string> text = read_text_with_retry(campaign_checkout_path(root, campaign_id));
  if (!text) return out;
  Result<Json> doc = parse_json(*text);
  if (!doc || !doc->is_object()) return out;
  out.operator_files = string_list(*doc, "operatorFiles");
  out.own_files = string_list(*doc, "ownFiles");
  return out;
}

Result<bool> note_operator_files(const fs::path& root, std::string_view campaign_id,
                                 const std::vector<std::string>& uncommitted) {
  return update(root, campaign_id, [&](CampaignCheckout& checkout) {
    bool grew = false;
    // add_once stands left of the || so that it still runs once grew is true; swapped, only the
    // first new path would be added.
    for (const std::string& path : operators_uncommitted(checkout, uncommitted))
      grew = add_once(checkout.operator_files, path) || grew;
    return grew;
  });
}

Status note_campaign_files(const fs::path& root, std::string_view campaign_id,
                           const std::vector<std::string>& changed) {
  Result<bool> noted = update(root, campaign_id, [&](CampaignCheckout& checkout) {
    bool grew = false;
    for (const std::string& path : changed) grew = add_once(checkout.own_files, path) || grew;
    return grew;
  });
  if (!noted) return noted.error();
  return ok();
}

std::vector<std::string> operators_uncommitted(const CampaignCheckout& checkout,
                                               const std::vector<std::string>& uncommitted) {
  const std::unordered_set<std::string> theirs(checkout.operator_files.begin(),
                                               checkout.operator_files.end());
  const std::unordered_set<std::string> own(checkout.own_files.begin(), checkout.own_files.end());
  std::vector<std::string> out;
  for (const std::string& path : uncommitted) {
    // With operator file t and own files c and t, uncommitted c, t, n gives t and n: c is only the
    // campaign's, and n is in neither list.
    if (theirs.contains(path) || !own.contains(path)) add_once(out, path);
  }
  return out;
}

}  // namespace mossvane

/*
 * Builds the reply events for phone requests that read or change a workspace's stores. A draft
 * request goes from the drafts file's text, through a search for the id, to an image budget that
 * shrinks or drops pictures. Secret and server requests check names first, then write the secret
 * store, then mcp.json, and on success answer with a snapshot read back after the write. Refusals
 * and failures come back as a reply holding an error text. Literal secret values are wiped from
 * the request on the way out, so a caller cannot use them afterwards.
 */
#include "agent_panel/phones/phone_requests_work.hpp"

#include <string.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <sstream>
#include <utility>

#include "base/base64.hpp"
#include "base/json.hpp"
#include "base/utf8.hpp"
#include "brain/achievements.hpp"
#include "mcp/config.hpp"
#include "mcp/mcp_secrets.hpp"
#include "sessions/prompt_drafts.hpp"
#include "tools/app/desktop_control.hpp"

namespace mossvane {

namespace fs = std::filesystem;

namespace phone_work {
namespace {

std::string trimmed_text(std::string_view text) { return std::string(trim_unicode(text)); }

bool starts_with(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && text.substr(0, prefix.size()) == prefix;
}

// One image as the phone receives it, or none when it cannot be brought
// under the per-image limit.
std::optional<std::string> image_for_phone(std::string_view image) {
  // A JPEG within the limit passes through undecoded, so its content is not checked here. The
  // limit counts the whole data URL, header and base64 included: 120,000 bytes go out as they are,
  // 120,001 are re-encoded.
  if (image.size() >= 15 && starts_with(image, "data:image/jpeg") && image.size() <= kDraftImageMaxBytes) {
    return std::string(image);
  }
  // The header before the first comma is skipped unread, so whether the rest is a picture is
  // decided by decoding it, not by the media type it claims.
  const std::size_t comma = image.find(',');
  if (comma == std::string_view::npos) return std::nullopt;
  Result<std::vector<std::uint8_t>> bytes = base64_decode(trim_unicode(image.substr(comma + 1)));
  if (!bytes) return std::nullopt;
  // Each step starts again from the original bytes, so quality losses do not add up. The first
  // result that fits wins, for example 480 at quality 45 when 720 at 58 is still too large; a
  // failed encode just moves on to the next step.
  for (const DraftReencodeStep& step : kDraftReencodeSteps) {
    Result<EncodedScreenshot> encoded = encode_screenshot(*bytes, step.max_side, step.quality);
    if (encoded && !encoded->data_url.empty() && encoded->data_url.size() <= kDraftImageMaxBytes) {
      return std::move(encoded->data_url);
    }
  }
  return std::nullopt;
}

// An empty file gives an empty string, not none; only a file that cannot be opened or read gives
// none.
std::optional<std::string> read_whole_file(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream out;
  out << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return std::move(out).str();
}

// Only the start is tested: "${env:HOME}/bin" counts as a reference and is kept as typed, while
// "x${env:HOME}" is a literal and goes to the secret store.
bool is_value_reference(std::string_view value) {
  return starts_with(value, "${secret:") || starts_with(value, "${env:");
}

}  // namespace
}  // namespace phone_work

void wipe_secret(std::string& text) {
  // The bytes must be zeroed before clear(), which sets the size to 0 and may leave the old
  // characters in the buffer.
  if (!text.empty()) ::explicit_bzero(text.data(), text.size());
  text.clear();
}

DraftImagesForPhone draft_images_for_phone(const std::vector<std::string>& images) {
  DraftImagesForPhone out;
  out.truncated = images.size() > kDraftImagesExamined;
  std::size_t total = 0;
  const std::size_t examined = std::min(images.size(), kDraftImagesExamined);
  for (std::size_t i = 0; i < examined; ++i) {
    const std::string_view image = trim_unicode(images[i]);
    // A blank entry uses up one of the examined places and counts as left out.
    if (image.empty()) {
      out.truncated = true;
      continue;
    }
    std::optional<std::string> sent = phone_work::image_for_phone(image);
    if (!sent) {
      out.truncated = true;
      continue;
    }
    // Stops instead of skipping, so no later, smaller picture takes the place of one that did not
    // fit. With images of 110,000 bytes, three make 330,000 and the fourth would make 440,000,
    // past 380,000.
    if (total + sent->size() > kDraftImagesMaxBytes) {
      out.truncated = true;
      break;
    }
    total += sent->size();
    out.images.push_back(std::move(*sent));
  }
  return out;
}

remote_event::Draft draft_reply_from_text(std::string_view text, std::uint64_t id) {
  remote_event::Draft reply;
  reply.id = id;
  Result<Json> parsed = parse_json(text);
  if (!parsed || !parsed->is_array()) return reply;
  for (const Json& element : *parsed) {
    if (!element.is_object()) continue;
    const Json* element_id = json_member(element, "id");
    if (element_id == nullptr || !element_id->is_number_integer()) continue;
    // Values held as unsigned are compared directly, since large ones do not fit a signed integer.
    // A negative value is ruled out before the cast, as -1 would otherwise turn into the largest
    // 64-bit id and could match it.
    if (element_id->is_number_unsigned()
            ? element_id->get<std::uint64_t>() != id
            : (element_id->get<std::int64_t>() < 0 ||
               static_cast<std::uint64_t>(element_id->get<std::int64_t>()) != id)) {
      continue;
    }
    if (const Json* t = json_member(element, "text"); t != nullptr && t->is_string()) {
      reply.text = t->get<std::string>();
    }
    std::vector<std::string> images;
    if (const Json* list = json_member(element, "images"); list != nullptr && list->is_array()) {
      for (const Json& image : *list) {
        // Entries that are not strings disappear before the budget is applied, so they neither use
        // a place nor set `truncated`.
        if (image.is_string()) images.push_back(image.get<std::string>());
      }
    }
    DraftImagesForPhone sent = draft_images_for_phone(images);
    reply.images = std::move(sent.images);
    reply.truncated = sent.truncated;
    // The first element with the id ends the search, even if its text or images are missing; later
    // duplicates are not looked at.
    return reply;
  }
  return reply;
}

remote_event::Draft phone_draft_reply(const std::optional<fs::path>& root, std::uint64_t id) {
  if (!root) {
    remote_event::Draft empty;
    empty.id = id;
    return empty;
  }
  const std::optional<std::string> text = phone_work::read_whole_file(prompt_drafts_path(*root));
  if (!text) {
    remote_event::Draft empty;
    empty.id = id;
    return empty;
  }
  return draft_reply_from_text(*text, id);
}

// Also the success reply of the two writing functions below. Its error is the load error of
// mcp.json, so a secret can have been stored although the reply carries an error.
remote_event::McpHub mcp_hub_snapshot(const fs::path& root) {
  const SecretsOverview overview = build_secrets_overview(root);
  remote_event::McpHub hub;
  for (const SecretsOverviewServer& s : overview.servers) {
    remote_event::McpServerEntry entry;
    entry.name = s.name;
    entry.enabled = s.enabled;
    entry.transport = s.transport;
    entry.detail = s.target;
    entry.secret_refs = s.referenced;
    entry.missing = s.missing;
    entry.tools = s.tool_count;
    hub.servers.push_back(std::move(entry));
  }
  for (const SecretsOverviewName& n : overview.secrets) hub.secrets.push_back({n.name, n.stored});
  hub.error = overview.load_error;
  return hub;
}

remote_event::McpHub mcp_hub_error(std::string message) {
  remote_event::McpHub hub;
  hub.error = std::move(message);
  return hub;
}

// Works byte by byte, leaving non-ASCII bytes alone. Different keys can meet in one name:
// "API.Token" and "api_token" both give "api_token", which is why the caller compares values
// before storing.
std::string derived_secret_name(std::string_view key) {
  std::string name;
  name.reserve(key.size());
  for (const char c : key) {
    if (c == '.') {
      name.push_back('_');
    } else if (c >= 'A' && c <= 'Z') {
      name.push_back(static_cast<char>(c - 'A' + 'a'));
    } else {
      name.push_back(c);
    }
  }
  return name;
}

remote_event::McpHub set_mcp_secret_from_phone(const fs::path& root, const std::string& name,
                                               SecretText& value) {
  Result<std::string> valid = validate_secret_name(name);
  if (!valid) {
    wipe_secret(value.text());
    return mcp_hub_error(valid.error().message);
  }
  // The trimmed copy has to be taken before the wipe, which empties the request's value.
  std::string trimmed = phone_work::trimmed_text(value.text());
  wipe_secret(value.text());
  SecretText kept(std::move(trimmed));
  if (kept.text().empty()) return mcp_hub_error("secret value is empty");
  Status stored = store_secret(*valid, kept.text());
  wipe_secret(kept.text());
  if (!stored) return mcp_hub_error(stored.error().message);
  return mcp_hub_snapshot(root);
}

remote_event::McpHub add_mcp_server_from_phone(const fs::path& root, client_frame::AddMcpServer& server) {
  // Whatever way this ends, no literal value stays behind in the request.
  struct WipeEnv {
    // A reference, so the wipe reaches the caller's request and not a copy; the keys stay, the
    // values become empty.
    std::map<std::string, std::string>& env;
    ~WipeEnv() {
      for (auto& [key, value] : env) wipe_secret(value);
    }
  } wipe_env{server.env};

  // Server names follow the secret name rules first; the checked result, not the raw text, is used
  // from here on.
  Result<std::string> name = validate_secret_name(server.name);
  if (!name) return mcp_hub_error(name.error().message);
  if (const std::optional<std::string> problem = mcp_server_name_problem(*name))
    return mcp_hub_error(*problem);
  std::optional<std::string> command;
  if (server.command && !trim_unicode(*server.command).empty())
    command = phone_work::trimmed_text(*server.command);
  std::optional<std::string> url;
  if (server.url && !trim_unicode(*server.url).empty()) url = phone_work::trimmed_text(*server.url);
  if (!command && !url) return mcp_hub_error("need a command or a URL");

  // std::map keeps the keys in ascending byte order.
  std::map<std::string, std::string> env;
  for (auto& [raw_key, raw_value] : server.env) {
    std::string key = phone_work::trimmed_text(raw_key);
    SecretText value(phone_work::trimmed_text(raw_value));
    if (key.empty() || value.text().empty()) continue;
    if (phone_work::is_value_reference(value.text())) {
      env[key] = value.text();
      continue;
    }
    Result<std::string> secret = validate_secret_name(derived_secret_name(key));
    if (!secret) return mcp_hub_error(secret.error().message);
    // An equal value is no clash, so a request can be repeated after a later step failed. Within
    // one request, "API.Token" and "api_token" with different values clash too: the second finds
    // what the first stored.
    if (std::optional<std::string> held = read_mcp_secret(*secret)) {
      SecretText held_text(std::move(*held));
      if (held_text.text() != value.text()) {
        return mcp_hub_error("secret " + *secret + " already holds another value");
      }
    } else {
      Status stored = store_secret(*secret, value.text());
      if (!stored) return mcp_hub_error(stored.error().message);
    }
    // The key keeps its typed spelling; only the secret's name is derived.
    env[key] = "${secret:" + *secret + "}";
  }

  McpServerConfig config;
  config.name = *name;
  // With both a URL and a command the URL decides the transport, and the command is still saved.
  config.transport = url ? McpTransport::Http : McpTransport::Stdio;
  config.command = std::move(command);
  config.url = std::move(url);
  for (const std::string& arg : server.args) {
    std::string a = phone_work::trimmed_text(arg);
    if (!a.empty()) config.args.push_back(std::move(a));
  }
  config.env = std::move(env);
  config.enabled = true;
  // Runs after the secrets are stored, so a failed store leaves mcp.json unchanged. Every entry of
  // that name is removed before the new one is appended.
  Status saved = update_mcp_config(root, [&](std::vector<McpServerConfig>& servers) {
    std::erase_if(servers, [&](const McpServerConfig& s) { return s.name == config.name; });
    servers.push_back(config);
    return ok();
  });
  if (!saved) return mcp_hub_error(saved.error().message);
  return mcp_hub_snapshot(root);
}

// Copied field by field into the event's own types, so a new metric reaches the phone only once a
// line here copies it.
remote_event::Progress phone_progress(const std::optional<fs::path>& root) {
  remote_event::Progress progress;
  if (!root) return progress;
  const ProgressSnapshot snapshot = achievement_progress(*root);
  const ProgressMetrics& m = snapshot.stats;
  remote_event::ProgressStats& s = progress.stats;
  s.changes_total = m.changes_total;
  s.features = m.features;
  s.fixes = m.fixes;
  s.refactors = m.refactors;
  s.docs = m.docs;
  s.missions_completed = m.missions_completed;
  s.level_ups = m.level_ups;
  s.memories = m.memories;
  s.skills = m.skills;
  s.brain_level = m.brain_level;
  s.top_skill_level = m.top_skill_level;
  s.peak_reliability = m.peak_reliability;
  s.day_streak = m.day_streak;
  s.onboarding_done = m.onboarding_done;
  s.active_days = m.active_days;
  for (const AchievementProgress& a : snapshot.achievements) {
    remote_event::Achievement entry;
    entry.id = a.id;
    entry.title = a.title;
    entry.desc = a.desc;
    entry.icon_key = a.icon_key;
    entry.value = a.value;
    entry.tiers_reached = a.tiers_reached;
    entry.total_tiers = a.total_tiers;
    entry.tier_label = a.tier_label;
    entry.next_threshold = a.next_threshold;
    entry.earned_at = a.earned_at;
    progress.achievements.push_back(std::move(entry));
  }
  return progress;
}

}  // namespace mossvane

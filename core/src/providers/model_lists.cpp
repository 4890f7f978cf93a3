#include "providers/model_lists.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "accounts/oauth.hpp"
#include "accounts/provider_text.hpp"
#include "base/utf8.hpp"
#include "net/http_client.hpp"
#include "providers/provider.hpp"
#include "providers/provider_endpoints.hpp"
#include "store/fs_atomic.hpp"

namespace mossvane {

namespace {

constexpr std::string_view kGrokModelsFileName = "grok-models.json";
constexpr std::string_view kGrokRefreshPrefix = "Grok model refresh: ";

}  // namespace

std::string http_status_text(int status) {
  const std::string_view phrase = http_reason_phrase(static_cast<long>(status));
  if (phrase.empty()) return fmt::format("HTTP {}", status);
  return fmt::format("HTTP {} {}", status, phrase);
}

Result<std::vector<std::string>> fetch_model_list(const HttpClient& client, std::string_view base_url,
                                                  std::string_view api_key, std::stop_token stop) {
  HttpRequest request =
      HttpRequest::get(std::string(provider_text::trim_trailing_slashes(base_url)) + "/models");
  const bool has_key = provider_text::has_content(api_key);
  if (has_key) request.bearer(api_key);
  Result<HttpResponse> response = client.send(request, std::move(stop));
  if (!response) return fail_text(response.error().text());
  if (!response->is_success()) {
    if (response->status == 401 && !has_key) return fail_text(std::string(kMissingApiKeyText));
    return fail_text(http_status_text(response->status));
  }
  Result<Json> body = parse_json(response->body);
  if (!body) return fail_text(body.error().text());
  std::vector<std::string> ids;
  if (const Json* data = json_member(*body, "data"); data != nullptr && data->is_array()) {
    for (const Json& entry : *data) {
      if (std::optional<std::string> id = model_id_from_json(entry)) ids.push_back(std::move(*id));
    }
  }
  std::sort(ids.begin(), ids.end());
  return ids;
}

Result<std::vector<std::string>> fetch_model_list(std::string_view base_url, std::string_view api_key,
                                                  std::stop_token stop) {
  Result<HttpClient> client = HttpClient::create();
  if (!client) return fail_text(client.error().text());
  return fetch_model_list(*client, base_url, api_key, std::move(stop));
}

std::optional<std::filesystem::path> grok_models_cache_path(const PathEnvironment& env) {
  std::optional<std::filesystem::path> dir = app_config_dir(env);
  if (!dir) return std::nullopt;
  return *dir / std::string(kGrokModelsFileName);
}

std::vector<std::string> read_grok_model_cache(const std::optional<std::filesystem::path>& path) {
  if (!path) return builtin_grok_models();
  Result<std::string> text = read_text_with_retry(*path);
  if (!text) return builtin_grok_models();
  Result<Json> json = parse_json(*text);
  if (!json || !json->is_array()) return builtin_grok_models();
  std::vector<std::string> ids;
  for (const Json& entry : *json) {
    if (!entry.is_string()) return builtin_grok_models();  // not an array of strings
    const std::string_view trimmed = trim_unicode(entry.get_ref<const std::string&>());
    if (!trimmed.empty()) ids.emplace_back(trimmed);
  }
  if (ids.empty()) return builtin_grok_models();
  return filter_grok_chat_models(ids);
}

Status write_grok_model_cache(const std::filesystem::path& path, const std::vector<std::string>& models) {
  Json list = Json::array();
  for (const std::string& id : models) list.push_back(id);
  AtomicWriteOptions options;
  options.create_parents = true;
  return write_file_atomic_with(path, dump_json(list, 2), options);
}

ModelListRefresh refresh_grok_model_list(const GrokAuth& started_with, const FreshGrokAuth& fresh,
                                         const HttpClient& client, std::string_view api_base,
                                         std::stop_token stop) {
  std::string token = started_with.access_token;
  if (fresh) {
    Result<GrokAuth> auth = fresh();
    if (auth) token = auth->access_token;
  }
  ModelListRefresh out;
  if (trim_unicode(token).empty()) {
    out.error = std::string(kGrokRefreshPrefix) + "missing bearer token";
    return out;
  }
  const std::string base = std::string(provider_text::trim_trailing_slashes(api_base)) + "/v1";
  Result<std::vector<std::string>> listed = fetch_model_list(client, base, token, std::move(stop));
  if (!listed) {
    out.error = std::string(kGrokRefreshPrefix) + listed.error().text();
    return out;
  }
  out.models = filter_grok_chat_models(*listed);
  if (out.models.empty()) out.error = std::string(kGrokRefreshPrefix) + "no chat models returned";
  return out;
}

bool grok_model_refresh_task(AgentRuntime& runtime, GrokAuth auth,
                             std::function<void(ModelListRefresh)> deliver) {
  return runtime.spawn([auth = std::move(auth), deliver = std::move(deliver)](std::stop_token stop) {
    ModelListRefresh result;
    Result<HttpClient> client = HttpClient::create();
    if (!client) {
      result.error = std::string(kGrokRefreshPrefix) + client.error().text();
    } else {
      result = refresh_grok_model_list(auth, &fresh_grok_auth, *client, provider_endpoints().xai_api_base_url,
                                       std::move(stop));
    }
    deliver(std::move(result));
  });
}

ModelLists ModelLists::at_startup(const std::optional<std::filesystem::path>& grok_cache) {
  ModelLists lists;
  lists.grok_models = read_grok_model_cache(grok_cache);
  lists.copilot_models = copilot_seed_models();
  return lists;
}

Status ModelLists::apply_grok_refresh(const ModelListRefresh& refresh,
                                      const std::optional<std::filesystem::path>& grok_cache) {
  if (refresh.error || refresh.models.empty()) return {};
  grok_models = refresh.models;
  if (!grok_cache) return {};
  return write_grok_model_cache(*grok_cache, grok_models);
}

ModelOptionSources read_model_option_sources(bool copilot_signed_in) {
  ModelOptionSources sources;
  sources.grok_signed_in = current_grok_auth().has_value();
  sources.codex_signed_in = load_codex_session().has_value();
  sources.copilot_signed_in = copilot_signed_in;
  const std::vector<Account> accounts = load_accounts();
  for (const Account* account : usable_accounts(accounts)) sources.usable_accounts.push_back(*account);
  return sources;
}

std::vector<ModelOption> list_model_options(const ModelLists& lists, const ModelOptionSources& sources) {
  std::vector<ModelOption> options;
  if (sources.grok_signed_in) {
    const std::vector<std::string> ids =
        lists.grok_models.empty() ? builtin_grok_models() : lists.grok_models;
    for (const std::string& id : ids) options.push_back({"grok", "Grok", id, true});
  }
  if (sources.codex_signed_in) {
    const std::vector<std::string>& ids =
        lists.codex_models.empty() ? chatgpt_default_models() : lists.codex_models;
    for (const std::string& id : ids) {
      if (!is_unsupported_codex_model(id)) options.push_back({"codex", "Codex", id, true});
    }
  }
  if (sources.copilot_signed_in) {
    for (const CopilotModel& model : lists.copilot_models) {
      options.push_back({"copilot", "GitHub Copilot", model.id, true});
    }
  }
  for (const Account& account : sources.usable_accounts) {
    if (!account.models.empty()) {
      for (const std::string& model : account.models)
        options.push_back({account.id, account.label, model, false});
    } else if (account.default_model) {
      options.push_back({account.id, account.label, *account.default_model, false});
    }
  }
  return options;
}

}  // namespace mossvane

// Where the subscription model back ends live: the ChatGPT back end's Codex
// base (its path ends in "/backend-api/codex"; "/responses" and
// "/responses/compact" hang below it) and the xAI API's base address
// ("/v1/chat/completions" and "/v1/models" hang below it). They are
// settings rather than constants so a deployment, and a test pointing them
// at 127.0.0.1, can change them without a rebuild.
//
// Threads: any; reads return a snapshot copy, `set_provider_endpoints` swaps
// the whole record under a lock. Nothing here fails.
#pragma once

#include <string>

namespace mossvane {

struct ProviderEndpoints {
  std::string codex_base_url = "https://chatgpt.com/backend-api/codex";
  std::string xai_api_base_url = "https://api.x.ai";
};

ProviderEndpoints default_provider_endpoints();
ProviderEndpoints provider_endpoints();
void set_provider_endpoints(ProviderEndpoints endpoints);

}  // namespace mossvane

// The Copilot model list: asks the Copilot command-line agent for its
// models ("models.list") and turns them into the picker's `CopilotModel`
// entries. The list is not cached on disk: the agent panel starts from the
// seed entries and a refresh that brought a non-empty list replaces them;
// an error or an empty list leaves the shown list as it was.
//
// Threads: `refresh_copilot_models` blocks on the agent (run it on the
// agent runtime); `copilot_model_refresh_task` does that and hands the
// result to a callback on a runtime thread; the rest are pure.
// Failures: texts for the operator, "failed to start Copilot SDK: ..." and
// "failed to list Copilot models: ...".
#pragma once

#include <atomic>
#include <functional>
#include <string_view>
#include <vector>

#include "accounts/runtime.hpp"
#include "base/json.hpp"
#include "base/result.hpp"
#include "providers/model_catalog.hpp"
#include "providers/model_lists.hpp"
#include "run/copilot/client.hpp"

namespace mossvane {

using CopilotModelRefresh = Result<std::vector<CopilotModel>>;

// "Lightweight", "Versatile", "Powerful", or "Model" for none.
std::string copilot_model_group(std::string_view picker_category);
// "low", "medium", "high", "very high", or "varies" for none.
std::string copilot_model_cost(std::string_view price_category);

// The models of a "models.list" answer, in its order, without those whose
// policy state is "disabled" and those without an id. Prices are scaled to
// USD per million tokens: p for a batch of B tokens is p * 1000000 / B (B
// is 1000000 when not given or not positive).
std::vector<CopilotModel> copilot_models_from_reply(const Json& reply);

// Starts the agent (in the options' working folder, else the current
// folder), lists its models and stops it.
CopilotModelRefresh refresh_copilot_models(CopilotClientOptions options,
                                           const std::atomic<bool>* cancel = nullptr);

// Runs the refresh on the runtime and hands the result to `deliver` (on a
// runtime thread). False when the runtime no longer takes work.
bool copilot_model_refresh_task(AgentRuntime& runtime, CopilotClientOptions options,
                                std::function<void(CopilotModelRefresh)> deliver);

// Replaces the panel's Copilot list with a non-empty refreshed list; true
// when it did.
bool apply_copilot_refresh(ModelLists& lists, const CopilotModelRefresh& refresh);

}  // namespace mossvane

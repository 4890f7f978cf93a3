/*
 * Fetches the agent's model list and turns the JSON answer into picker entries. A refresh runs in
 * one direction: start a client, request the list, stop the client, map the reply. The runtime
 * task wraps that sequence and links its stop token to the cancel flag the client polls or waits
 * with. Nothing touches the shown list until the result is passed to the apply step, which takes
 * only a successful, non-empty one.
 */
#include "run/copilot/model_refresh.hpp"

#include <stop_token>
#include <utility>

#include "providers/provider.hpp"

namespace mossvane {

namespace {

constexpr double kPerMillion = 1'000'000.0;

// Integers and fractions both count as numbers; a price sent as text, such as "2.5", gives no
// value rather than being parsed.
std::optional<double> number_member(const Json& value, std::string_view key) {
  const Json* m = json_member(value, key);
  if (m == nullptr || !m->is_number()) return std::nullopt;
  return m->get<double>();
}

}  // namespace

std::string copilot_model_group(std::string_view picker_category) {
  if (picker_category == "lightweight") return "Lightweight";
  if (picker_category == "versatile") return "Versatile";
  if (picker_category == "powerful") return "Powerful";
  return "Model";
}

std::string copilot_model_cost(std::string_view price_category) {
  if (price_category == "low") return "low";
  if (price_category == "medium") return "medium";
  if (price_category == "high") return "high";
  if (price_category == "very_high") return "very high";
  return "varies";
}

std::vector<CopilotModel> copilot_models_from_reply(const Json& reply) {
  std::vector<CopilotModel> models;
  const Json* list = json_member(reply, "models");
  if (list == nullptr || !list->is_array()) return models;
  for (const Json& entry : *list) {
    if (!entry.is_object()) continue;
    // Only the exact state "disabled" drops a model; one without a policy, or with another state,
    // stays in the list.
    if (const Json* policy = json_member(entry, "policy");
        policy != nullptr && json_member_text(*policy, "state") == "disabled") {
      continue;
    }
    CopilotModel model;
    model.id = json_member_text(entry, "id").value_or("");
    if (model.id.empty()) continue;
    model.name = json_member_text(entry, "name").value_or("");
    if (model.name.empty()) model.name = model.id;
    const Json* picker_member = json_member(entry, "picker");
    // Without a picker member this is a null value, and the lookups below fall through to "Model"
    // and "varies".
    const Json picker = picker_member != nullptr ? *picker_member : Json();
    model.group = copilot_model_group(json_member_text(picker, "category").value_or(""));
    model.cost = copilot_model_cost(json_member_text(picker, "priceCategory").value_or(""));
    if (const Json* billing = json_member(entry, "billing")) {
      if (const Json* prices = json_member(*billing, "tokenPrices");
          prices != nullptr && prices->is_object()) {
        const std::optional<double> batch = number_member(*prices, "batchSize");
        // The positive check keeps a zero batch from dividing by zero. Example: 0.0002 for a batch
        // of 1000 gives 0.0002 * 1000000 / 1000 = 0.2.
        const double size = batch && *batch > 0 ? *batch : kPerMillion;
        if (const auto input = number_member(*prices, "inputPrice"))
          model.input_price = *input * kPerMillion / size;
        if (const auto output = number_member(*prices, "outputPrice")) {
          model.output_price = *output * kPerMillion / size;
        }
      }
    }
    models.push_back(std::move(model));
  }
  return models;
}

CopilotModelRefresh refresh_copilot_models(CopilotClientOptions options, const std::atomic<bool>* cancel) {
  Result<std::unique_ptr<CopilotClient>> client = CopilotClient::start(options, cancel);
  if (!client) return fail_text("failed to start Copilot SDK: " + client.error().text());
  // The reply is kept and examined only after the stop, so the agent is also stopped when the
  // request failed.
  Result<Json> reply = (*client)->request("models.list", Json::object(), cancel);
  (*client)->stop();
  if (!reply) return fail_text("failed to list Copilot models: " + reply.error().text());
  return copilot_models_from_reply(*reply);
}

bool copilot_model_refresh_task(AgentRuntime& runtime, CopilotClientOptions options,
                                std::function<void(CopilotModelRefresh)> deliver) {
  return runtime.spawn([options = std::move(options), deliver = std::move(deliver)](std::stop_token stop) {
    std::atomic<bool> cancel{false};
    // Declared after the flag it writes, so it is destroyed first and cannot set a flag that is
    // gone. If stop was already requested, the callback runs right here and the refresh starts out
    // cancelled.
    std::stop_callback on_stop(stop, [&cancel] { cancel.store(true); });
    CopilotModelRefresh result = refresh_copilot_models(options, &cancel);
    // Failures are delivered too; the receiver has to check the result.
    if (deliver) deliver(std::move(result));
  });
}

bool apply_copilot_refresh(ModelLists& lists, const CopilotModelRefresh& refresh) {
  if (!refresh || refresh->empty()) return false;
  lists.copilot_models = *refresh;
  return true;
}

}  // namespace mossvane

#include "providers/model_lists.hpp"

#include <gtest/gtest.h>

#include "config_sandbox.hpp"
#include "loopback_http_server.hpp"
#include "temp_dir.hpp"

namespace mossvane {
namespace {

using testing::LoopbackHttpServer;
using testing::ScriptedResponse;

HttpClient client() {
  Result<HttpClient> c = HttpClient::create();
  EXPECT_TRUE(c.has_value());
  return std::move(c).value();
}

std::string error_of(const Result<std::vector<std::string>>& r) {
  return r.has_value() ? "ok" : r.error().text();
}

TEST(FetchModelList, ListsSortedIdsWithTheBearerKey) {
  LoopbackHttpServer server;
  server.route("GET", "/v1/models", ScriptedResponse::json(200, Json::parse(R"({"object":"list","data":[
                 {"id":"zeta"},{"id":"alpha"},{"name":"no id"},{"id":7},"bare",{"id":"alpha"}]})")));
  const Result<std::vector<std::string>> ids = fetch_model_list(client(), server.url("/v1///"), " sk-1");
  ASSERT_TRUE(ids.has_value()) << ids.error().text();
  EXPECT_EQ(*ids, (std::vector<std::string>{"alpha", "alpha", "zeta"}));
  ASSERT_EQ(server.request_count(), 1u);
  const testing::RecordedRequest request = server.requests()[0];
  EXPECT_EQ(request.method, "GET");
  EXPECT_EQ(request.target, "/v1/models");
  EXPECT_EQ(request.header("Authorization"), "Bearer  sk-1");
}

TEST(FetchModelList, ErrorsAndOddBodies) {
  LoopbackHttpServer server;
  server.route("GET", "/auth/models", ScriptedResponse::text(401, "no"));
  server.route("GET", "/missing/models", ScriptedResponse::text(404, "nope"));
  server.route("GET", "/teapot/models", ScriptedResponse::text(599, "?"));
  server.route("GET", "/nodata/models", ScriptedResponse::json(200, Json::parse(R"({"models":["a"]})")));
  server.route("GET", "/array/models", ScriptedResponse::json(200, Json::parse(R"(["a"])")));
  server.route("GET", "/garbage/models", ScriptedResponse::text(200, "<html>"));
  const HttpClient c = client();
  EXPECT_EQ(error_of(fetch_model_list(c, server.url("/auth"), "   ")),
            "HTTP 401 \xE2\x80\x94 paste an API key, then Test again");
  EXPECT_EQ(error_of(fetch_model_list(c, server.url("/auth"), "key")), "HTTP 401 Unauthorized");
  EXPECT_EQ(error_of(fetch_model_list(c, server.url("/missing"), "")), "HTTP 404 Not Found");
  EXPECT_EQ(error_of(fetch_model_list(c, server.url("/teapot"), "")), "HTTP 599");
  EXPECT_EQ(fetch_model_list(c, server.url("/nodata"), "").value_or(std::vector<std::string>{"x"}),
            std::vector<std::string>{});
  EXPECT_EQ(fetch_model_list(c, server.url("/array"), "").value_or(std::vector<std::string>{"x"}),
            std::vector<std::string>{});
  const Result<std::vector<std::string>> garbage = fetch_model_list(c, server.url("/garbage"), "");
  ASSERT_FALSE(garbage.has_value());
  EXPECT_NE(garbage.error().text().find("line 1"), std::string::npos) << garbage.error().text();
  EXPECT_FALSE(server.requests_to("/missing/models")[0].header("Authorization"));

  const std::string closed = server.base_url();
  server.stop();
  const std::string transport = error_of(fetch_model_list(c, closed, "k"));
  EXPECT_EQ(transport.rfind("error sending request for", 0), 0u) << transport;
}

TEST(GrokModelCache, ReadFallsBackToTheBuiltInList) {
  const testing::TempDir dir;
  const std::filesystem::path file = dir / "grok-models.json";
  EXPECT_EQ(read_grok_model_cache(std::nullopt), builtin_grok_models());
  EXPECT_EQ(read_grok_model_cache(file), builtin_grok_models());
  for (const char* bad : {"not json", R"({"a":1})", R"(["grok-4", 5])", R"(["  ", ""])", "[]"}) {
    dir.write("grok-models.json", bad);
    EXPECT_EQ(read_grok_model_cache(file), builtin_grok_models()) << bad;
  }
  dir.write("grok-models.json", R"([" grok-9 ", "grok-9-image", "grok-1"])");
  EXPECT_EQ(read_grok_model_cache(file), (std::vector<std::string>{"grok-1", "grok-9"}));

  ASSERT_TRUE(write_grok_model_cache(dir / "sub" / "grok-models.json", {"grok-a", "grok-b"}).has_value());
  EXPECT_EQ(dir.read("sub/grok-models.json"), "[\n  \"grok-a\",\n  \"grok-b\"\n]");
}

TEST(GrokModelCache, PathFollowsTheConfigFolder) {
  const testing::ConfigSandbox sandbox;
  EXPECT_EQ(grok_models_cache_path(), sandbox.file("grok-models.json"));
}

TEST(GrokModelRefresh, FiltersAndReportsErrors) {
  LoopbackHttpServer server;
  server.route("GET", "/v1/models", [](const testing::RecordedRequest& r) {
    if (r.header("Authorization") == "Bearer fresh") {
      return ScriptedResponse::json(
          200, Json::parse(R"({"data":[{"id":"grok-4.6"},{"id":"grok-imagine"},{"id":"grok-4"}]})"));
    }
    if (r.header("Authorization") == "Bearer images") {
      return ScriptedResponse::json(200,
                                    Json::parse(R"({"data":[{"id":"grok-imagine"},{"id":"grok-tts"}]})"));
    }
    return ScriptedResponse::text(500, "down");
  });
  const HttpClient c = client();
  GrokAuth start;
  start.access_token = "stale";
  const FreshGrokAuth fresh = [] {
    GrokAuth a;
    a.access_token = "fresh";
    return Result<GrokAuth>(a);
  };
  const FreshGrokAuth failing = [] { return Result<GrokAuth>(fail_text("refresh rejected")); };

  EXPECT_EQ(refresh_grok_model_list(start, fresh, c, server.base_url() + "/"),
            (ModelListRefresh{{"grok-4", "grok-4.6"}, std::nullopt}));
  EXPECT_EQ(refresh_grok_model_list(start, failing, c, server.base_url()),
            (ModelListRefresh{{}, "Grok model refresh: HTTP 500 Internal Server Error"}));
  GrokAuth images = start;
  images.access_token = "images";
  EXPECT_EQ(refresh_grok_model_list(images, failing, c, server.base_url()),
            (ModelListRefresh{{}, "Grok model refresh: no chat models returned"}));
  GrokAuth blank = start;
  blank.access_token = "  ";
  const std::size_t before = server.request_count();
  EXPECT_EQ(refresh_grok_model_list(blank, failing, c, server.base_url()),
            (ModelListRefresh{{}, "Grok model refresh: missing bearer token"}));
  EXPECT_EQ(server.request_count(), before);
}

TEST(ModelLists, RefreshReplacesOnlyOnSuccess) {
  const testing::TempDir dir;
  const std::filesystem::path cache = dir / "grok-models.json";
  ModelLists lists = ModelLists::at_startup(cache);
  EXPECT_EQ(lists.grok_models, builtin_grok_models());
  EXPECT_EQ(lists.copilot_models.size(), 7u);
  EXPECT_TRUE(lists.codex_models.empty());

  ASSERT_TRUE(
      lists.apply_grok_refresh({{}, "Grok model refresh: no chat models returned"}, cache).has_value());
  EXPECT_EQ(lists.grok_models, builtin_grok_models());
  EXPECT_FALSE(std::filesystem::exists(cache));

  ASSERT_TRUE(lists.apply_grok_refresh({{"grok-x"}, std::nullopt}, cache).has_value());
  EXPECT_EQ(lists.grok_models, std::vector<std::string>{"grok-x"});
  EXPECT_EQ(ModelLists::at_startup(cache).grok_models, std::vector<std::string>{"grok-x"});
}

TEST(ModelLists, Options) {
  ModelLists lists;
  lists.copilot_models = {copilot_model("gpt-5.4", "GPT-5.4", "Versatile", "medium", 2.5, 15)};
  Account with_models{"acc1", "openai", AccountMode::ApiKey, "Work", std::nullopt, {"m1", "m2"}, "m9", true};
  Account default_only{"acc2", "ollama", AccountMode::Local, "Home", std::nullopt, {}, "llama3", true};
  Account nothing{"acc3", "custom", AccountMode::Local, "Empty", std::nullopt, {}, std::nullopt, true};

  EXPECT_TRUE(list_model_options(lists, ModelOptionSources{}).empty());

  ModelOptionSources sources{true, true, true, {with_models, default_only, nothing}};
  const std::vector<ModelOption> options = list_model_options(lists, sources);
  std::vector<ModelOption> expected;
  for (const std::string& id : builtin_grok_models()) expected.push_back({"grok", "Grok", id, true});
  for (const std::string& id : chatgpt_default_models()) expected.push_back({"codex", "Codex", id, true});
  expected.push_back({"copilot", "GitHub Copilot", "gpt-5.4", true});
  expected.push_back({"acc1", "Work", "m1", false});
  expected.push_back({"acc1", "Work", "m2", false});
  expected.push_back({"acc2", "Home", "llama3", false});
  EXPECT_EQ(options, expected);

  // A live ChatGPT list is used as it is, minus the retired models.
  lists.codex_models = {"gpt-5.5", "gpt-5.6-sol", "openai/GPT-5.4"};
  lists.grok_models = {"grok-z"};
  const std::vector<ModelOption> live = list_model_options(lists, ModelOptionSources{true, true, false, {}});
  EXPECT_EQ(live, (std::vector<ModelOption>{{"grok", "Grok", "grok-z", true},
                                            {"codex", "Codex", "gpt-5.6-sol", true}}));
}

}  // namespace
}  // namespace mossvane

/*
 * Drives phone requests through a harness as JSON frames and checks the events that come back,
 * along with the files and secrets left behind. Most tests follow one path: send a frame, run the
 * panel's frame, wait for the typed reply. Drafts, MCP secrets and servers share a fixture with a
 * temporary workspace and a configuration sandbox. File previews use a real git repository
 * instead, because the kind of preview depends on what is committed, changed or untracked.
 */
#include "agent_panel/phones/phone_requests_work.hpp"

#include <stb/stb_image_write.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "agent_panel/phones/phone_requests_test_support.hpp"
#include "base/base64.hpp"
#include "base/json.hpp"
#include "config_sandbox.hpp"
#include "git_repo.hpp"
#include "mcp/config.hpp"
#include "mcp/mcp_secrets.hpp"
#include "mcp/trust.hpp"
#include "sessions/prompt_drafts.hpp"
#include "temp_dir.hpp"
#include "tools/app/desktop_control.hpp"

namespace mossvane {
namespace {

namespace fs = std::filesystem;
using testing::PhoneRequestsHarness;

// Write callback for stb: `context` is the string being filled, and appending keeps it right
// however many chunks arrive.
void append_bytes(void* context, void* data, int size) {
  static_cast<std::string*>(context)->append(static_cast<const char*>(data), static_cast<std::size_t>(size));
}

// A picture with enough detail that it does not compress to nothing.
std::string noisy_png(int width, int height) {
  // Three bytes a pixel, filled by a generator with a fixed seed, so each run sees the same
  // picture. The top byte is used because the low bits of such a generator repeat quickly.
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * height * 3);
  std::uint32_t state = 12345;
  for (std::uint8_t& p : pixels) {
    state = state * 1103515245u + 12345u;
    p = static_cast<std::uint8_t>(state >> 24);
  }
  std::string png;
  stbi_write_png_to_func(append_bytes, &png, width, height, 3, pixels.data(), width * 3);
  return png;
}

// A view only: the string must outlive every use of the span.
std::span<const std::uint8_t> bytes_of(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

std::string data_url(std::string_view header, const std::string& bytes) {
  return std::string(header) + base64_encode(bytes_of(bytes));
}

// A JPEG data URL of exactly `size` bytes that a decoder reads: a real
// picture with zero bytes after its end marker, the header made longer to
// hit the size.
std::string jpeg_url_of_size(std::size_t size) {
  const auto jpeg = encode_screenshot(bytes_of(noisy_png(160, 120)), 160, 90);
  EXPECT_TRUE(jpeg.has_value());
  const std::string prefix = "data:image/jpeg;base64,";
  const auto raw = base64_decode(jpeg->data_url.substr(prefix.size()));
  EXPECT_TRUE(raw.has_value());
  std::string body(raw->begin(), raw->end());
  std::string encoded = base64_encode(bytes_of(body));
  const std::size_t header_min = prefix.size();
  // Three more bytes lengthen the base64 by exactly four characters, which brings the URL close to
  // `size`. For 120,001 it ends at 23 header characters plus 119,976 encoded ones, 119,999 in all.
  while (header_min + encoded.size() + 3 <= size) {
    body.append(3, '\0');
    encoded = base64_encode(bytes_of(body));
  }
  // Filler goes into the header, where single characters can be added without touching the base64;
  // for 120,001 that is two "x". The code under test skips everything before the comma.
  std::string header = "data:image/jpeg;";
  while (header.size() + std::string(";base64,").size() - 1 + encoded.size() < size) header += "x";
  header += "base64,";
  std::string url = header + encoded;
  EXPECT_EQ(url.size(), size);
  return url;
}

// A JPEG data URL of `size` bytes passed through unread.
std::string opaque_jpeg_url(std::size_t size) {
  // `size` covers the header too. The letter A is valid base64 but the result is no picture, so
  // such a URL can only be sent if it is passed through without re-encoding.
  std::string url = "data:image/jpeg;base64,";
  url.resize(size, 'A');
  return url;
}

// One workspace for each test, with the conversation put in front because draft requests are
// answered only then. Members are destroyed in reverse order, so the harness goes before the
// directory and the sandbox it works in.
class PhoneWork : public ::testing::Test {
 protected:
  PhoneWork() {
    h.use_workspace(dir.path());
    h.panel.session.foreground->store(true);
  }
  void write_drafts(const Json& drafts) {
    // The stream does not create missing directories. Being a temporary, it is closed at the end
    // of its statement, so the drafts are on disk before a request reads them.
    fs::create_directories(dir.path() / ".mossvane");
    std::ofstream(prompt_drafts_path(dir.path())) << dump_json(drafts);
  }
  remote_event::Draft ask_draft(std::uint64_t id) {
    h.send(R"({"type":"GetDraft","data":{"id":)" + std::to_string(id) + "}}");
    h.frame();
    const auto draft = h.wait_for<remote_event::Draft>();
    EXPECT_TRUE(draft.has_value());
    // A missing reply fails the test above, and the default value lets the remaining checks run
    // without reading an empty optional.
    return draft.value_or(remote_event::Draft{});
  }
  remote_event::McpHub ask(std::string_view json) {
    h.send(json);
    h.frame();
    const auto hub = h.wait_for<remote_event::McpHub>();
    EXPECT_TRUE(hub.has_value()) << json;
    return hub.value_or(remote_event::McpHub{});
  }

  testing::ConfigSandbox sandbox;
  testing::TempDir dir;
  PhoneRequestsHarness h;
};

// ---- drafts -------------------------------------------------------------------

TEST_F(PhoneWork, ADraftsImagesAreCutToTheBudget) {
  const std::string small = "data:image/jpeg;base64,/9j/4AAQSkZJRg==";
  const std::string png_url = data_url("data:image/png;base64,", noisy_png(90, 90));
  // Keeps the PNG under the size limit, so that it is re-encoded for its type and not for its
  // size.
  ASSERT_LT(png_url.size(), kDraftImageMaxBytes);
  const std::string big_jpeg = jpeg_url_of_size(120001);
  const std::string fits = opaque_jpeg_url(110000);

  // Expects the result of the first re-encoding step, 720 at quality 58, so both pictures must fit
  // the limit at that step.
  const auto reencoded = [](const std::string& url) {
    const auto raw = base64_decode(url.substr(url.find(',') + 1));
    EXPECT_TRUE(raw.has_value());
    const auto out = encode_screenshot(*raw, 720, 58);
    EXPECT_TRUE(out.has_value());
    return out ? out->data_url : std::string();
  };

  struct Case {
    std::string name;
    std::vector<std::string> images;
    std::vector<std::string> sent;
    bool truncated;
  };
  // Covers each way an image is lost: past the fourth place, past the total (three of 110,000 fit
  // in 380,000, four do not), blank, without a comma, or undecodable. Re-encoding alone does not
  // set `truncated`.
  const std::vector<Case> cases = {
      {"six small JPEGs", std::vector<std::string>(6, small), std::vector<std::string>(4, small), true},
      {"a PNG", {png_url}, {reencoded(png_url)}, false},
      {"a JPEG just over the limit", {big_jpeg}, {reencoded(big_jpeg)}, false},
      {"four that pass the total", std::vector<std::string>(4, fits), std::vector<std::string>(3, fits),
       true},
      {"blanks", {"   ", small}, {small}, true},
      {"no comma", {"data:image/png"}, {}, true},
      {"bad base64", {"data:image/png;base64,@@@@"}, {}, true},
  };
  Json drafts = Json::array();
  // All cases share one drafts file with ids from 1 up, so a later lookup has to pass over the
  // earlier drafts.
  for (std::size_t i = 0; i < cases.size(); ++i) {
    drafts.push_back({{"id", i + 1}, {"text", cases[i].name}, {"images", cases[i].images}});
  }
  write_drafts(drafts);
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    const remote_event::Draft got = ask_draft(i + 1);
    EXPECT_EQ(got.id, i + 1);
    EXPECT_EQ(got.text, cases[i].name);
    EXPECT_EQ(got.images, cases[i].sent);
    EXPECT_EQ(got.truncated, cases[i].truncated);
    for (const std::string& image : got.images) {
      // Searching backwards from position 0 can match only at the start, so this is a prefix test.
      EXPECT_EQ(image.rfind("data:image/jpeg", 0), 0u);
      EXPECT_LE(image.size(), kDraftImageMaxBytes);
    }
  }
}

TEST_F(PhoneWork, AnUnknownOrUnreadableDraftIsSentEmpty) {
  write_drafts(Json::array({{{"id", 1}, {"text", "here"}}}));
  // The id asked for comes back even when nothing was found.
  EXPECT_EQ(ask_draft(2), (remote_event::Draft{2, "", {}, false}));
  // Replaces the file that held draft 1, so an empty answer also shows that the file is read at
  // the time of the request.
  std::ofstream(prompt_drafts_path(dir.path())) << "{ not json";
  EXPECT_EQ(ask_draft(1), (remote_event::Draft{1, "", {}, false}));

  // Not asked while the conversation is not the one in front.
  h.panel.session.foreground->store(false);
  h.send(R"({"type":"GetDraft","data":{"id":1}})");
  h.frame();
  // No reply is expected, so the test lets the work settle instead of waiting for an event.
  h.settle();
  EXPECT_TRUE(h.events().empty());
  // The request is dropped, not kept until the conversation comes to the front.
  EXPECT_FALSE(h.hub->pending().draft_to_send.has_value());
}

// ---- MCP ----------------------------------------------------------------------

TEST_F(PhoneWork, SecretNamesAreCheckedAndTheValueStoredTrimmed) {
  // The whole reply is compared, so a refusal that also listed servers or secrets would fail.
  EXPECT_EQ(ask(R"({"type":"SetMcpSecret","data":{"name":"my key","value":"v"}})"),
            mcp_hub_error("name must be letters, digits, _ or -"));
  EXPECT_EQ(ask(R"({"type":"SetMcpSecret","data":{"name":")" + std::string(65, 'a') + R"(","value":"v"}})"),
            mcp_hub_error("name is too long"));

  const remote_event::McpHub stored =
      ask(R"({"type":"SetMcpSecret","data":{"name":"gh_token","value":"  s3cret  "}})");
  EXPECT_FALSE(stored.error.has_value());
  EXPECT_EQ(read_mcp_secret("gh_token"), "s3cret");
  const bool listed =
      std::any_of(stored.secrets.begin(), stored.secrets.end(),
                  [](const remote_event::McpSecretEntry& e) { return e.name == "gh_token" && e.set; });
  EXPECT_TRUE(listed);
  // The request, which carried the value, must not stay pending once it has been answered.
  EXPECT_FALSE(h.hub->pending().mcp_secret.has_value());
}

TEST_F(PhoneWork, AViewRequestBesideASecretIsAnsweredOnceAfterTheSecret) {
  // Both requests are sent before a single frame runs, so they are handled together. The one reply
  // must already list the new secret, which a view taken before the store would not.
  h.send(R"({"type":"GetMcpHub"})");
  h.send(R"({"type":"SetMcpSecret","data":{"name":"one","value":"1"}})");
  h.frame();
  h.settle();
  std::vector<RemoteEvent> got = h.events();
  ASSERT_EQ(got.size(), 1u);
  const auto* hub = std::get_if<remote_event::McpHub>(&got[0].value);
  ASSERT_NE(hub, nullptr);
  EXPECT_TRUE(std::any_of(hub->secrets.begin(), hub->secrets.end(),
                          [](const remote_event::McpSecretEntry& e) { return e.name == "one" && e.set; }));

  // Alone it is answered with the view.
  const remote_event::McpHub view = ask(R"({"type":"GetMcpHub"})");
  EXPECT_EQ(view, mcp_hub_snapshot(dir.path()));
}

TEST_F(PhoneWork, AnAddedServerKeepsLiteralValuesOnlyInTheSecretStoreAndIsNotTrusted) {
  // Of the five environment entries three survive: the literal under "API.Token", moved to the
  // secret "api_token", and the two references. The entry with an empty key and the one with a
  // blank value are dropped, as is the empty argument.
  const remote_event::McpHub reply = ask(
      R"({"type":"AddMcpServer","data":{"name":" tools ","command":" npx ","args":[" -y ","","srv"],)"
      R"("env":{"API.Token":" abc ","HOME_DIR":"${env:HOME}","REF":"${secret:other}","":"x","EMPTY":"  "}}})");
  EXPECT_FALSE(reply.error.has_value()) << reply.error.value_or("");
  EXPECT_EQ(read_mcp_secret("api_token"), "abc");
  const auto config = load_mcp_config(dir.path());
  ASSERT_TRUE(config.has_value());
  ASSERT_EQ(config->size(), 1u);
  const McpServerConfig& server = (*config)[0];
  EXPECT_EQ(server.name, "tools");
  EXPECT_EQ(server.transport, McpTransport::Stdio);
  EXPECT_EQ(server.command, "npx");
  EXPECT_EQ(server.args, (std::vector<std::string>{"-y", "srv"}));
  EXPECT_EQ(server.env, (std::map<std::string, std::string>{{"API.Token", "${secret:api_token}"},
                                                            {"HOME_DIR", "${env:HOME}"},
                                                            {"REF", "${secret:other}"}}));
  EXPECT_TRUE(server.enabled);
  // The operator still has to trust it on this machine.
  EXPECT_FALSE(mcp_server_is_trusted(dir.path(), server));
  // Searches the raw file as well, since the parsed configuration would not show a literal left
  // somewhere else in it.
  const std::string file = dir.read(".mossvane/mcp.json");
  EXPECT_EQ(file.find("abc"), std::string::npos);
  ASSERT_EQ(reply.servers.size(), 1u);
  EXPECT_EQ(reply.servers[0].name, "tools");
}

TEST_F(PhoneWork, AServerOfTheSameNameIsReplacedAtTheEnd) {
  // Starts with a, b and ends with b, a: the old entry is removed and the new one appended. The
  // request gives both a command and a URL, so the server becomes HTTP and keeps its command.
  ASSERT_TRUE(save_mcp_config(dir.path(), {McpServerConfig{.name = "a", .command = "one"},
                                           McpServerConfig{.name = "b", .command = "two"}}));
  const remote_event::McpHub reply = ask(
      R"({"type":"AddMcpServer","data":{"name":"a","command":"cmd","url":" https://example.test/mcp "}})");
  EXPECT_FALSE(reply.error.has_value());
  const auto config = load_mcp_config(dir.path());
  ASSERT_TRUE(config.has_value());
  ASSERT_EQ(config->size(), 2u);
  EXPECT_EQ((*config)[0].name, "b");
  EXPECT_EQ((*config)[1].name, "a");
  EXPECT_EQ((*config)[1].transport, McpTransport::Http);
  EXPECT_EQ((*config)[1].url, "https://example.test/mcp");
  EXPECT_EQ((*config)[1].command, "cmd");
}

TEST_F(PhoneWork, ASecretNameHoldingAnotherValueIsRefused) {
  // "API.Token" leads to the same secret name, so the typed value meets one that is already there.
  ASSERT_TRUE(store_secret("api_token", "belongs-to-another-server"));
  const remote_event::McpHub refused =
      ask(R"({"type":"AddMcpServer","data":{"name":"x","command":"run","env":{"API.Token":"mine"}}})");
  ASSERT_TRUE(refused.error.has_value());
  EXPECT_NE(refused.error->find("api_token"), std::string::npos);
  EXPECT_TRUE(refused.servers.empty());
  EXPECT_EQ(read_mcp_secret("api_token"), "belongs-to-another-server");
  // The clash returns before mcp.json is written, so the file does not even come into being.
  EXPECT_FALSE(fs::exists(mcp_config_path(dir.path())));

  // The same value is no clash.
  const remote_event::McpHub same = ask(
      R"({"type":"AddMcpServer","data":{"name":"x","command":"run","env":{"api.token":"belongs-to-another-server"}}})");
  EXPECT_FALSE(same.error.has_value());
}

TEST_F(PhoneWork, RefusedServersChangeNothing) {
  struct Case {
    std::string json;
    std::string error;
  };
  // The last case passes the server name check and fails on its key: "BAD KEY" becomes "bad key",
  // whose space is still not allowed in a secret name.
  const std::vector<Case> cases = {
      {R"({"type":"AddMcpServer","data":{"name":"x","command":null}})", "need a command or a URL"},
      {R"({"type":"AddMcpServer","data":{"name":"x","command":"  ","url":" "}})", "need a command or a URL"},
      {R"({"type":"AddMcpServer","data":{"name":"bad name","command":"c"}})",
       "name must be letters, digits, _ or -"},
      {R"({"type":"AddMcpServer","data":{"name":"x","command":"c","env":{"BAD KEY":"v"}}})",
       "name must be letters, digits, _ or -"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    EXPECT_EQ(ask(c.json), mcp_hub_error(c.error));
  }
  // Checked after all the cases, which share one workspace, so a write by any of them would show.
  EXPECT_FALSE(fs::exists(mcp_config_path(dir.path())));
  EXPECT_EQ(derived_secret_name("API.Token"), "api_token");
}

// ---- file previews ------------------------------------------------------------

TEST(PhoneFilePreview, ARequestedFileIsPreviewedFromTheRepository) {
  // Sets up one file for each kind of preview: src/main.rs is changed and gone.txt deleted after
  // the commit, a/b.rs stays as committed, and fresh.txt and huge.txt are not tracked.
  testing::GitTestRepo repo;
  repo.write("src/main.rs", "fn main() {}\n");
  repo.write("a/b.rs", "pub fn b() {}\n");
  repo.write("gone.txt", "was here\n");
  // The length is given because a plain C string would end at the zero byte; 3 + 1 + 3 characters
  // make 7.
  repo.write("data.dat", std::string("bin\0ary", 7));
  repo.git({"add", "-A"});
  repo.git({"commit", "-m", "files"});
  repo.write("src/main.rs", "fn main() { go(); }\n");
  fs::remove(repo / "gone.txt");
  repo.write("fresh.txt", "new line\n");
  repo.write("huge.txt", std::string(80001, 'x'));
  testing::TempDir outside;
  outside.write("secret.txt", "outside\n");
  // The link's own path lies inside the repository, so only following it shows that the file is
  // outside.
  fs::create_symlink(outside / "secret.txt", repo / "link.txt");

  PhoneRequestsHarness h;
  h.use_workspace(repo.path());
  struct Case {
    std::string asked;
    std::string path;
    std::string kind;
    std::string text_part;
    bool truncated;
  };
  const std::string outside_text = "Path must stay inside the project.";
  // Accepted paths come back in a normal form, "a\b.rs" as "a/b.rs" and "./src//main.rs" as
  // "src/main.rs". Refused ones come back exactly as asked, with the error in place of the text.
  const std::vector<Case> cases = {
      {"src/main.rs", "src/main.rs", "diff", "+fn main() { go(); }", false},
      {"fresh.txt", "fresh.txt", "new", "+new line", false},
      {"gone.txt", "gone.txt", "diff", "-was here", false},
      {"data.dat", "data.dat", "binary", "Binary file", false},
      {"huge.txt", "huge.txt", "new", "\xE2\x80\xA6 truncated", true},
      {"a\\b.rs", "a/b.rs", "file", "pub fn b()", false},
      {"./src//main.rs", "src/main.rs", "diff", "go();", false},
      {"C:/x", "C:/x", "error", outside_text, false},
      {"~/x", "~/x", "error", outside_text, false},
      {"/etc/hosts", "/etc/hosts", "error", outside_text, false},
      {"a/../../b", "a/../../b", "error", outside_text, false},
      {"link.txt", "link.txt", "error", outside_text, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.asked);
    // Built as JSON and then dumped, so the backslash in one of the paths is escaped properly.
    Json frame = {{"type", "GetFileDiff"}, {"data", {{"path", c.asked}}}};
    h.send(dump_json(frame));
    h.frame();
    const auto got = h.wait_for<remote_event::FileDiff>();
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(got->path, c.path);
    EXPECT_EQ(got->kind, c.kind);
    EXPECT_NE(got->text.find(c.text_part), std::string::npos) << got->text.substr(0, 200);
    EXPECT_EQ(got->truncated, c.truncated);
    // Looks for the outside file's content with its line break, so the wording of an error text
    // cannot match by accident.
    EXPECT_EQ(got->text.find("outside\n"), std::string::npos);
  }
}

}  // namespace
}  // namespace mossvane

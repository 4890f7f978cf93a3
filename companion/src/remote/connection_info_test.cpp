/*
 * Checks the relay decision, the order of name sources, label clean-up, titles and address
 * rewriting with fixed inputs. The home-screen name is shared by the whole process, so a fixture
 * clears it around each test. Wherever the machine's own name would show, the expected text comes
 * from `host_label` at run time or from injected sources.
 */
#include "remote/connection_info.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <ostream>

#include "temp_dir.hpp"

namespace mossvane::companion {

// GoogleTest finds this by argument-dependent lookup and uses it to print failed comparisons. It
// has to stay in the namespace of `ConnectionInfo`; inside the unnamed namespace below that lookup
// would miss it.
void PrintTo(const ConnectionInfo& info, std::ostream* os) {
  *os << (info.relay ? "relay" : "local") << " host \"" << info.host << '"';
}

namespace {

PhoneRequest request(std::string query, std::optional<std::string> host) {
  PhoneRequest r;
  r.method = "GET";
  r.path = "/";
  r.query = std::move(query);
  // No value leaves the header out altogether, which differs from sending an empty one.
  if (host) r.headers.emplace_back("host", *host);
  return r;
}

// Every case starts without a home-screen name and leaves none behind.
class ConnectionInfoTest : public ::testing::Test {
 protected:
  // An empty name sanitises to nothing and so clears the stored one.
  void SetUp() override { set_home_screen_name(""); }
  void TearDown() override { set_home_screen_name(""); }
};

TEST_F(ConnectionInfoTest, RelayFlagAndHostFromQueryAndHeaders) {
  const std::string local = host_label();
  // Each row singles out one rule. In the third, `via=tailscale` beats both the room and the relay
  // marker in the header, yet that header still gives no name, so the local label is used. In the
  // last, the control byte makes the header count as absent.
  const struct {
    std::string query;
    std::optional<std::string> host;
    ConnectionInfo want;
  } cases[] = {
      {"via=relay", "127.0.0.1:7730", {true, ""}},
      {"via=Relay", "127.0.0.1:7730", {false, local}},
      {"via=tailscale&room=r1", "x.relay.mossvane.dev", {false, local}},
      {"relay_ticket=", std::nullopt, {true, ""}},
      {"room=", "127.0.0.1:7730", {false, local}},
      {"room=abc", "localhost:7730", {true, ""}},
      {"", "x.Relay.Mossvane.dev", {true, ""}},
      {"", "kitchen-laptop.tail1234.ts.net", {false, "kitchen-laptop"}},
      {"host=%20Den%20%20PC!.lan&via=relay", std::nullopt, {true, "Den PC"}},
      {"host=...", std::nullopt, {false, local}},
      {"", "bad\x01host", {false, local}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(connection_info(request(c.query, c.host)), c.want) << c.query << " " << c.host.value_or("-");
  }
}

TEST_F(ConnectionInfoTest, HomeScreenNameComesBeforeTheHostHeader) {
  set_home_screen_name("  Study  Mac ");
  EXPECT_EQ(home_screen_name(), "Study Mac");
  EXPECT_EQ(connection_info(request("", "kitchen.ts.net")), (ConnectionInfo{false, "Study Mac"}));
  EXPECT_EQ(connection_info(request("host=attic", "kitchen.ts.net")), (ConnectionInfo{false, "attic"}));
  EXPECT_EQ(phone_link_host_label(), "Study Mac");
  // Nothing of "!!!" survives the sanitiser, so this clears the name instead of storing an empty
  // one.
  set_home_screen_name("!!!");
  EXPECT_EQ(home_screen_name(), std::nullopt);
  EXPECT_EQ(phone_link_host_label(), host_label());
}

TEST_F(ConnectionInfoTest, SanitizedLabels) {
  // The two bytes of the "ü" are dropped one by one, giving "Mnchen". An inner tab is dropped as
  // well rather than turned into a space, hence "tabseparated".
  const std::map<std::string, std::string> cases = {
      {"  desk.example.com  ", "desk"},
      {"Two   words!", "Two words"},
      {".leading", ""},
      {"M\xC3\xBCnchen", "Mnchen"},
      {"a_b-c 9", "a_b-c 9"},
      {std::string(40, 'x'), std::string(32, 'x')},
      {"\t tab\tseparated ", "tabseparated"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(sanitize_host_label(in), want) << in;
  EXPECT_EQ(display_host_label("..."), "PC");
}

TEST_F(ConnectionInfoTest, Titles) {
  const std::string forty(40, 'q');
  EXPECT_EQ(home_screen_title({false, "kitchen laptop"}), "TS kitchen l");
  EXPECT_EQ(home_screen_title({true, forty}), "RL qqqqqqqqq");
  EXPECT_EQ(home_screen_title({true, ""}), "Relay");
  EXPECT_EQ(home_screen_title({false, ""}), "Mossvane");
  EXPECT_EQ(page_title({false, "desk"}), "Mossvane desk \xC2\xB7 Tailscale");
  EXPECT_EQ(page_title({true, ""}), "Mossvane Relay");
  EXPECT_EQ(home_screen_titles("Den"), (std::pair<std::string, std::string>{"TS Den", "RL Den"}));
  // The name " . " is cut to nothing at its dot, so both titles must carry the machine's own
  // label.
  const std::string local = host_label();
  EXPECT_EQ(home_screen_titles(" . "),
            (std::pair<std::string, std::string>{home_screen_title({false, local}),
                                                 home_screen_title({true, local})}));
}

TEST_F(ConnectionInfoTest, HostLabelSources) {
  testing::TempDir dir;
  const auto hostname = dir.path() / "hostname";
  // The temporary stream closes at the end of this statement, so the text is on disk before
  // `host_label` reads it.
  std::ofstream(hostname) << "  build-box.local\n";
  const auto env_of = [](std::map<std::string, std::string> vars) {
    // Captures the map by value because the returned function outlives the parameter.
    return [vars](const char* name) -> std::optional<std::string> {
      auto it = vars.find(name);
      if (it == vars.end()) return std::nullopt;
      return it->second;
    };
  };
  EXPECT_EQ(host_label({env_of({}), hostname}), "build-box");
  // An empty COMPUTERNAME counts as set, so the hostname file is not consulted and the label falls
  // back to "PC".
  EXPECT_EQ(host_label({env_of({{"COMPUTERNAME", ""}}), hostname}), "PC");
  EXPECT_EQ(host_label({env_of({{"HOSTNAME", "Shell Host"}}), hostname}), "Shell Host");
  EXPECT_EQ(host_label({env_of({{"COMPUTERNAME", "WIN-1"}, {"HOSTNAME", "other"}}), hostname}), "WIN-1");
  EXPECT_EQ(host_label({env_of({}), dir.path() / "missing"}), "PC");
}

TEST_F(ConnectionInfoTest, HostQueryReplaced) {
  // The rows cover replacing the parameter, removing it while the fragment stays, adding it where
  // there was no query, and text that does not parse. A space in a value comes back as "+", and
  // the "&" of a label as "%26", so it cannot start a new pair.
  const struct {
    std::string address;
    std::string label;
    std::string want;
  } cases[] = {
      {"https://desk.ts.net/?pair=abc&host=old", "Den PC", "https://desk.ts.net/?pair=abc&host=Den+PC"},
      {"https://desk.ts.net/?note=a%20b&host=x#top", "", "https://desk.ts.net/?note=a+b#top"},
      {"https://desk.ts.net/app", "a&b", "https://desk.ts.net/app?host=a%26b"},
      {"not a url", "x", "not a url"},
  };
  for (const auto& c : cases) EXPECT_EQ(replace_host_query(c.address, c.label), c.want) << c.address;
  EXPECT_EQ(pairing_url_with_host("https://desk.ts.net/?pair=1", " attic.lan "),
            "https://desk.ts.net/?pair=1&host=attic");
  // With a blank name given, the stored home-screen name is used ahead of the machine's label.
  set_home_screen_name("Study");
  EXPECT_EQ(pairing_url_with_host("https://desk.ts.net/?pair=1", ""),
            "https://desk.ts.net/?pair=1&host=Study");
}

TEST_F(ConnectionInfoTest, HtmlEscape) {
  EXPECT_EQ(html_escape(R"(a & <b> "c" 'd')"), "a &amp; &lt;b&gt; &quot;c&quot; 'd'");
}

}  // namespace
}  // namespace mossvane::companion

/*
 * Checks the sign-in records from token reply to storage and back: strict parsing, claims read
 * from ID tokens and profile replies, expiry arithmetic, model-id helpers, then loading, saving,
 * confirming and forgetting sessions. The first tests are pure and pass the current time in as a
 * number, so expected expiries are exact. The later ones use a fixture whose sandbox provides a
 * configuration folder and a credential store that can be told to refuse work. They share the
 * process-wide xAI cache, so a test that means to reach storage has to empty it first.
 */
#include "accounts/auth.hpp"

#include <limits>

#include <gtest/gtest.h>

#include "config_sandbox.hpp"
#include "secrets/secrets.hpp"

namespace mossvane {
namespace {

namespace fs = std::filesystem;

// Encodes three bytes as four characters and leaves out the "=" padding, because the ID token
// reader refuses padded payloads. A rest of one byte gives two characters and a rest of two gives
// three: "ab" becomes "YWI".
std::string base64url(const std::string& bytes) {
  static const char* kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string out;
  std::size_t i = 0;
  // Written as i + 2 < size because size - 2 would wrap round to a huge number for inputs shorter
  // than two bytes.
  for (; i + 2 < bytes.size(); i += 3) {
    // The casts matter where char is signed: a byte above 127 would otherwise widen to a negative
    // number and overwrite the bits of its neighbours.
    unsigned v =
        (unsigned char)bytes[i] << 16 | (unsigned char)bytes[i + 1] << 8 | (unsigned char)bytes[i + 2];
    for (int s = 18; s >= 0; s -= 6) out += kAlphabet[(v >> s) & 63];
  }
  if (bytes.size() - i == 1) {
    unsigned v = (unsigned char)bytes[i] << 16;
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
  } else if (bytes.size() - i == 2) {
    unsigned v = (unsigned char)bytes[i] << 16 | (unsigned char)bytes[i + 1] << 8;
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
  }
  return out;
}

// The claims are taken from the middle part alone, so the first and last parts can be fixed text.
std::string jwt(const std::string& payload_json) {
  return "eyJhbGciOiJub25lIn0." + base64url(payload_json) + ".sig";
}

TEST(TokenResponse, StrictReplyReader) {
  struct Case {
    const char* text;
    bool ok;
  };
  // Null is accepted for an optional field and reads as absent, but not for access_token. Unknown
  // keys such as token_type pass, while a repeated key fails instead of letting one value win. The
  // lifetime has to be a whole, non-negative JSON number, so "3600" in quotes is refused.
  const Case cases[] = {
      {R"({"access_token":"a"})", true},
      {R"({"access_token":"a","expires_in":null,"refresh_token":null,"token_type":"Bearer"})", true},
      {R"({"access_token":"a","expires_in":3600,"scope":"openid"})", true},
      {R"({"expires_in":3600})", false},
      {R"({"access_token":"a","access_token":"b"})", false},
      {R"({"access_token":"a","expires_in":-1})", false},
      {R"({"access_token":"a","expires_in":1.5})", false},
      {R"({"access_token":"a","expires_in":"3600"})", false},
      {R"({"access_token":null})", false},
      {"not json", false},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_token_response(c.text).has_value(), c.ok) << c.text;
  auto full = parse_token_response(
      R"({"access_token":"at","expires_in":60,"refresh_token":"rt","id_token":"it","scope":"s"})");
  ASSERT_TRUE(full);
  // The braces fill the fields in declaration order, so reordering TokenResponse changes what this
  // line compares.
  EXPECT_EQ(*full, (TokenResponse{"at", 60, "rt", "it", "s"}));
}

TEST(CodexFromTokens, ReadsNestedClaimsOfTheIdToken) {
  TokenResponse t;
  t.access_token = "at";
  t.refresh_token = "rt";
  // The plan and account id sit one level down, inside an object with its own key, so they are
  // found only because the claim search descends into nested objects.
  t.id_token = jwt(
      R"({"email":"op@example.com","https://api.openai.com/auth":{"chatgpt_plan_type":"pro","chatgpt_account_id":"acc-9"}})");
  t.expires_in = 120;
  CodexSession s = codex_session_from_tokens(t, 1'000'000);
  EXPECT_EQ(s.account_id, "acc-9");
  EXPECT_EQ(s.plan, "pro");
  EXPECT_EQ(s.email, "op@example.com");
  EXPECT_EQ(s.access_token, "at");
  EXPECT_EQ(s.refresh_token, "rt");
  EXPECT_EQ(s.id_token, t.id_token);
  // The lifetime is in seconds and the record in milliseconds: 1,000,000 + 120 * 1,000 =
  // 1,120,000.
  EXPECT_EQ(s.expires_at_ms, 1'120'000u);
  EXPECT_EQ(s.obtained_at_ms, 1'000'000u);
}

TEST(CodexFromTokens, WithoutLifetimeExpiresAfterAnHour) {
  TokenResponse t;
  t.access_token = "at";
  // A reply without expires_in is given 3,600 seconds: 5 + 3,600,000 = 3,600,005.
  EXPECT_EQ(codex_session_from_tokens(t, 5).expires_at_ms, 3'600'005u);
}

TEST(CodexFromTokens, BadIdTokensLeaveTheClaimsAbsent) {
  const std::string payload = R"({"chatgpt_account_id":"a"})";
  // Each entry fails at a different step: no payload part, a padded payload, a payload that
  // decodes but is not JSON, characters outside the alphabet, and an empty payload.
  const std::string cases[] = {
      "no-dots-at-all",
      "head." + base64url(payload) + "=.sig",  // padding is refused
      "head." + base64url("not json") + ".sig",
      "head.@@@.sig",
      "head..sig",
  };
  for (const auto& id : cases) {
    TokenResponse t;
    t.access_token = "at";
    t.id_token = id;
    CodexSession s = codex_session_from_tokens(t, 0);
    EXPECT_FALSE(s.account_id) << id;
    // An unreadable ID token costs only the claims. The sign-in still succeeds and the token is
    // stored as received.
    EXPECT_EQ(s.id_token, id);
  }
  TokenResponse two_parts;
  two_parts.access_token = "at";
  two_parts.id_token = "head." + base64url(payload);  // no signature part still has a payload
  EXPECT_EQ(codex_session_from_tokens(two_parts, 0).account_id, "a");
}

TEST(Claims, FindStringClaimWalksDepthFirstInDocumentOrder) {
  auto j = [](const char* t) { return parse_json(t).value(); };
  struct Case {
    const char* json;
    std::optional<std::string> found;
  };
  // Order in the text decides, not depth: the nested "k" wins when its parent comes first. A "k"
  // holding a number is no match and the search goes on; a "k" holding an object is searched
  // inside. Keys are case-sensitive, and a bare string has no key to match.
  const Case cases[] = {
      {R"({"a":{"k":"deep"},"k":"shallow"})", "deep"},
      {R"({"k":"shallow","a":{"k":"deep"}})", "shallow"},
      {R"({"k":5,"b":"x"})", std::nullopt},
      {R"({"k":{"k":"inside"}})", "inside"},
      {R"([{"x":1},{"k":""}])", ""},
      {R"({"K":"case"})", std::nullopt},
      {R"("k")", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(find_string_claim(j(c.json), "k"), c.found) << c.json;
}

TEST(GrokFromTokens, ProfileClaims) {
  TokenResponse t;
  t.access_token = "at";
  t.scope = "openid profile";
  auto claims = [](const char* text) { return parse_json(text).value(); };

  // An empty name falls through to given_name, and without a user_id claim the sub claim fills
  // both user_id and oidc_sub.
  GrokSession a = grok_session_from_tokens(t, claims(R"({"name":"","given_name":"Ann","sub":"s-1"})"), 10);
  EXPECT_EQ(a.name, "Ann");
  EXPECT_EQ(a.user_id, "s-1");
  EXPECT_EQ(a.oidc_sub, "s-1");
  EXPECT_EQ(a.scope, "openid profile");
  EXPECT_EQ(a.expires_at_ms, 3'600'010u);

  // With both ids present they stay apart: user_id keeps its own claim and oidc_sub keeps sub.
  // Given and family names are joined with one space.
  GrokSession b = grok_session_from_tokens(
      t,
      claims(
          R"({"given_name":"Ann","family_name":"Lee","user_id":"u-2","sub":"s-2","email":"a@x","picture":""})"),
      10);
  EXPECT_EQ(b.name, "Ann Lee");
  EXPECT_EQ(b.user_id, "u-2");
  EXPECT_EQ(b.oidc_sub, "s-2");
  EXPECT_EQ(b.email, "a@x");
  EXPECT_FALSE(b.picture);  // empty texts count as absent

  GrokSession c = grok_session_from_tokens(t, claims(R"({"family_name":"Lee"})"), 10);
  EXPECT_EQ(c.name, "Lee");

  // Claims that are not an object give a session without profile fields instead of an error.
  GrokSession none = grok_session_from_tokens(t, claims("[]"), 10);
  EXPECT_FALSE(none.name);
  EXPECT_FALSE(none.user_id);
}

TEST(SessionRecords, AbsentFieldsAndKeyStyles) {
  // The expiry is spelled in the other record's key style here, so it is an unknown key and the
  // field keeps its default of 0.
  auto codex = parse_codex_session(R"({"accessToken":"a","expires_at_ms":5})");
  ASSERT_TRUE(codex);
  EXPECT_EQ(codex->expires_at_ms, 0u);
  EXPECT_EQ(codex->obtained_at_ms, 0u);
  EXPECT_FALSE(parse_codex_session(R"({"access_token":"a"})"));  // snake_case is not recognised
  // The xAI record requires expires_at_ms, whereas the ChatGPT record above loads without any
  // times.
  EXPECT_FALSE(parse_grok_session(R"({"access_token":"a","obtained_at_ms":1})"));
  EXPECT_TRUE(parse_grok_session(R"({"access_token":"a","expires_at_ms":2,"obtained_at_ms":1})"));
}

TEST(SessionRecords, SerialisedWithNullsAndReadBackEqual) {
  CodexSession c;
  c.access_token = "at";
  c.plan = "plus";
  c.expires_at_ms = 99;
  std::string text = serialize_codex_session(c);
  // The exact text is compared because it is the stored form: key order, two-space indent and
  // explicit nulls are all part of it.
  EXPECT_EQ(text,
            "{\n  \"accessToken\": \"at\",\n  \"refreshToken\": null,\n  \"idToken\": null,\n  "
            "\"accountId\": null,\n"
            "  \"email\": null,\n  \"plan\": \"plus\",\n  \"expiresAtMs\": 99,\n  \"obtainedAtMs\": 0\n}");
  EXPECT_EQ(parse_codex_session(text).value(), c);

  GrokSession g;
  g.access_token = "gt";
  g.refresh_token = "rt";
  // The largest 64-bit value has to survive the round trip exactly; a detour through a double
  // would round it.
  g.expires_at_ms = std::numeric_limits<std::uint64_t>::max();
  g.obtained_at_ms = 7;
  g.user_id = "u";
  std::string gtext = serialize_grok_session(g);
  Json gj = parse_json(gtext).value();
  std::vector<std::string> keys;
  // Walks the keys in the order the parsed document holds them, so moving a field in the
  // serializer shows up here.
  for (auto it = gj.begin(); it != gj.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys,
            (std::vector<std::string>{"access_token", "refresh_token", "expires_at_ms", "obtained_at_ms",
                                      "scope", "email", "name", "picture", "user_id", "oidc_sub"}));
  EXPECT_TRUE(gj["picture"].is_null());
  EXPECT_EQ(parse_grok_session(gtext).value(), g);
}

TEST(Expiry, TokenExpiresSoonAndObtainedRecently) {
  const std::uint64_t now = 1'000'000;
  // The limit is inclusive. Now plus margin is 1,060,000, so expiries of 1,059,000 and 1,060,000
  // count as soon and 1,060,001 does not.
  EXPECT_TRUE(token_expires_soon(now + 59'000, 60'000, now));
  EXPECT_TRUE(token_expires_soon(now + 60'000, 60'000, now));
  EXPECT_FALSE(token_expires_soon(now + 60'001, 60'000, now));
  EXPECT_TRUE(token_expires_soon(now - 1, 60'000, now));
  EXPECT_TRUE(token_expires_soon(now, 0, now));
  EXPECT_FALSE(token_expires_soon(now + 1, 0, now));
  EXPECT_FALSE(token_expires_soon(std::nullopt, 60'000, now));
  EXPECT_TRUE(token_expires_soon(5, std::numeric_limits<std::uint64_t>::max(), now));  // saturates

  // The five-second window excludes its end: an age of 4,999 ms is recent and 5,000 ms is not. A
  // stamp far ahead of now still counts as recent.
  EXPECT_TRUE(obtained_recently(now - 4'999, now));
  EXPECT_FALSE(obtained_recently(now - 5'000, now));
  EXPECT_TRUE(obtained_recently(std::numeric_limits<std::uint64_t>::max() - 1, now));
  // Guards the unit: a clock read in seconds would give a number about a thousand times smaller
  // and fail.
  EXPECT_GT(now_unix_ms(), 1'600'000'000'000u);
}

TEST(CodexModels, UnsupportedIdsAndShortLabels) {
  struct Unsupported {
    const char* id;
    bool expected;
  };
  // What follows the last ':' or '/' has to match a listed id in full. "a/b:gpt-5.2" is reduced to
  // "gpt-5.2" and matches, "gpt-5.5/other" is reduced to "other" and does not, and the longer
  // "gpt-5.3-codex-spark" is not caught by "gpt-5.3-codex".
  const Unsupported ids[] = {
      {"gpt-5.5", true},
      {"openai/GPT-5.5 ", true},
      {" codex:gpt-5.4-mini", true},
      {"a/b:gpt-5.2", true},
      {"gpt-5.3-codex", true},
      {"gpt-5.4", true},
      {"gpt-5.6-terra", false},
      {"gpt-5.3-codex-spark", false},
      {"gpt-5.5/other", false},
      {"", false},
  };
  for (const auto& c : ids) EXPECT_EQ(is_unsupported_codex_model(c.id), c.expected) << c.id;

  struct Label {
    const char* id;
    const char* label;
  };
  // Unlike the check above, labels do not drop a provider prefix, so "openai/gpt-5.5" comes back
  // whole. A bare "gpt-5.6" is labelled like its sol variant, and ids that are not recognised keep
  // their own letter case.
  const Label labels[] = {
      {"GPT-5.6-TERRA", "5.6 Terra"},
      {"gpt-5.6", "5.6 Sol"},
      {" gpt-5.6-sol ", "5.6 Sol"},
      {"gpt-6-astra", "GPT-6 Astra"},
      {"gpt-5.4-mini", "5.4 Mini"},
      {"gpt-5.3-codex-spark", "5.3 Codex Spark"},
      {"  My-Model ", "My-Model"},
      {"openai/gpt-5.5", "openai/gpt-5.5"},
      {"   ", ""},
  };
  for (const auto& c : labels) EXPECT_EQ(short_gpt_model_label(c.id), c.label) << c.id;
}

// Gives each storage test a fresh sandbox and an empty xAI cache. The cache outlives a single
// test, so it is cleared on both sides; the sandbox is a member and therefore exists before SetUp
// and until after TearDown. The two builders make minimal records whose token tells the tests
// which source a session came from.
class StoredSignInTest : public ::testing::Test {
 protected:
  void SetUp() override { clear_grok_session_cache(); }
  void TearDown() override { clear_grok_session_cache(); }

  static CodexSession codex(std::string token) {
    CodexSession s;
    s.access_token = std::move(token);
    // Long past on purpose: loading does not look at the expiry, so these sessions still come
    // back.
    s.expires_at_ms = 10;
    return s;
  }
  // The default expiry is the largest value, so a test about something else never trips over an
  // expired session.
  static GrokSession grok(std::string token,
                          std::uint64_t expires = std::numeric_limits<std::uint64_t>::max()) {
    GrokSession s;
    s.access_token = std::move(token);
    s.expires_at_ms = expires;
    s.obtained_at_ms = 1;
    return s;
  }

  testing::ConfigSandbox sandbox_;
};

TEST_F(StoredSignInTest, NothingStoredMeansSignedOut) {
  EXPECT_FALSE(load_codex_session());
  EXPECT_FALSE(load_grok_session());
  auto auth = current_grok_auth();
  // The assert has to stop the test here, since error() is read next and only a failed result has
  // one.
  ASSERT_FALSE(auth);
  EXPECT_EQ(auth.error().text(),
            "Not signed in. Open the Profile menu and choose Connect to sign in with your xAI account.");
}

TEST_F(StoredSignInTest, SaveVerifiesAndRemovesThePlainFile) {
  // The old and new tokens differ, so the final load shows which copy was used.
  sandbox_.tmp().write("xdg/mossvane/codex-session.json", serialize_codex_session(codex("old")));
  ASSERT_TRUE(save_codex_session(codex("new")));
  EXPECT_EQ(read_secret("oauth:codex-session"), serialize_codex_session(codex("new")));
  EXPECT_FALSE(fs::exists(sandbox_.file("codex-session.json")));
  EXPECT_EQ(load_codex_session()->access_token, "new");
}

TEST_F(StoredSignInTest, PlainFileIsMigratedAndDeletedOnceTheStoreHoldsIt) {
  // The secret holds a session without a token: passed over.
  ASSERT_TRUE(write_secret("oauth:grok-session", serialize_grok_session(grok(""))));
  // Compact on purpose. The serializer writes indented text with nulls, so comparing the secret
  // with this text would reveal a record that was parsed and written again instead of copied.
  const std::string text = R"({"access_token":"from-file","expires_at_ms":5,"obtained_at_ms":1})";
  sandbox_.tmp().write("xdg/mossvane/grok-session.json", text);
  auto loaded = load_grok_session();
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->access_token, "from-file");
  EXPECT_EQ(read_secret("oauth:grok-session"), text);  // copied unchanged
  EXPECT_FALSE(fs::exists(sandbox_.file("grok-session.json")));
  // The file is gone by now, so this second load is answered by the secret.
  EXPECT_EQ(load_grok_session()->access_token, "from-file");
}

TEST_F(StoredSignInTest, PlainFileStaysWhenTheStoreCannotKeepIt) {
  // Both places a secret could go are closed, so the copy into the store fails while the load
  // itself still succeeds.
  sandbox_.store().set_refuse_writes(true);
  set_secrets_config_dir_source([] { return std::optional<fs::path>(); });  // no secrets file either
  const std::string text = R"({"accessToken":"plain"})";
  sandbox_.tmp().write("xdg/mossvane/codex-session.json", text);
  EXPECT_EQ(load_codex_session()->access_token, "plain");
  // The file is the only copy left; deleting it before the store holds the record would sign the
  // user out.
  EXPECT_TRUE(fs::exists(sandbox_.file("codex-session.json")));
}

TEST_F(StoredSignInTest, SecretWinsOverPlainFiles) {
  ASSERT_TRUE(save_codex_session(codex("secret")));
  sandbox_.tmp().write("xdg/mossvane/codex-session.json", serialize_codex_session(codex("plain")));
  EXPECT_EQ(load_codex_session()->access_token, "secret");
  EXPECT_TRUE(fs::exists(sandbox_.file("codex-session.json")));  // not read, not touched
}

TEST_F(StoredSignInTest, FormerProductFoldersAreSearchedInOrder) {
  auto candidates = codex_session_candidates();
  ASSERT_EQ(candidates.size(), 3u);
  EXPECT_EQ(candidates[0], sandbox_.file("codex-session.json"));
  sandbox_.tmp().write("xdg/workloft/codex-session.json", R"({"accessToken":"second"})");
  // A record with an empty token counts as unusable, so the search does not end at this file,
  // whichever of the two folders is tried first.
  sandbox_.tmp().write("xdg/fernvaleworkloft/codex-session.json", R"({"accessToken":""})");
  EXPECT_EQ(load_codex_session()->access_token, "second");
}

TEST_F(StoredSignInTest, GrokWithoutExpiryInTheSecretFallsToTheNextSource) {
  // This record does not parse because its expiry is missing. An unreadable secret is treated like
  // an absent one, and the search moves on to the plain files.
  ASSERT_TRUE(write_secret("oauth:grok-session", R"({"access_token":"x","obtained_at_ms":1})"));
  EXPECT_FALSE(load_grok_session());
  sandbox_.tmp().write("xdg/mossvane/grok-session.json", serialize_grok_session(grok("file")));
  EXPECT_EQ(load_grok_session()->access_token, "file");
}

TEST_F(StoredSignInTest, GrokSaveCachesEvenWhenWritingFails) {
  sandbox_.store().set_unavailable(true);
  set_secrets_config_dir_source([] { return std::optional<fs::path>(); });
  // The save reports failure, yet the session is in the cache because caching comes before
  // writing. The current session and the run credentials are then served from there.
  EXPECT_FALSE(save_grok_session(grok("cached")));
  ASSERT_TRUE(cached_grok_session());
  EXPECT_EQ(current_grok_session()->access_token, "cached");
  EXPECT_EQ(current_grok_auth()->access_token, "cached");
}

TEST_F(StoredSignInTest, CurrentSessionLoadsOnceThenServesTheCache) {
  ASSERT_TRUE(save_grok_session(grok("stored")));
  // Saving has filled the cache, so it is emptied to make the next call read storage.
  clear_grok_session_cache();
  EXPECT_EQ(current_grok_session()->access_token, "stored");
  // Deletes the secret directly, because forget_grok_session would empty the cache too. The next
  // read can then be answered only by the cache.
  ASSERT_TRUE(delete_secret("oauth:grok-session"));
  EXPECT_EQ(current_grok_session()->access_token, "stored");
  GrokAuth auth = current_grok_auth().value();
  EXPECT_EQ(auth.expires_at_ms, std::numeric_limits<std::uint64_t>::max());
  ASSERT_TRUE(auth.session);
  EXPECT_EQ(auth.session->access_token, "stored");
}

TEST_F(StoredSignInTest, ConfirmationChecksTokenAndExpiry) {
  // Nothing has been saved yet, so this is the failure for a session that cannot be loaded again.
  EXPECT_EQ(confirm_saved_grok_session("t", 100).error().text(),
            "Grok sign-in finished, but Mossvane could not reload the saved session. Retry the sign-in.");
  ASSERT_TRUE(save_grok_session(grok("mine", 1000)));
  // The second save replaces both the secret and the cached session, standing in for another
  // process that signed in between saving and confirming.
  ASSERT_TRUE(save_grok_session(grok("another-process", 1000)));
  EXPECT_EQ(confirm_saved_grok_session("mine", 100).error().text(),
            "Grok sign-in finished, but Mossvane reloaded an older saved session. Retry the sign-in.");
  // A session expiring at 1000 is already expired at 1000 and still valid at 999, which the last
  // confirmation uses.
  EXPECT_EQ(confirm_saved_grok_session("another-process", 1000).error().text(),
            "Grok sign-in returned an already-expired session. Retry the sign-in.");
  // Emptied so that the cached session checked at the end can only have been put there by the
  // confirmation.
  clear_grok_session_cache();
  auto ok = confirm_saved_grok_session("another-process", 999);
  ASSERT_TRUE(ok);
  EXPECT_EQ(cached_grok_session()->access_token, "another-process");
}

// A store that hands back what was written exactly once, as if another
// process replaced the entry right after the write was checked.
class OverwrittenAfterWriteStore : public InMemoryCredentialStore {
 public:
  std::optional<std::string> get(const std::string& service, const std::string& account) override {
    // The first read after a write returns the real value and uses up the flag, so the check made
    // while writing passes and the session's own read-back sees foreign text.
    if (fresh_) {
      fresh_ = false;
      return InMemoryCredentialStore::get(service, account);
    }
    return std::string("someone else's session");
  }
  Status set(const std::string& service, const std::string& account, const std::string& value) override {
    // Every write arms one more honest read, so the two saves in the test below behave alike.
    fresh_ = true;
    return InMemoryCredentialStore::set(service, account, value);
  }

 private:
  bool fresh_ = false;
};

TEST_F(StoredSignInTest, SaveThatDoesNotReadBackReportsIt) {
  set_credential_store(std::make_shared<OverwrittenAfterWriteStore>());
  // The content is irrelevant; the file is there to show that it is removed only after the save
  // has been verified.
  sandbox_.tmp().write("xdg/mossvane/codex-session.json", "{}");
  EXPECT_EQ(save_codex_session(codex("x")).error().text(),
            "ChatGPT sign-in finished, but Mossvane could not verify the saved session. Retry the sign-in.");
  EXPECT_TRUE(fs::exists(sandbox_.file("codex-session.json")));
  EXPECT_EQ(save_grok_session(grok("y")).error().text(),
            "Grok sign-in finished, but Mossvane could not verify the saved session. Retry the sign-in.");
}

TEST_F(StoredSignInTest, SignOutRemovesSecretCacheAndEveryPlainFile) {
  ASSERT_TRUE(save_grok_session(grok("g")));
  // Placed in a former product's folder, because a sign-out that cleared only our own folder would
  // let the next load find this record and sign the user in again.
  sandbox_.tmp().write("xdg/workloft/grok-session.json", serialize_grok_session(grok("legacy")));
  EXPECT_TRUE(forget_grok_session());
  EXPECT_FALSE(cached_grok_session());
  EXPECT_FALSE(read_secret("oauth:grok-session"));
  EXPECT_FALSE(fs::exists(sandbox_.tmp().path() / "xdg/workloft/grok-session.json"));
  // The cache is empty, so this call goes back to storage and shows that no source is left.
  EXPECT_FALSE(current_grok_session());

  ASSERT_TRUE(save_codex_session(codex("c")));
  EXPECT_TRUE(forget_codex_session());
  EXPECT_FALSE(load_codex_session());
}

// A sign-out whose secret the credential store keeps says so, with the
// store's reason; the plain files and the cache still go.
TEST_F(StoredSignInTest, ASignOutThatLeavesTheSecretFails) {
  ASSERT_TRUE(save_grok_session(grok("g")));
  ASSERT_TRUE(save_codex_session(codex("c")));
  sandbox_.tmp().write("xdg/workloft/grok-session.json", serialize_grok_session(grok("legacy")));
  // Set after the saves, so that both secrets are in place before removals start to fail.
  sandbox_.store().set_refuse_removes(true);
  const std::string kept = "the credential store still holds it: credential store refused the removal";

  const Status grok_forgotten = forget_grok_session();
  ASSERT_FALSE(grok_forgotten);
  EXPECT_EQ(grok_forgotten.error().text(), kept);
  EXPECT_FALSE(cached_grok_session());
  EXPECT_FALSE(fs::exists(sandbox_.tmp().path() / "xdg/workloft/grok-session.json"));
  // The secret outlives the failed sign-out, which is why the error has to reach the user.
  EXPECT_TRUE(read_secret("oauth:grok-session"));

  const Status codex_forgotten = forget_codex_session();
  ASSERT_FALSE(codex_forgotten);
  EXPECT_EQ(codex_forgotten.error().text(), kept);
  // The ChatGPT session has no cache, so this load reads the secret that was kept: the user is in
  // effect still signed in.
  EXPECT_EQ(load_codex_session()->access_token, "c");
}

}  // namespace
}  // namespace mossvane

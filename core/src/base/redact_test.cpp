#include "base/redact.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace mossvane {
namespace {

// Token-shaped values are put together at run time from a prefix and
// filler, so nothing that looks like a live credential sits in the
// repository.
std::string fill(std::size_t n, const std::string& alphabet = "aB3dE5gH7jK9mN1pQ") {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out.push_back(alphabet[i % alphabet.size()]);
  return out;
}
std::string join(std::initializer_list<std::string> parts) {
  std::string out;
  for (const auto& p : parts) out += p;
  return out;
}

struct Row {
  std::string name;
  std::string input;
  std::string expected;
};

std::vector<Row> rows() {
  const std::string R = "[REDACTED]";
  const std::string upper = "ABCDEFGHIJKLMNOP0123456789";
  return {
      {"aws access key id", "id=" + join({"AK", "IA"}) + fill(16, upper) + " end", "id=" + R + " end"},
      {"aws needs exactly sixteen", "x " + join({"AK", "IA"}) + fill(15, upper) + " y",
       "x " + join({"AK", "IA"}) + fill(15, upper) + " y"},
      {"anthropic key replaced whole", "k " + join({"sk", "-ant-"}) + fill(30) + "-_x tail",
       "k " + R + " tail"},
      {"openai style key in prose", "log: using " + join({"s", "k-"}) + fill(24) + " now",
       "log: using " + R + " now"},
      {"two tokens on one line", join({"s", "k-"}) + fill(22) + " and " + join({"gh", "p_"}) + fill(36),
       R + " and " + R},
      {"xai key", join({"xa", "i-"}) + fill(25), R},
      {"github fine grained", join({"github", "_pat_"}) + fill(30, "ab_9"), R},
      {"google key exact length", join({"AI", "za"}) + fill(35, "aZ09_-"), R},
      {"slack token", join({"xo", "xb-"}) + fill(12, "12-ab"), R},
      {"gitlab token", join({"glp", "at-"}) + fill(22, "ab-_9"), R},
      {"bearer header", "Authorization: Bearer " + fill(40), "Authorization: " + R},
      {"bearer too short", "Authorization: Bearer " + fill(10), "Authorization: Bearer " + fill(10)},
      {"env api key", "OPENAI_API_KEY=" + fill(30), "OPENAI_API_KEY=" + R},
      {"yaml password", "  db_password: " + fill(8), "  db_password: " + R},
      {"quoted value keeps closing quote", "SECRET_TOKEN=\"" + fill(12) + "\" # c",
       "SECRET_TOKEN=" + R + "\" # c"},
      {"five characters stay", "API_KEY=abcde", "API_KEY=abcde"},
      {"hash inside first six stays", "API_KEY=abc#def", "API_KEY=abc#def"},
      {"monkey contains key", "MONKEY=bananas1", "MONKEY=" + R},
      {"export line not matched", "export API_KEY=" + fill(10), "export API_KEY=" + fill(10)},
      {"quoted json name not matched", "  \"api_key\": \"" + fill(10) + "\"",
       "  \"api_key\": \"" + fill(10) + "\""},
      {"assignment on later line of text", "first\n  token = " + fill(9) + "\nlast",
       "first\n  token = " + R + "\nlast"},
  };
}

TEST(RedactSecrets, Rows) {
  for (const auto& row : rows()) {
    EXPECT_EQ(redact_secrets(row.input), row.expected) << row.name;
    // Redacting twice changes nothing more.
    EXPECT_EQ(redact_secrets(redact_secrets(row.input)), row.expected) << row.name;
  }
}

std::string pem(const std::string& label, int body_lines) {
  std::string out = "-----BEGIN " + label + "-----\n";
  for (int i = 0; i < body_lines; ++i) out += fill(64, "MIIEvQIBADANBgkqhkiG9w0BAQEFAASC") + "\n";
  out += "-----END " + label + "-----";
  return out;
}

TEST(RedactSecrets, PrivateKeyBlockBecomesOneMarker) {
  const std::string text = "before\n" + pem("RSA PRIVATE KEY", 20) + "\nafter\n";
  EXPECT_EQ(redact_secrets(text), "before\n[REDACTED]\nafter\n");
  const std::string plain = "x " + pem("PRIVATE KEY", 3) + " y";
  EXPECT_EQ(redact_secrets(plain), "x [REDACTED] y");
}

TEST(RedactSecrets, PublicKeysAndCertificatesStay) {
  const std::string cert = pem("CERTIFICATE", 4) + "\n" + pem("PUBLIC KEY", 2);
  EXPECT_EQ(redact_secrets(cert), cert);
}

TEST(RedactSecrets, AnUnterminatedKeyBlockIsLeftAlone) {
  const std::string text = "-----BEGIN PRIVATE KEY-----\nabc\n";
  EXPECT_EQ(redact_secrets(text), text);
}

TEST(RedactSecrets, AVeryLongKeyBlockIsStillRedacted) {
  const std::string text = "a\n" + pem("OPENSSH PRIVATE KEY", 40000) + "\nb";
  EXPECT_EQ(redact_secrets(text), "a\n[REDACTED]\nb");
}

TEST(RedactSecretsKeepingLines, KeepsEveryLine) {
  const std::string text = "before\n" + pem("EC PRIVATE KEY", 3) + "\nafter Bearer\n" + fill(30) + "\nend";
  EXPECT_EQ(redact_secrets_keeping_lines(text),
            "before\n[REDACTED]\n[REDACTED]\n[REDACTED]\n[REDACTED]\n[REDACTED]\nafter "
            "[REDACTED]\n[REDACTED]\nend");
  // Where nothing spans lines it is the ordinary redaction.
  EXPECT_EQ(redact_secrets_keeping_lines("API_KEY=" + fill(9)), "API_KEY=[REDACTED]");
}

TEST(RedactSecrets, CutHelpers) {
  const std::string open_block = "x\n-----BEGIN PRIVATE KEY-----\nabc\n";
  EXPECT_EQ(unclosed_private_key_block(open_block), 2u);
  EXPECT_FALSE(unclosed_private_key_block("x\n" + pem("PRIVATE KEY", 1) + "\n"));
  EXPECT_TRUE(secret_may_continue_after("   "));
  EXPECT_TRUE(secret_may_continue_after("Authorization: Bearer"));
  EXPECT_TRUE(secret_may_continue_after("DB_PASSWORD ="));
  EXPECT_TRUE(secret_may_continue_after("MY_TOKEN"));
  EXPECT_FALSE(secret_may_continue_after("DB_PASSWORD = hunter22"));
  EXPECT_FALSE(secret_may_continue_after("fn main() {"));
}

}  // namespace
}  // namespace mossvane

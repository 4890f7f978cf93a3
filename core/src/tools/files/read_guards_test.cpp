// Which file names are taken for credentials: every reading and searching
// tool refuses them, so a name wrongly let through leaks a secret and one
// wrongly caught hides a file.
#include "tools/files/read_guards.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace mossvane {
namespace {

TEST(SensitiveFiles, NamesAndSuffixesByTheLastPathSegment) {
  struct Row {
    std::string path;
    bool sensitive;
  };
  const std::vector<Row> rows = {
      {"key.pem", true},
      {"certs/KEY.PEM", true},
      {".pem", true},
      {"a.b.keystore", true},
      {"store.jks", true},
      {"putty.ppk", true},
      {"c:\\keys\\x.pfx", true},
      {"bundle.p12", true},
      {"tls.key", true},
      {"key.pem.bak", false},
      {"pem", false},
      {"keystore", false},
      {"x.ppkx", false},
      {"x.keys", false},
      {"notes.pem/readme.txt", false},
      {"id_rsa", true},
      {"home/.ssh/id_ed25519", true},
      {"id_rsa.pub", false},
      {"credentials", true},
      {"my_credentials", false},
      {".netrc", true},
      {".env", true},
      {"app/.env.local", true},
      {".env.example", false},
      {".env.dist", false},
      {"main.c", false},
      {"Makefile", false},
  };
  for (const Row& r : rows) EXPECT_EQ(is_sensitive_file(r.path), r.sensitive) << r.path;
}

}  // namespace
}  // namespace mossvane

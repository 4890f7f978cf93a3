/*
 * Checks how secrets are written, read and deleted across two places: an in-memory credential
 * store and a file of masked, base64-coded values in a temporary folder. A write goes to the store
 * and falls back to the file when the store refuses or loses the value; a read looks in the file
 * first, then in the store, where an entry of the legacy service also counts. The store, the
 * folder source and the mask key are settings shared by the whole process, so the fixture installs
 * them before a test and resets them afterwards. Tests steer the store and folder into failures,
 * then look at both places directly.
 */
#include "secrets/secrets.hpp"

#include <sys/stat.h>

#include <openssl/evp.h>

#include <array>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/json.hpp"
#include "temp_dir.hpp"

namespace mossvane {
namespace {

namespace fs = std::filesystem;

class SecretStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Only the path is set here; the folder does not exist until a test or the first file write
    // creates it.
    config_ = tmp_.path() / "config" / "mossvane";
    keep_config_folder();
    store_ = std::make_shared<InMemoryCredentialStore>();
    set_credential_store(store_);
  }
  // The mask key is reset here because a test may end with another key set, and later tests
  // compute their expected bytes from the default one.
  void TearDown() override {
    set_secrets_config_dir_source({});
    set_credential_store(nullptr);
    set_secrets_mask_key(kDefaultSecretsMaskKey);
  }

  void keep_config_folder() {
    set_secrets_config_dir_source([dir = config_] { return std::optional<fs::path>(dir); });
  }
  // The file can be read once; by the time it is to be rewritten the
  // configuration folder is gone.
  void lose_config_folder_after_first_look() {
    // The count sits behind a shared pointer so that copies of the lambda advance the same number.
    // Call 1 yields the folder, call 2 and later yield nothing, so this must be installed right
    // before the operation under test: any earlier lookup would use up the one good answer.
    auto looks = std::make_shared<int>(0);
    set_secrets_config_dir_source(
        [dir = config_, looks] { return ++*looks == 1 ? std::optional<fs::path>(dir) : std::nullopt; });
  }

  fs::path file() const { return config_ / kSecretsFileName; }
  // The relative path is spelled out, so it has to stay in step with `config_` and
  // `kSecretsFileName`.
  std::string file_text() const { return tmp_.read("config/mossvane/account-secrets.enc"); }
  Json file_json() const { return parse_json(file_text()).value(); }

  testing::TempDir tmp_;
  fs::path config_;
  std::shared_ptr<InMemoryCredentialStore> store_;
};

// SHA-256 of key|name|counter, computed here independently of the store so
// the file format is pinned.
std::string reference_block(const std::string& key, const std::string& name, std::uint64_t k) {
  std::string input = key + "|" + name + "|";
  // The counter goes in as eight bytes, lowest first: block 1 ends its input with 01 followed by
  // seven zero bytes. Writing it as decimal text or highest byte first would give different
  // blocks.
  for (int i = 0; i < 8; ++i) input += char((k >> (8 * i)) & 0xFF);
  std::array<unsigned char, 32> out{};
  unsigned int len = 0;
  EVP_Digest(input.data(), input.size(), out.data(), &len, EVP_sha256(), nullptr);
  return std::string(reinterpret_cast<const char*>(out.data()), len);
}

TEST_F(SecretStoreTest, StoreThatLosesContentFallsBackToFile) {
  // The store reports success but keeps nothing, so the fallback depends on the write checking
  // what was really stored, not just the returned status.
  store_->set_drop_writes(true);
  ASSERT_TRUE(write_secret("account:abc", "k"));
  const Json j = file_json();
  ASSERT_TRUE(j.contains("account:abc"));
  EXPECT_EQ(j["account:abc"].get<std::string>().size(), 4u);  // one masked byte, padded
  // With the store emptied, the value below can only come from the file.
  store_->clear();
  EXPECT_EQ(read_secret("account:abc"), "k");
}

TEST_F(SecretStoreTest, AcceptedWriteStaysOutOfTheFile) {
  ASSERT_TRUE(write_secret("account:abc", "sk-123"));
  EXPECT_FALSE(fs::exists(file()));
  EXPECT_EQ(store_->peek(kSecretService, "account:abc"), "sk-123");
  EXPECT_EQ(read_secret("account:abc"), "sk-123");
}

// An update that cannot be stored anywhere leaves the secret as it was.
TEST_F(SecretStoreTest, FailedUpdateKeepsTheOldValue) {
  ASSERT_TRUE(write_secret("account:abc", "old"));
  store_->set_refuse_writes(true);
  // With no folder either, both destinations fail and the write has to report it.
  set_secrets_config_dir_source([] { return std::optional<fs::path>(); });
  EXPECT_FALSE(write_secret("account:abc", "new"));
  EXPECT_EQ(read_secret("account:abc"), "old");
  // A store that loses what it is given, with no file to fall back on.
  store_->set_refuse_writes(false);
  store_->set_drop_writes(true);
  EXPECT_FALSE(write_secret("account:abc", "new"));
  EXPECT_EQ(read_secret("account:abc"), "old");
}

// Once the file holds the new value, the store's old one goes.
TEST_F(SecretStoreTest, UpdateFiledAfterARefusalDropsTheStaleStoreCopy) {
  ASSERT_TRUE(write_secret("account:abc", "old"));
  store_->set_refuse_writes(true);
  ASSERT_TRUE(write_secret("account:abc", "new"));
  EXPECT_EQ(read_secret("account:abc"), "new");
  // The file is read before the store, so the read above would pass even with the old copy still
  // there; only a direct look at the store shows that it went.
  EXPECT_EQ(store_->peek(kSecretService, "account:abc"), std::nullopt);
}

TEST_F(SecretStoreTest, AcceptedWriteRemovesStaleFileCopy) {
  ASSERT_TRUE(write_secret_to_file("oauth:grok-session", "old"));
  ASSERT_TRUE(write_secret_to_file("other", "keep"));
  // The old file entry would hide the new value from reads, so storing it must also drop that
  // entry, and no other one.
  ASSERT_TRUE(write_secret_to_keyring("oauth:grok-session", "new"));
  EXPECT_EQ(read_secret("oauth:grok-session"), "new");
  const Json j = file_json();
  EXPECT_FALSE(j.contains("oauth:grok-session"));
  EXPECT_TRUE(j.contains("other"));
}

// `stored_length` is the base64 length, four characters for each started group of three bytes: 40
// bytes make 14 groups, so 56 characters.
struct RoundTrip {
  std::string value;
  std::size_t stored_length;
};
// Found by gtest when it describes a parameter; without it the raw bytes of the struct would be
// printed.
void PrintTo(const RoundTrip& r, std::ostream* os) { *os << r.value.size() << " bytes"; }

class SecretFileRoundTrip : public SecretStoreTest, public ::testing::WithParamInterface<RoundTrip> {};

TEST_P(SecretFileRoundTrip, RefusedStoreKeepsValueInFile) {
  // A refusing store forces each value through masking, encoding and the file.
  store_->set_refuse_writes(true);
  const auto& row = GetParam();
  ASSERT_TRUE(write_secret("account:x", row.value));
  const std::string stored = file_json()["account:x"].get<std::string>();
  EXPECT_EQ(stored.size(), row.stored_length);
  const auto back = read_secret("account:x");
  ASSERT_TRUE(back.has_value());  // an empty value is present, not absent
  EXPECT_EQ(*back, row.value);
}

// The sizes straddle the 32-byte keystream block: 32 uses exactly one, 40 runs into a second, 100
// into a fourth. Test names come from the byte count and must be unique, so a new row needs a size
// not yet listed.
INSTANTIATE_TEST_SUITE_P(Values, SecretFileRoundTrip,
                         ::testing::Values(RoundTrip{"", 0}, RoundTrip{"k", 4},
                                           RoundTrip{std::string(32, 'a'), 44},
                                           RoundTrip{std::string(40, 'b'), 56},
                                           RoundTrip{"p\xC3\xA4ss \xF0\x9F\x94\x91", 16},
                                           RoundTrip{std::string(100, 'z'), 136}),
                         [](const auto& info) { return std::to_string(info.param.value.size()) + "_bytes"; });

TEST_F(SecretStoreTest, KeystreamIsChainedSha256Blocks) {
  // 40 bytes: all of block 0 and the first 8 bytes of block 1.
  const std::string ks = secret_keystream("account:abc", 40);
  // Must stop the test on failure, since `substr(32)` throws on a shorter string.
  ASSERT_EQ(ks.size(), 40u);
  EXPECT_EQ(ks.substr(0, 32), reference_block(kDefaultSecretsMaskKey, "account:abc", 0));
  EXPECT_EQ(ks.substr(32), reference_block(kDefaultSecretsMaskKey, "account:abc", 1).substr(0, 8));
  // Masking twice under the same name gives the text back, so the same function also unmasks.
  EXPECT_EQ(mask_secret("n", mask_secret("n", "hello")), "hello");
}

// The key in force at the time of the call is used for writing and for reading, so an entry comes
// back only while the key it was written under is set.
TEST_F(SecretStoreTest, MaskKeyIsASetting) {
  store_->set_refuse_writes(true);
  set_secrets_mask_key("another key");
  EXPECT_EQ(secret_keystream("n", 32), reference_block("another key", "n", 0));
  ASSERT_TRUE(write_secret("n", "value"));
  set_secrets_mask_key(kDefaultSecretsMaskKey);
  // Unmasked with the wrong key the bytes are noise (or a different text),
  // never the value.
  EXPECT_NE(read_secret("n"), "value");
  set_secrets_mask_key("another key");
  EXPECT_EQ(read_secret("n"), "value");
}

// Order is by byte value, so "B" precedes "a". Empty values stay empty when masked, which keeps
// the expected text independent of the key.
TEST_F(SecretStoreTest, FileIsSortedIndentedWithoutFinalNewline) {
  ASSERT_TRUE(write_secret_to_file("b", ""));
  ASSERT_TRUE(write_secret_to_file("a", ""));
  ASSERT_TRUE(write_secret_to_file("B", ""));
  EXPECT_EQ(file_text(), "{\n  \"B\": \"\",\n  \"a\": \"\",\n  \"b\": \"\"\n}");
}

TEST_F(SecretStoreTest, FileIsPrivateAndReplacedWhole) {
  fs::create_directories(config_);
  // Starts wider than allowed, to show that a write also tightens a folder that already exists.
  fs::permissions(config_, fs::perms(0755));
  ASSERT_TRUE(write_secret_to_file("a", "1"));
  ASSERT_TRUE(write_secret_to_file("b", "2"));
  struct stat st {};
  ASSERT_EQ(::stat(file().c_str(), &st), 0);
  // The mode also carries the file type, so only the permission bits are compared.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(config_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(config_)) names.push_back(e.path().filename().string());
  EXPECT_THAT(names, ::testing::ElementsAre(kSecretsFileName));  // no temporary files left
}

TEST_F(SecretStoreTest, NewFolderIsCreatedPrivate) {
  ASSERT_TRUE(write_secret_to_file("a", "1"));
  struct stat st {};
  ASSERT_EQ(::stat(config_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // The parent was missing too, and each created level has to be private, not just the last.
  ASSERT_EQ(::stat(config_.parent_path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(SecretStoreTest, LegacyServiceEntryIsCopiedForward) {
  store_->put(kLegacySecretService, "account:old", "legacy-key");
  EXPECT_EQ(read_secret("account:old"), "legacy-key");
  EXPECT_EQ(store_->peek(kSecretService, "account:old"), "legacy-key");
  EXPECT_EQ(store_->peek(kLegacySecretService, "account:old"), "legacy-key");  // kept
  // Leaves only the copied entry, to show that reads no longer depend on the legacy one.
  store_->clear();
  store_->put(kSecretService, "account:old", "legacy-key");
  EXPECT_EQ(read_secret("account:old"), "legacy-key");
}

TEST_F(SecretStoreTest, DeleteRemovesEverywhere) {
  // Three different values, so a leftover copy would tell where it came from.
  store_->put(kSecretService, "s", "1");
  store_->put(kLegacySecretService, "s", "2");
  ASSERT_TRUE(write_secret_to_file("s", "3"));
  ASSERT_TRUE(write_secret_to_file("t", "4"));
  EXPECT_TRUE(delete_secret("s"));
  EXPECT_EQ(read_secret("s"), std::nullopt);
  // Counts entries of both services, so the legacy copy must be gone as well.
  EXPECT_EQ(store_->size(), 0u);
  EXPECT_EQ(read_secret("t"), "4");
}

TEST_F(SecretStoreTest, ADeleteThatLeavesTheSecretBehindFails) {
  store_->put(kSecretService, "s", "1");
  store_->set_refuse_removes(true);
  const Status kept = delete_secret("s");
  ASSERT_FALSE(kept);
  // The store's own reason follows a prefix naming the place that still has the secret.
  EXPECT_EQ(kept.error().text(), "the credential store still holds it: credential store refused the removal");
  EXPECT_EQ(read_secret("s"), "1");
}

TEST_F(SecretStoreTest, ADeleteThatCannotRewriteTheFileFails) {
  ASSERT_TRUE(write_secret_to_file("s", "3"));
  // The first lookup finds "s" in the file; the second, for the rewrite, gets no folder.
  lose_config_folder_after_first_look();
  const Status kept = delete_secret("s");
  ASSERT_FALSE(kept);
  EXPECT_EQ(kept.error().text(), "the secrets file still holds it: no config directory");
  // Needed before reading: the counting source would go on answering with nothing and the file
  // would look absent.
  keep_config_folder();
  EXPECT_EQ(read_secret("s"), "3");
}

// The store takes the new value but the file copy that shadows it cannot
// be dropped: the update is reported as failed, not as done.
TEST_F(SecretStoreTest, AStoredValueTheFileStillShadowsFails) {
  ASSERT_TRUE(write_secret_to_file("s", "old"));
  lose_config_folder_after_first_look();
  const Status written = write_secret("s", "new");
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().text(), "no config directory");
  keep_config_folder();
  EXPECT_EQ(read_secret("s"), "old");
}

TEST_F(SecretStoreTest, DeleteOfUnknownNameDoesNotRewriteFile) {
  ASSERT_TRUE(write_secret_to_file("t", "4"));
  struct stat before {};
  ASSERT_EQ(::stat(file().c_str(), &before), 0);
  // Nothing to delete counts as success.
  EXPECT_TRUE(delete_secret("nowhere"));
  struct stat after {};
  ASSERT_EQ(::stat(file().c_str(), &after), 0);
  EXPECT_EQ(before.st_ino, after.st_ino);  // an atomic rewrite would give a new inode
}

TEST_F(SecretStoreTest, WithoutConfigFolder) {
  set_secrets_config_dir_source([] { return std::optional<fs::path>(); });
  EXPECT_EQ(secrets_file_path(), std::nullopt);
  store_->set_refuse_writes(true);
  auto st = write_secret("account:a", "v");
  ASSERT_FALSE(st);
  // When both places fail, the message is the file's, not the store's refusal.
  EXPECT_EQ(st.error().message, "no config directory");
  // `put` seeds the entry directly, even while writes are refused.
  store_->put(kSecretService, "account:a", "from-store");
  EXPECT_EQ(read_secret("account:a"), "from-store");
  EXPECT_TRUE(load_secrets_file().empty());
}

TEST_F(SecretStoreTest, FolderThatCannotBeCreatedReportsSystemText) {
  // A plain file stands where a parent folder is needed, so creating the folder fails with the
  // system's error 20.
  tmp_.write("blocker", "plain file");
  set_secrets_config_dir_source(
      [p = tmp_.path() / "blocker" / "mossvane"] { return std::optional<fs::path>(p); });
  auto st = write_secret_to_file("a", "b");
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message, "Not a directory (os error 20)");
}

struct BadStored {
  const char* label;
  std::string stored;
};
void PrintTo(const BadStored& b, std::ostream* os) { *os << b.label; }

class UndecodableEntry : public SecretStoreTest, public ::testing::WithParamInterface<BadStored> {};

// The raw text is placed in the file without masking. Loading keeps such an entry; it is the read
// that fails to decode it and moves on to the store.
TEST_P(UndecodableEntry, FallsThroughToCredentialStore) {
  Json j = Json::object();
  j["account:z"] = GetParam().stored;
  tmp_.write("config/mossvane/account-secrets.enc", dump_json(j, 2));
  store_->put(kSecretService, "account:z", "store-value");
  EXPECT_EQ(read_secret("account:z"), "store-value");
  EXPECT_EQ(load_secrets_file().count("account:z"), 1u);  // left in the file
}

// Base64 is decoded strictly. In "stray_bits" two characters carry 12 bits, 8 of them for the
// byte, and the other 4 must be zero; "R" is 17, which leaves 0001.
INSTANTIATE_TEST_SUITE_P(Cases, UndecodableEntry,
                         ::testing::Values(BadStored{"not_base64", "!!!!"},
                                           BadStored{"missing_padding", "YQ"},
                                           BadStored{"stray_bits", "YR=="},
                                           BadStored{"data_after_padding", "YQ==YQ=="}),
                         [](const auto& info) { return std::string(info.param.label); });

TEST_F(SecretStoreTest, UnmaskedInvalidUtf8FallsThrough) {
  // The stored text is valid base64 of masked bytes that unmask to bytes
  // that are not UTF-8.
  ASSERT_TRUE(write_secret_to_file("probe", "\xFF\xFE"));
  store_->put(kSecretService, "probe", "store-value");
  EXPECT_EQ(read_secret("probe"), "store-value");
}

struct BadFile {
  const char* label;
  std::string content;
};
void PrintTo(const BadFile& b, std::ostream* os) { *os << b.label; }

class UnreadableFile : public SecretStoreTest, public ::testing::WithParamInterface<BadFile> {};

TEST_P(UnreadableFile, IsKeptAsideBeforeFirstSave) {
  tmp_.write("config/mossvane/account-secrets.enc", GetParam().content);
  // Loading treats the bad file as empty and does not move it; the first save does.
  EXPECT_TRUE(load_secrets_file().empty());
  EXPECT_EQ(read_secret("a"), std::nullopt);
  ASSERT_TRUE(write_secret_to_file("a", "1"));
  EXPECT_EQ(tmp_.read("config/mossvane/account-secrets.enc.bad"), GetParam().content);
  EXPECT_EQ(read_secret("a"), "1");
  // A second bad file never replaces the first one kept aside.
  tmp_.write("config/mossvane/account-secrets.enc", GetParam().content + " ");
  // The added space makes the second content distinct, so each kept file can be matched to its
  // origin. With ".bad" taken, the next name is ".bad.1".
  ASSERT_TRUE(write_secret_to_file("b", "2"));
  EXPECT_EQ(tmp_.read("config/mossvane/account-secrets.enc.bad"), GetParam().content);
  EXPECT_EQ(tmp_.read("config/mossvane/account-secrets.enc.bad.1"), GetParam().content + " ");
}

// One bad value spoils the whole file: in "value_not_text" the entry "a" is well formed but is not
// returned either.
INSTANTIATE_TEST_SUITE_P(Cases, UnreadableFile,
                         ::testing::Values(BadFile{"invalid_json", "{\"a\": \"YQ==\","},
                                           BadFile{"value_not_text", "{\"a\": \"YQ==\", \"b\": 1}"},
                                           BadFile{"not_an_object", "[\"a\"]"},
                                           BadFile{"invalid_utf8", "{\"a\": \"\xFF\"}"}),
                         [](const auto& info) { return std::string(info.param.label); });

// A removal finds no entry in an unreadable file and succeeds without saving, so the content is
// neither overwritten nor set aside.
TEST_F(SecretStoreTest, RemoveFromUnreadableFileLeavesItAlone) {
  tmp_.write("config/mossvane/account-secrets.enc", "garbage");
  EXPECT_TRUE(remove_secret_from_file("a"));
  EXPECT_TRUE(delete_secret("a"));
  EXPECT_EQ(tmp_.read("config/mossvane/account-secrets.enc"), "garbage");
  EXPECT_FALSE(fs::exists(config_ / "account-secrets.enc.bad"));
}

// Each write loads the whole file, adds one entry and replaces it. Two overlapping writes without
// mutual exclusion would lose an entry, and the count would fall below 4 x 10 = 40.
TEST_F(SecretStoreTest, ConcurrentFileWritesKeepEveryEntry) {
  store_->set_refuse_writes(true);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    // `t` is captured by value because the loop changes it while the threads run.
    threads.emplace_back([t] {
      for (int i = 0; i < 10; ++i) {
        (void)write_secret("n" + std::to_string(t) + "-" + std::to_string(i), std::to_string(i));
      }
    });
  }
  for (auto& th : threads) th.join();
  const SecretsFile entries = load_secrets_file();
  EXPECT_EQ(entries.size(), 40u);
  EXPECT_EQ(read_secret("n3-7"), "7");
}

}  // namespace
}  // namespace mossvane

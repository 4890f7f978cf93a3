#include <gtest/gtest.h>

#include "brain/index.hpp"

namespace mossvane {
namespace {

// Cache keys are read through the shared JSON escape decoder: every escape
// comes back decoded, and a broken one refuses the whole file.
TEST(EmbeddingCacheFile, KeysWithEscapesReadBackOrRefuseTheFile) {
  const auto read = parse_embedding_cache(R"({"a\"b\\c\/\n\u00e9\ud83d\ude00":[1]})");
  ASSERT_TRUE(read.has_value());
  ASSERT_EQ(read->size(), 1u);
  EXPECT_EQ(read->begin()->first, "a\"b\\c/\n\xC3\xA9\xF0\x9F\x98\x80");
  for (const char* text :
       {R"({"\q":[1]})", R"({"\udc00":[1]})", R"({"\ud800x":[1]})", R"({"\u12":[1]})", "{\"\\"}) {
    EXPECT_FALSE(parse_embedding_cache(text).has_value()) << text;
  }
  // A key written by the cache writer reads back whole.
  EmbeddingCacheMap cache;
  cache["tab\there \"quoted\" \x01"] = {2.0f};
  EXPECT_EQ(parse_embedding_cache(serialize_embedding_cache(cache)), cache);
}

}  // namespace
}  // namespace mossvane

// Builds nlohmann values from JSON read from outside the process (requests,
// replies, frames, streams, stored files) so that hostile text costs time
// linear in its size and never a deep recursion later:
// - nesting deeper than a fixed limit stops the parse with an error before
//   anything walks the value (copies and dumps recurse, so a 50,000-deep
//   array would overflow the stack);
// - an object's repeated keys are found from its keys' hashes, dealt into
//   small buckets once it is whole, so n distinct keys cost O(n) rather than the
//   ordered map's O(n^2). Of a key given twice the last value wins, at the
//   first one's place, as nlohmann's own builder does.
// Use it as the SAX handler of `Json::sax_parse`, or wrap it in a handler
// that adds its own checks. One builder per parse; not thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"

namespace mossvane {

// Puts `key` into `object` (an object value) with linear total cost over
// many calls. A small object is searched at each key. Past a few members the
// keys are held aside unchecked, in fixed blocks, and `finish` folds the
// repeated ones found from the keys' hashes and moves the members into the
// object at their exact count: no probe per key into an index spread over
// megabytes (a cache miss each), and no member list copied at every
// doubling.
class JsonObjectFiller {
 public:
  explicit JsonObjectFiller(Json& object) : object_(&object) {}
  // The value to fill for `key`: a new member's (null), or while the object
  // is small the existing one of that key. It stays put until `finish`.
  Json& slot(const std::string& key);
  // Call once every member is in (the members held aside are not in the
  // object before): of a key given twice the last value stays, at the first
  // one's place.
  void finish();

 private:
  struct Aside {
    std::string key;
    Json value;
  };
  static constexpr std::size_t kBlock = 1024;

  Json* object_;
  std::vector<std::vector<Aside>> aside_;  // blocks of kBlock, never moved
  std::size_t aside_count_ = 0;
};

class JsonBuilder {
 public:
  explicit JsonBuilder(Json& result, std::size_t max_depth = kJsonMaxDepth);

  bool null() { return put(Json(nullptr)); }
  bool boolean(bool v) { return put(Json(v)); }
  bool number_integer(Json::number_integer_t v) { return put(Json(v)); }
  bool number_unsigned(Json::number_unsigned_t v) { return put(Json(v)); }
  bool number_float(Json::number_float_t v, const Json::string_t&) { return put(Json(v)); }
  // `v` is the lexer's own buffer. A short text is copied at its exact size
  // so the buffer keeps its room: taken, the buffer would grow again from
  // nothing, a few allocations and copies for every string that follows.
  bool string(Json::string_t& v) { return put(v.size() <= kCopyTextUpTo ? Json(v) : Json(std::move(v))); }
  bool binary(Json::binary_t& v) { return put(Json::binary(std::move(v))); }
  bool start_object(std::size_t);
  bool key(Json::string_t& k);
  bool end_object();
  bool start_array(std::size_t);
  bool end_array();
  template <class Exception>
  bool parse_error(std::size_t byte, const std::string&, const Exception& ex) {
    error_ = ex.what();
    error_byte_ = byte;
    syntax_error_ = true;
    return false;
  }

  // Set when the parse stopped: nlohmann's description of a syntax error
  // (with `error_byte`), or the nesting limit's message.
  const std::string& error() const { return error_; }
  bool syntax_error() const { return syntax_error_; }
  std::size_t error_byte() const { return error_byte_; }
  std::size_t depth() const { return stack_.size(); }

 private:
  struct Frame {
    Json* value;
    JsonObjectFiller filler;
    Json* member = nullptr;  // the slot the next value of an object goes in
  };
  static constexpr std::size_t kCopyTextUpTo = 4096;

  bool put(Json&& v);
  Json* place();

  Json& root_;
  std::size_t max_depth_;
  std::vector<Frame> stack_;
  std::string error_;
  std::size_t error_byte_ = 0;
  bool syntax_error_ = false;
};

// Watches JSON text arrive piece by piece and says when its first value (an
// object or array) has closed, looking at every byte once: a reply arriving
// in many chunks is parsed when it can be whole, never at every chunk.
class JsonCloseWatch {
 public:
  void feed(std::string_view text);
  bool closed() const { return state_ == State::Closed; }

 private:
  enum class State { Before, Inside, Closed, NotJson };
  State state_ = State::Before;
  std::size_t depth_ = 0;
  bool in_string_ = false;
  bool escaped_ = false;
};

// The message of the nesting limit, shared by every reader that applies it.
std::string json_nesting_error(std::size_t max_depth);

}  // namespace mossvane

// Builds nlohmann values from JSON read from outside the process (requests,
// replies, frames, streams, stored files) so that hostile text costs time
// linear in its size and never a deep recursion later:
// - nesting deeper than a fixed limit stops the parse with an error before
//   anything walks the value (copies and dumps recurse, so a 50,000-deep
//   array would overflow the stack);
// - an object's members are found through a hash index once the object has
//   more than a few, so n distinct keys cost O(n) rather than the ordered
//   map's O(n^2). Of a key given twice the last value wins, at the first
//   one's place, as nlohmann's own builder does.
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
// many calls: small objects are searched, larger ones through `index`, which
// the caller keeps for the object's whole building. Returns the member's
// value, null for a new key.
class JsonObjectFiller {
 public:
  explicit JsonObjectFiller(Json& object) : object_(&object) {}
  Json& slot(const std::string& key);

 private:
  void index_all();

  Json* object_;
  // Open addressing over the members: each slot holds a key's 32-bit hash
  // (high half) and its member's position plus one (low half; 0: empty).
  // Flat, so a large object's index stays small and close in memory.
  std::vector<std::uint64_t> index_;
};

class JsonBuilder {
 public:
  explicit JsonBuilder(Json& result, std::size_t max_depth = kJsonMaxDepth);

  bool null() { return put(Json(nullptr)); }
  bool boolean(bool v) { return put(Json(v)); }
  bool number_integer(Json::number_integer_t v) { return put(Json(v)); }
  bool number_unsigned(Json::number_unsigned_t v) { return put(Json(v)); }
  bool number_float(Json::number_float_t v, const Json::string_t&) { return put(Json(v)); }
  bool string(Json::string_t& v) { return put(Json(std::move(v))); }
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

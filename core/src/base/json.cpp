#include "base/json.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>
#include <functional>

#include "base/json_builder.hpp"

namespace mossvane {

namespace {
// nlohmann reports a byte offset; people want line and column.
std::string position_text(std::string_view text, std::size_t byte) {
  byte = std::min(byte, text.size());
  std::size_t line = 1, col = 1;
  for (std::size_t i = 0; i < byte; ++i) {
    if (text[i] == '\n') {
      ++line;
      col = 1;
    } else {
      ++col;
    }
  }
  return "line " + std::to_string(line) + ", column " + std::to_string(col);
}
}  // namespace

namespace {
// Where the text first nests deeper than `max_depth`: the builder stops
// there without knowing the place, and people want to see it.
std::size_t nesting_offset(std::string_view text, std::size_t max_depth) {
  std::size_t depth = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > max_depth) return i;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return text.size();
}
}  // namespace

std::string json_nesting_error(std::size_t max_depth) {
  return "nesting deeper than " + std::to_string(max_depth) + " levels";
}

Result<Json> parse_json(std::string_view text, std::size_t max_depth) {
  Json result;
  JsonBuilder builder(result, max_depth);
  bool parsed = false;
  try {
    parsed = Json::sax_parse(text.begin(), text.end(), &builder, nlohmann::detail::input_format_t::json,
                             /*strict=*/true, /*ignore_comments=*/false);
  } catch (const std::exception& e) {
    return make_error(std::errc::invalid_argument, e.what());
  }
  if (parsed) return result;
  if (builder.syntax_error()) {
    const std::size_t byte = builder.error_byte();
    return make_error(std::errc::invalid_argument,
                      position_text(text, byte == 0 ? 0 : byte - 1) + ": " + builder.error());
  }
  return make_error(std::errc::invalid_argument,
                    position_text(text, nesting_offset(text, max_depth)) + ": " + builder.error());
}

// ---- the linear builder ------------------------------------------------------

namespace {
// Objects up to this many members are searched; a hash index pays off above.
constexpr std::size_t kIndexFrom = 16;
}  // namespace

namespace {
std::uint32_t key_hash(std::string_view key) {
  const std::size_t h = std::hash<std::string_view>{}(key);
  return static_cast<std::uint32_t>(h ^ (h >> 32));
}
}  // namespace

void JsonObjectFiller::index_all() {
  auto& members = static_cast<Json::object_t::Container&>(object_->get_ref<Json::object_t&>());
  std::size_t size = 64;
  while (size < members.size() * 2) size *= 2;
  std::vector<std::uint64_t> old = std::move(index_);
  index_.assign(size, 0);
  const std::size_t mask = size - 1;
  auto put = [&](std::uint64_t entry) {
    std::size_t i = static_cast<std::uint32_t>(entry >> 32) & mask;
    while (index_[i] != 0) i = (i + 1) & mask;
    index_[i] = entry;
  };
  if (!old.empty()) {
    // Growing: the entries carry their hashes, so the keys are not touched.
    for (const std::uint64_t entry : old) {
      if (entry != 0) put(entry);
    }
    return;
  }
  for (std::size_t m = 0; m < members.size(); ++m) {
    put((std::uint64_t{key_hash(members[m].first)} << 32) | (m + 1));
  }
}

Json& JsonObjectFiller::slot(const std::string& key) {
  auto& members = static_cast<Json::object_t::Container&>(object_->get_ref<Json::object_t&>());
  if (index_.empty()) {
    for (auto& member : members) {
      if (member.first == key) return member.second;
    }
    members.emplace_back(key, Json());
    if (members.size() > kIndexFrom) index_all();
    return members.back().second;
  }
  const std::uint32_t h = key_hash(key);
  const std::size_t mask = index_.size() - 1;
  std::size_t i = h & mask;
  for (; index_[i] != 0; i = (i + 1) & mask) {
    const std::uint64_t entry = index_[i];
    if (static_cast<std::uint32_t>(entry >> 32) != h) continue;
    auto& member = members[static_cast<std::size_t>(entry & 0xffffffffu) - 1];
    if (member.first == key) return member.second;
  }
  members.emplace_back(key, Json());
  index_[i] = (std::uint64_t{h} << 32) | members.size();
  if (members.size() * 2 > index_.size()) index_all();
  return members.back().second;
}

JsonBuilder::JsonBuilder(Json& result, std::size_t max_depth) : root_(result), max_depth_(max_depth) {}

Json* JsonBuilder::place() {
  if (stack_.empty()) return &root_;
  Frame& top = stack_.back();
  if (top.value->is_array()) {
    auto& items = top.value->get_ref<Json::array_t&>();
    items.emplace_back();
    return &items.back();
  }
  Json* slot = top.member;
  top.member = nullptr;
  return slot;
}

bool JsonBuilder::put(Json&& v) {
  Json* slot = place();
  if (slot == nullptr) return false;
  *slot = std::move(v);
  return true;
}

bool JsonBuilder::start_object(std::size_t) {
  if (stack_.size() >= max_depth_) {
    error_ = json_nesting_error(max_depth_);
    return false;
  }
  Json* slot = place();
  if (slot == nullptr) return false;
  *slot = Json::object();
  stack_.push_back(Frame{slot, JsonObjectFiller(*slot)});
  return true;
}

bool JsonBuilder::key(Json::string_t& k) {
  Frame& top = stack_.back();
  top.member = &top.filler.slot(k);
  return true;
}

bool JsonBuilder::end_object() {
  stack_.pop_back();
  return true;
}

bool JsonBuilder::start_array(std::size_t) {
  if (stack_.size() >= max_depth_) {
    error_ = json_nesting_error(max_depth_);
    return false;
  }
  Json* slot = place();
  if (slot == nullptr) return false;
  *slot = Json::array();
  stack_.push_back(Frame{slot, JsonObjectFiller(*slot)});
  return true;
}

bool JsonBuilder::end_array() {
  stack_.pop_back();
  return true;
}

std::string dump_json(const Json& value, int indent) {
  return value.dump(indent, ' ', false, Json::error_handler_t::replace);
}

// ---- numbers ---------------------------------------------------------------

std::string format_f32_shortest(float value) {
  if (!std::isfinite(value)) return "null";
  // to_chars without a precision gives the shortest digits that round-trip;
  // the scientific form hands them over with a plain decimal exponent.
  char buf[64];
  const auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  const std::string_view sci(buf, static_cast<std::size_t>(res.ptr - buf));
  std::string out;
  std::size_t i = 0;
  if (sci[0] == '-') {
    out.push_back('-');
    ++i;
  }
  std::string digits;
  for (; i < sci.size() && sci[i] != 'e'; ++i) {
    if (sci[i] != '.') digits.push_back(sci[i]);
  }
  int exp10 = 0;
  std::from_chars(sci.data() + i + 1 + (sci[i + 1] == '+'), sci.data() + sci.size(), exp10);
  const int n = static_cast<int>(digits.size());
  const int kk = exp10 + 1;  // value = 0.digits * 10^kk
  const int k = kk - n;      // value = digits * 10^k
  if (k >= 0 && kk <= 13) {
    out += digits;
    out.append(static_cast<std::size_t>(k), '0');
    out += ".0";
  } else if (kk > 0 && kk <= 13) {
    out.append(digits, 0, static_cast<std::size_t>(kk));
    out.push_back('.');
    out.append(digits, static_cast<std::size_t>(kk));
  } else if (kk > -6 && kk <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-kk), '0');
    out += digits;
  } else {
    out.push_back(digits[0]);
    if (n > 1) {
      out.push_back('.');
      out.append(digits, 1);
    }
    out.push_back('e');
    out += std::to_string(kk - 1);
  }
  return out;
}

Json json_f32(float value) {
  if (!std::isfinite(value)) return Json(nullptr);
  // Going through the shortest text makes the double the nearest one to
  // that text, which nlohmann then prints with the same short digits.
  const std::string text = format_f32_shortest(value);
  double d = 0;
  std::from_chars(text.data(), text.data() + text.size(), d);
  return Json(d);
}

const Json* json_member(const Json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  const auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

const Json* json_member(const Json* object, std::string_view key) {
  return object == nullptr ? nullptr : json_member(*object, key);
}

Json json_text_or_null(const std::optional<std::string>& text) { return text ? Json(*text) : Json(nullptr); }

// ---- typed readers ---------------------------------------------------------

namespace {

std::string float_text(double d) {
  if (std::isnan(d)) return "NaN";
  if (std::isinf(d)) return d < 0 ? "-inf" : "inf";
  char buf[64];
  const auto res = std::to_chars(buf, buf + sizeof buf, d);
  std::string s(buf, res.ptr);
  if (s.find_first_of(".e") == std::string::npos) s += ".0";
  return s;
}

Error invalid_type(const Json& v, std::string_view expected) {
  return fail_text("invalid type: " + json_unexpected_text(v) + ", expected " + std::string(expected));
}

Error invalid_value(const Json& v, std::string_view expected) {
  return fail_text("invalid value: " + json_unexpected_text(v) + ", expected " + std::string(expected));
}

// Whole JSON integers only; range-checked against [lo, hi].
template <class T>
Result<T> as_integer(const Json& v, std::string_view expected) {
  if (v.is_number_unsigned()) {
    const auto u = v.get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(std::numeric_limits<T>::max())) return invalid_value(v, expected);
    return static_cast<T>(u);
  }
  if (v.is_number_integer()) {
    const auto i = v.get<std::int64_t>();
    if constexpr (std::is_unsigned_v<T>) {
      if (i < 0 || static_cast<std::uint64_t>(i) > std::numeric_limits<T>::max()) {
        return invalid_value(v, expected);
      }
    } else {
      if (i < std::numeric_limits<T>::min() || i > std::numeric_limits<T>::max()) {
        return invalid_value(v, expected);
      }
    }
    return static_cast<T>(i);
  }
  return invalid_type(v, expected);
}

Result<const Json*> member(const Json& object, std::string_view key) {
  if (!object.is_object()) return invalid_type(object, "a map");
  const auto it = object.find(key);
  if (it == object.end()) return static_cast<const Json*>(nullptr);
  return &*it;
}

template <class T, class Conv>
Result<T> required(const Json& object, std::string_view key, Conv conv) {
  auto m = member(object, key);
  if (!m) return std::move(m).error();
  if (*m == nullptr) return fail_text("missing field `" + std::string(key) + "`");
  return conv(**m);
}

template <class T, class Conv>
Result<std::optional<T>> optional(const Json& object, std::string_view key, Conv conv) {
  auto m = member(object, key);
  if (!m) return std::move(m).error();
  if (*m == nullptr || (*m)->is_null()) return std::optional<T>{};
  auto r = conv(**m);
  if (!r) return std::move(r).error();
  return std::optional<T>(std::move(r).value());
}

}  // namespace

std::string json_unexpected_text(const Json& v) {
  switch (v.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return v.get<bool>() ? "boolean `true`" : "boolean `false`";
    case Json::value_t::number_integer:
      return "integer `" + std::to_string(v.get<std::int64_t>()) + "`";
    case Json::value_t::number_unsigned:
      return "integer `" + std::to_string(v.get<std::uint64_t>()) + "`";
    case Json::value_t::number_float:
      return "floating point `" + float_text(v.get<double>()) + "`";
    case Json::value_t::string:
      return "string " + dump_json(v);
    case Json::value_t::array:
      return "sequence";
    case Json::value_t::object:
      return "map";
    case Json::value_t::binary:
      return "byte array";
    case Json::value_t::discarded:
      break;
  }
  return "unit value";
}

Result<std::string> json_as_string(const Json& v) {
  if (!v.is_string()) return invalid_type(v, "a string");
  return v.get<std::string>();
}

Result<bool> json_as_bool(const Json& v) {
  if (!v.is_boolean()) return invalid_type(v, "a boolean");
  return v.get<bool>();
}

Result<std::int64_t> json_as_i64(const Json& v) { return as_integer<std::int64_t>(v, "i64"); }
Result<std::uint64_t> json_as_u64(const Json& v) { return as_integer<std::uint64_t>(v, "u64"); }
Result<std::uint32_t> json_as_u32(const Json& v) { return as_integer<std::uint32_t>(v, "u32"); }

Result<double> json_as_f64(const Json& v) {
  if (!v.is_number()) return invalid_type(v, "f64");
  return v.get<double>();
}

Result<float> json_as_f32(const Json& v) {
  if (!v.is_number()) return invalid_type(v, "f32");
  const double d = v.get<double>();
  // Outside the f32 range the conversion has no defined result; a stored
  // f32 can never hold such a value, so the text is not one of ours.
  if (std::fabs(d) > static_cast<double>(std::numeric_limits<float>::max())) return invalid_value(v, "f32");
  return static_cast<float>(d);
}

Result<std::vector<std::string>> json_as_string_array(const Json& v) {
  if (!v.is_array()) return invalid_type(v, "a sequence");
  std::vector<std::string> out;
  out.reserve(v.size());
  for (const auto& item : v) {
    auto s = json_as_string(item);
    if (!s) return std::move(s).error();
    out.push_back(std::move(s).value());
  }
  return out;
}

namespace {
Result<const Json*> as_object(const Json& v) {
  if (!v.is_object()) return invalid_type(v, "a map");
  return &v;
}
}  // namespace

Result<std::string> json_required_string(const Json& o, std::string_view key) {
  return required<std::string>(o, key, json_as_string);
}
Result<bool> json_required_bool(const Json& o, std::string_view key) {
  return required<bool>(o, key, json_as_bool);
}
Result<std::int64_t> json_required_i64(const Json& o, std::string_view key) {
  return required<std::int64_t>(o, key, json_as_i64);
}
Result<std::uint64_t> json_required_u64(const Json& o, std::string_view key) {
  return required<std::uint64_t>(o, key, json_as_u64);
}
Result<std::uint32_t> json_required_u32(const Json& o, std::string_view key) {
  return required<std::uint32_t>(o, key, json_as_u32);
}
Result<double> json_required_f64(const Json& o, std::string_view key) {
  return required<double>(o, key, json_as_f64);
}
Result<float> json_required_f32(const Json& o, std::string_view key) {
  return required<float>(o, key, json_as_f32);
}
Result<std::vector<std::string>> json_required_string_array(const Json& o, std::string_view key) {
  return required<std::vector<std::string>>(o, key, json_as_string_array);
}
Result<const Json*> json_required_object(const Json& o, std::string_view key) {
  return required<const Json*>(o, key, as_object);
}

Result<std::optional<std::string>> json_optional_string(const Json& o, std::string_view key) {
  return optional<std::string>(o, key, json_as_string);
}
Result<std::optional<bool>> json_optional_bool(const Json& o, std::string_view key) {
  return optional<bool>(o, key, json_as_bool);
}
Result<std::optional<std::int64_t>> json_optional_i64(const Json& o, std::string_view key) {
  return optional<std::int64_t>(o, key, json_as_i64);
}
Result<std::optional<std::uint64_t>> json_optional_u64(const Json& o, std::string_view key) {
  return optional<std::uint64_t>(o, key, json_as_u64);
}
Result<std::optional<std::uint32_t>> json_optional_u32(const Json& o, std::string_view key) {
  return optional<std::uint32_t>(o, key, json_as_u32);
}
Result<std::optional<double>> json_optional_f64(const Json& o, std::string_view key) {
  return optional<double>(o, key, json_as_f64);
}
Result<std::optional<float>> json_optional_f32(const Json& o, std::string_view key) {
  return optional<float>(o, key, json_as_f32);
}
Result<std::optional<std::vector<std::string>>> json_optional_string_array(const Json& o,
                                                                           std::string_view key) {
  return optional<std::vector<std::string>>(o, key, json_as_string_array);
}
Result<const Json*> json_optional_object(const Json& o, std::string_view key) {
  auto r = optional<const Json*>(o, key, as_object);
  if (!r) return std::move(r).error();
  return r->value_or(nullptr);
}

void JsonCloseWatch::feed(std::string_view text) {
  for (const char c : text) {
    if (state_ == State::Closed || state_ == State::NotJson) return;
    if (state_ == State::Before) {
      if (c == ' ' || c == '\t' || c == '\r' || c == '\n') continue;
      state_ = (c == '{' || c == '[') ? State::Inside : State::NotJson;
      depth_ = 1;
      continue;
    }
    if (escaped_) {
      escaped_ = false;
    } else if (in_string_) {
      if (c == '\\') escaped_ = true;
      if (c == '"') in_string_ = false;
    } else if (c == '"') {
      in_string_ = true;
    } else if (c == '{' || c == '[') {
      ++depth_;
    } else if ((c == '}' || c == ']') && --depth_ == 0) {
      state_ = State::Closed;
    }
  }
}

}  // namespace mossvane

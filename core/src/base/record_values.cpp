// The strict record reader's tier over nlohmann values: one parser that
// refuses duplicate keys and deep nesting while nlohmann's own builder makes
// the value, and the record readers over those values.
#include <cmath>
#include <exception>
#include <limits>
#include <unordered_set>

#include "base/json_builder.hpp"
#include "base/record_reader.hpp"

namespace mossvane::record::json {
namespace {

Error invalid(std::string message) { return make_error(kInvalidData, std::move(message)); }

// Builds the value through the linear builder and stops it at the
// first key given twice or at the first level beyond the depth limit.
class StrictSax {
 public:
  StrictSax(Json& result, const ParseOptions& options)
      : dom_(result, std::numeric_limits<std::size_t>::max()), options_(options) {}

  bool null() { return dom_.null(); }
  bool boolean(bool v) { return dom_.boolean(v); }
  bool number_integer(Json::number_integer_t v) { return dom_.number_integer(v); }
  bool number_unsigned(Json::number_unsigned_t v) { return dom_.number_unsigned(v); }
  bool number_float(Json::number_float_t v, const Json::string_t& s) { return dom_.number_float(v, s); }
  bool string(Json::string_t& v) { return dom_.string(v); }
  bool binary(Json::binary_t& v) { return dom_.binary(v); }
  bool start_object(std::size_t n) {
    if (!enter()) return false;
    if (depth_ <= options_.reject_duplicates_to_depth) keys_.emplace_back();
    return dom_.start_object(n);
  }
  bool key(Json::string_t& k) {
    if (depth_ <= options_.reject_duplicates_to_depth) {
      if (!keys_.back().insert(k).second) {
        error_ = "duplicate field `" + k + "`";
        return false;
      }
    }
    return dom_.key(k);
  }
  bool end_object() {
    if (depth_ <= options_.reject_duplicates_to_depth) keys_.pop_back();
    --depth_;
    return dom_.end_object();
  }
  bool start_array(std::size_t n) {
    if (!enter()) return false;
    return dom_.start_array(n);
  }
  bool end_array() {
    --depth_;
    return dom_.end_array();
  }
  template <class Exception>
  bool parse_error(std::size_t, const std::string&, const Exception& ex) {
    error_ = ex.what();
    syntax_error_ = true;
    return false;
  }

  const std::string& error() const { return error_; }
  bool syntax_error() const { return syntax_error_; }

 private:
  bool enter() {
    if (++depth_ > options_.max_depth) {
      error_ = "recursion limit exceeded";
      return false;
    }
    return true;
  }

  JsonBuilder dom_;
  const ParseOptions& options_;
  std::size_t depth_ = 0;
  std::vector<std::unordered_set<std::string>> keys_;
  std::string error_;
  bool syntax_error_ = false;
};

Error type_error(const Json& value, std::string_view expected) {
  return invalid("invalid type: " + json_unexpected_text(value) + ", expected " + std::string(expected));
}

}  // namespace

Result<Json> parse(std::string_view text, const ParseOptions& options) {
  Json result;
  StrictSax sax(result, options);
  bool ok_parse = false;
  try {
    ok_parse = Json::sax_parse(text.begin(), text.end(), &sax, nlohmann::detail::input_format_t::json,
                               /*strict=*/true, /*ignore_comments=*/false);
  } catch (const std::exception& e) {
    return invalid(e.what());
  }
  if (!ok_parse || result.is_discarded()) {
    if (!sax.syntax_error()) return invalid(sax.error());
    // Text that is not JSON: the general parser says where.
    auto detailed = parse_json(text);
    if (!detailed) return invalid(detailed.error().text());
    return invalid(sax.error());
  }
  return result;
}

Status read_struct(const Json& value, std::string_view what, std::span<const Field> fields) {
  if (value.is_object()) {
    for (const Field& field : fields) {
      const auto it = value.find(field.name);
      if (it == value.end()) {
        if (field.required) return invalid("missing field `" + std::string(field.name) + "`");
        continue;
      }
      if (auto s = field.read(*it); !s) return s;
    }
    return ok();
  }
  if (value.is_array()) {
    if (value.size() > fields.size()) {
      return invalid("invalid length " + std::to_string(value.size()) + ", expected " + std::string(what));
    }
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (i >= value.size()) {
        if (fields[i].required) {
          return invalid("invalid length " + std::to_string(value.size()) + ", expected " +
                         std::string(what));
        }
        continue;
      }
      if (auto s = fields[i].read(value[i]); !s) return s;
    }
    return ok();
  }
  return type_error(value, what);
}

Status read_into(const Json& value, std::string& out) {
  if (!value.is_string()) return type_error(value, "a string");
  out = value.get_ref<const std::string&>();
  return ok();
}

Status read_into(const Json& value, bool& out) {
  if (!value.is_boolean()) return type_error(value, "a boolean");
  out = value.get<bool>();
  return ok();
}

Status read_into(const Json& value, std::uint32_t& out) {
  auto v = json_as_u32(value);
  if (!v) return std::move(v).error();
  out = *v;
  return ok();
}

Status read_into(const Json& value, std::uint64_t& out) {
  auto v = json_as_u64(value);
  if (!v) return std::move(v).error();
  out = *v;
  return ok();
}

Status read_into(const Json& value, double& out) {
  if (!value.is_number()) return type_error(value, "f64");
  out = value.get<double>();
  return ok();
}

Status read_into(const Json& value, float& out) {
  if (value.is_null()) {
    out = std::nanf("");
    return ok();
  }
  if (!value.is_number()) return type_error(value, "f32");
  out = static_cast<float>(value.get<double>());
  return ok();
}

Status read_into(const Json& value, std::vector<std::string>& out) {
  if (!value.is_array()) return type_error(value, "a sequence");
  std::vector<std::string> items;
  items.reserve(value.size());
  for (const Json& item : value) {
    if (!item.is_string()) return type_error(item, "a string");
    items.push_back(item.get<std::string>());
  }
  out = std::move(items);
  return ok();
}

std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    const bool last = end == std::string_view::npos;
    if (last) end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (!last && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

// ---- keyed readers --------------------------------------------------------

namespace {

Error field_error(std::string_view key, std::string message) {
  return fail_text(std::string(key) + ": " + message);
}

}  // namespace

std::string describe(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return std::string("boolean `") + (value.get<bool>() ? "true" : "false") + "`";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
      return "integer `" + dump_json(value) + "`";
    case Json::value_t::number_float:
      return "floating point `" + dump_json(value) + "`";
    case Json::value_t::string: {
      std::string s = value.get<std::string>();
      if (s.size() > 40) s = s.substr(0, 40) + "...";
      return "string " + dump_json(Json(s));
    }
    case Json::value_t::array:
      return "a sequence";
    case Json::value_t::object:
      return "a map";
    default:
      return "a value";
  }
}

Error invalid_type(std::string_view key, const Json& found, std::string_view expected) {
  return field_error(key, "invalid type: " + describe(found) + ", expected " + std::string(expected));
}

Result<FieldSource> FieldSource::open(const Json& value, std::string_view record_name) {
  if (!value.is_object() && !value.is_array()) {
    return fail_text("invalid type: " + describe(value) + ", expected struct " + std::string(record_name));
  }
  return FieldSource(value, record_name);
}

const Json* FieldSource::next(std::string_view key) {
  if (value_->is_array()) {
    std::size_t i = index_++;
    return i < value_->size() ? &(*value_)[i] : nullptr;
  }
  ++index_;
  auto it = value_->find(key);
  return it == value_->end() ? nullptr : &*it;
}

Status FieldSource::finish(std::size_t declared_fields) const {
  if (value_->is_array() && value_->size() > declared_fields) {
    return fail_text("invalid length " + std::to_string(value_->size()) + ", expected struct " +
                     record_name_ + " with " + std::to_string(declared_fields) + " elements");
  }
  return ok();
}

Status read_bool(const Json* v, std::string_view key, bool& out) {
  if (!v) return ok();
  if (!v->is_boolean()) return invalid_type(key, *v, "a boolean");
  out = v->get<bool>();
  return ok();
}

Status read_string(const Json* v, std::string_view key, std::string& out) {
  if (!v) return ok();
  if (!v->is_string()) return invalid_type(key, *v, "a string");
  out = v->get<std::string>();
  return ok();
}

Error missing_key(std::string_view key) { return fail_text("missing field `" + std::string(key) + "`"); }

Status read_required_string(const Json* v, std::string_view key, std::string& out) {
  if (!v) return missing_key(key);
  return read_string(v, key, out);
}

Status read_optional_string(const Json* v, std::string_view key, std::optional<std::string>& out) {
  if (!v) return ok();
  if (v->is_null()) {
    out.reset();
    return ok();
  }
  if (!v->is_string()) return invalid_type(key, *v, "a string or null");
  out = v->get<std::string>();
  return ok();
}

Status read_f32(const Json* v, std::string_view key, float& out) {
  if (!v) return ok();
  if (!v->is_number()) return invalid_type(key, *v, "f32");
  double d = v->get<double>();
  // Rounded like an IEEE conversion: beyond the largest float's rounding
  // boundary the value is infinite (the normalisation step deals with it).
  constexpr double kOverflow = 340282356779733661637539395458142568448.0;  // (2 - 2^-24) * 2^127
  if (std::isnan(d)) {
    out = std::numeric_limits<float>::quiet_NaN();
  } else if (std::fabs(d) >= kOverflow) {
    out = d > 0 ? std::numeric_limits<float>::infinity() : -std::numeric_limits<float>::infinity();
  } else if (std::fabs(d) > std::numeric_limits<float>::max()) {
    out = d > 0 ? std::numeric_limits<float>::max() : -std::numeric_limits<float>::max();
  } else {
    out = static_cast<float>(d);
  }
  return ok();
}

Status read_unsigned(const Json* v, std::string_view key, std::uint64_t max, std::uint64_t& out) {
  if (!v) return ok();
  const std::string range = "an integer from 0 to " + std::to_string(max);
  if (v->is_number_unsigned()) {
    std::uint64_t n = v->get<std::uint64_t>();
    if (n > max) return field_error(key, "invalid value: " + describe(*v) + ", expected " + range);
    out = n;
    return ok();
  }
  if (v->is_number_integer()) {
    if (v->get<std::int64_t>() == 0) {  // "-0"
      out = 0;
      return ok();
    }
    return field_error(key, "invalid value: " + describe(*v) + ", expected " + range);
  }
  return invalid_type(key, *v, range);
}

Status read_string_list(const Json* v, std::string_view key, std::vector<std::string>& out) {
  if (!v) return ok();
  if (!v->is_array()) return invalid_type(key, *v, "a sequence of strings");
  std::vector<std::string> items;
  items.reserve(v->size());
  for (const auto& item : *v) {
    if (!item.is_string()) return invalid_type(key, item, "a string");
    items.push_back(item.get<std::string>());
  }
  out = std::move(items);
  return ok();
}

}  // namespace mossvane::record::json

#include "settings/json_record.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <set>

namespace mossvane::json_record {

bool is_valid_utf8(std::string_view text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const auto* end = p + text.size();
  while (p < end) {
    unsigned char c = *p;
    if (c < 0x80) {
      ++p;
      continue;
    }
    int extra = 0;
    std::uint32_t cp = 0;
    if (c >= 0xC2 && c <= 0xDF) {
      extra = 1;
      cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      extra = 2;
      cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      extra = 3;
      cp = c & 0x07;
    } else {
      return false;
    }
    if (end - p <= extra) return false;
    for (int i = 1; i <= extra; ++i) {
      if ((p[i] & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (p[i] & 0x3F);
    }
    if ((extra == 2 && cp < 0x800) || (extra == 3 && cp < 0x10000) || cp > 0x10FFFF ||
        (cp >= 0xD800 && cp <= 0xDFFF)) {
      return false;
    }
    p += extra + 1;
  }
  return true;
}

std::string format_f32(float value) {
  if (!std::isfinite(value)) return "null";
  // Shortest round-trip digits in scientific form, e.g. "3.8e-01", then laid
  // out the way people read configuration numbers.
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  std::string_view sci(buf, static_cast<std::size_t>(res.ptr - buf));
  bool negative = false;
  if (!sci.empty() && sci.front() == '-') {
    negative = true;
    sci.remove_prefix(1);
  }
  std::size_t e_pos = sci.find('e');
  std::string digits;
  for (char c : sci.substr(0, e_pos)) {
    if (c != '.') digits.push_back(c);
  }
  int exponent = 0;
  std::string_view exp_text = sci.substr(e_pos + 1);
  if (!exp_text.empty() && exp_text.front() == '+') exp_text.remove_prefix(1);
  std::from_chars(exp_text.data(), exp_text.data() + exp_text.size(), exponent);
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();

  std::string out = negative ? "-" : "";
  const int n = static_cast<int>(digits.size());
  const int point = exponent + 1;  // digits before the decimal point
  if (exponent >= -4 && exponent < 16) {
    if (point <= 0) {
      out += "0.";
      out.append(static_cast<std::size_t>(-point), '0');
      out += digits;
    } else if (point >= n) {
      out += digits;
      out.append(static_cast<std::size_t>(point - n), '0');
      out += ".0";
    } else {
      out += digits.substr(0, static_cast<std::size_t>(point));
      out += '.';
      out += digits.substr(static_cast<std::size_t>(point));
    }
  } else {
    out += digits.substr(0, 1);
    if (n > 1) {
      out += '.';
      out += digits.substr(1);
    }
    out += 'e';
    out += std::to_string(exponent);
  }
  return out;
}

Json f32_json(float value) {
  if (!std::isfinite(value)) return Json(nullptr);
  return Json(static_cast<double>(value));
}

namespace {

void dump_into(const Json& v, int indent, std::string& out) {
  switch (v.type()) {
    case Json::value_t::object: {
      if (v.empty()) {
        out += "{}";
        return;
      }
      out += "{\n";
      bool first = true;
      for (auto it = v.begin(); it != v.end(); ++it) {
        if (!first) out += ",\n";
        first = false;
        out.append(static_cast<std::size_t>(indent + 2), ' ');
        out += dump_json(Json(it.key()));
        out += ": ";
        dump_into(it.value(), indent + 2, out);
      }
      out += '\n';
      out.append(static_cast<std::size_t>(indent), ' ');
      out += '}';
      return;
    }
    case Json::value_t::array: {
      if (v.empty()) {
        out += "[]";
        return;
      }
      out += "[\n";
      bool first = true;
      for (const auto& item : v) {
        if (!first) out += ",\n";
        first = false;
        out.append(static_cast<std::size_t>(indent + 2), ' ');
        dump_into(item, indent + 2, out);
      }
      out += '\n';
      out.append(static_cast<std::size_t>(indent), ' ');
      out += ']';
      return;
    }
    case Json::value_t::number_float:
      out += format_f32(static_cast<float>(v.get<double>()));
      return;
    default:
      out += dump_json(v);
      return;
  }
}

Error field_error(std::string_view key, std::string message) {
  return fail_text(std::string(key) + ": " + message);
}

}  // namespace

std::string dump_pretty(const Json& value) {
  std::string out;
  out.reserve(128);
  dump_into(value, 0, out);
  return out;
}

Result<Json> parse_unique_keys(std::string_view text) {
  std::vector<std::set<std::string>> open_objects;
  std::optional<std::string> duplicate;
  Json::parser_callback_t callback = [&](int, Json::parse_event_t event, Json& parsed) {
    switch (event) {
      case Json::parse_event_t::object_start:
        open_objects.emplace_back();
        break;
      case Json::parse_event_t::key:
        if (!open_objects.empty() && !open_objects.back().insert(parsed.get<std::string>()).second &&
            !duplicate) {
          duplicate = parsed.get<std::string>();
        }
        break;
      case Json::parse_event_t::object_end:
        if (!open_objects.empty()) open_objects.pop_back();
        break;
      default:
        break;
    }
    return true;
  };
  Json value;
  try {
    value = Json::parse(text.begin(), text.end(), callback, /*allow_exceptions=*/false);
  } catch (const std::exception& e) {
    return fail_text(e.what());
  }
  if (value.is_discarded()) {
    auto detailed = parse_json(text);
    if (!detailed) return std::move(detailed).error();
    return fail_text("invalid JSON");
  }
  if (duplicate) return fail_text("duplicate field `" + *duplicate + "`");
  return value;
}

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
  if (v->is_number_integer())
    return field_error(key, "invalid value: " + describe(*v) + ", expected " + range);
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

Result<std::string> read_file_bytes(const std::filesystem::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    int err = errno;
    return make_error(static_cast<std::errc>(err), path.string() + ": " + std::strerror(err));
  }
  std::string data;
  char buf[16384];
  while (true) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      ::close(fd);
      return make_error(static_cast<std::errc>(err), path.string() + ": " + std::strerror(err));
    }
    if (n == 0) break;
    data.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return data;
}

Status keep_as_bad(const std::filesystem::path& path) {
  std::filesystem::path bad = path;
  bad += ".bad";
  if (::rename(path.c_str(), bad.c_str()) != 0) {
    int err = errno;
    return make_error(static_cast<std::errc>(err), "could not keep " + path.string() + " as " +
                                                       bad.filename().string() + ": " + std::strerror(err));
  }
  return ok();
}

}  // namespace mossvane::json_record

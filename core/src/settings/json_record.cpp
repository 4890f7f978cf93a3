#include "settings/json_record.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <set>
#include <utility>

#include "store/fs_atomic.hpp"

namespace mossvane::json_record {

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
      out += format_f32_shortest(static_cast<float>(v.get<double>()));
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
  if (auto kept = set_aside_as_bad(path); !kept) return std::move(kept).error();
  return ok();
}

}  // namespace mossvane::json_record

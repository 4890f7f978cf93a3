/*
 * Turns the text of mcp.json into server records and back, and expands references to environment
 * variables and secrets in configured values. Loading runs the text through Reader, which builds a
 * JSON tree and notes repeated keys, then through Decoder, which checks types and fills the
 * records, stopping at the first fault. Saving goes the other way through server_json and an
 * atomic write. The unlocked load and save helpers take no mutex themselves, so update_mcp_config
 * can hold it across load, change and save. Reference expansion is separate from this and reads
 * the process environment and the secret store.
 */
#include "mcp/config.hpp"

#include <sys/stat.h>

#include <fmt/format.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <set>

#include "base/json_builder.hpp"
#include "base/utf8.hpp"
#include "mcp/mcp_secrets.hpp"
#include "secrets/secrets.hpp"
#include "store/fs_atomic.hpp"
#include "store/paths.hpp"

namespace mossvane {

namespace fs = std::filesystem;

namespace {

std::string os_error_text(int err) {
  return std::string(std::strerror(err)) + " (os error " + std::to_string(err) + ")";
}

// An error with a system code but no message gets the errno text, such as "Is a directory (os
// error 21)"; other errors supply their own.
std::string error_text(const Error& e) {
  if (e.message.empty() && e.code.category() == std::system_category()) return os_error_text(e.code.value());
  return e.text();
}

// ---------------------------------------------------------------------------
// Reading: a SAX handler that builds the value (a repeated key keeps its
// last value) and notes, per object, the first key that was repeated, so
// the records can reject duplicates while the maps inside them accept them.

class Reader : public nlohmann::json_sax<Json> {
 public:
  Json root;
  std::map<std::string, std::string> duplicates;  // object path -> first repeated key
  // Set by a syntax error or by the depth limit; parse_mcp_config uses it as the message when
  // parsing stops.
  std::string error;

  bool null() override { return add(Json(nullptr)); }
  bool boolean(bool v) override { return add(Json(v)); }
  bool number_integer(number_integer_t v) override { return add(Json(v)); }
  bool number_unsigned(number_unsigned_t v) override { return add(Json(v)); }
  bool number_float(number_float_t v, const string_t&) override { return add(Json(v)); }
  bool string(string_t& v) override { return add(Json(v)); }
  bool binary(binary_t& v) override { return add(Json::binary(v)); }
  bool start_object(std::size_t) override { return open(Json::object()); }
  bool end_object() override { return close(); }
  bool start_array(std::size_t) override { return open(Json::array()); }
  bool end_array() override { return close(); }
  bool key(string_t& k) override {
    Frame& f = frames_.back();
    // emplace leaves an existing entry alone, so for the keys a, b, b, a the object is reported
    // with b, the first to repeat.
    if (!f.keys.insert(k).second) duplicates.emplace(f.path, k);
    key_ = k;
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) override {
    error = ex.what();
    // "[json.exception.parse_error.101] parse error at line 1, column 2: ..."
    if (auto pos = error.find("] "); error.rfind("[json.exception.", 0) == 0 && pos != std::string::npos) {
      error = error.substr(pos + 2);
    }
    // Returning false makes sax_parse stop and report failure.
    return false;
  }

 private:
  // One open container. place writes to the top frame alone, so nothing is added to a parent while
  // its child is open, and value stays a valid pointer into the tree until the child closes. keys
  // is filled for objects and stays empty for arrays.
  struct Frame {
    Json* value;
    std::string path;
    std::set<std::string> keys;
    JsonObjectFiller filler;
  };

  // Places `v` in the current container; returns it and its path.
  std::pair<Json*, std::string> place(Json v) {
    if (frames_.empty()) {
      root = std::move(v);
      return {&root, ""};
    }
    Frame& f = frames_.back();
    if (f.value->is_array()) {
      f.value->push_back(std::move(v));
      // The path uses the index of the element just added: the third entry of "/servers" is
      // "/servers/2".
      return {&f.value->back(), f.path + "/" + std::to_string(f.value->size() - 1)};
    }
    // key_ is used up here, before a nested object can bring in its own keys and overwrite it.
    Json& slot = f.filler.slot(key_);
    slot = std::move(v);
    return {&slot, f.path + "/" + key_};
  }
  bool add(Json v) {
    place(std::move(v));
    return true;
  }
  bool open(Json v) {
    // The check comes before place, so a container past the limit is not added to the tree.
    // Exactly kJsonMaxDepth containers may be open at once.
    if (frames_.size() >= kJsonMaxDepth) {
      error = json_nesting_error(kJsonMaxDepth);
      return false;
    }
    auto [at, path] = place(std::move(v));
    frames_.push_back(Frame{at, std::move(path), {}, JsonObjectFiller(*at)});
    return true;
  }
  bool close() {
    // The filler lives in the frame, so it has to finish before the frame is popped.
    frames_.back().filler.finish();
    frames_.pop_back();
    return true;
  }

  // The open containers, outermost first; empty before the root value and again after it closes.
  std::vector<Frame> frames_;
  std::string key_;
};

// serde-style descriptions of an unexpected value.
std::string describe(const Json& v) {
  switch (v.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return std::string("boolean `") + (v.get<bool>() ? "true" : "false") + "`";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
      return "integer `" + v.dump() + "`";
    case Json::value_t::number_float:
      return "floating point `" + v.dump() + "`";
    case Json::value_t::string:
      // dump() adds the quotes and escapes, so the text appears as it would in JSON.
      return "string " + v.dump();
    case Json::value_t::array:
      return "sequence";
    case Json::value_t::object:
      return "map";
    default:
      return "value";
  }
}

// Turns the parsed tree into records and reports a fault with its place. The paths built here must
// match those Reader builds, character for character, because check_record looks up repeated keys
// by path. The decoder holds a reference, so the reader must outlive it.
struct Decoder {
  const Reader& reader;

  // Where a fault is, in the reader's words ("servers[1].env").
  static std::string where(const std::string& path) {
    std::string out;
    std::size_t i = 0;
    while (i < path.size()) {
      // i stands on a slash, and the part runs to the next slash or the end. "/servers/1/env"
      // yields "servers", then "[1]", then ".env"; a part made only of digits is printed as an
      // index.
      const std::size_t next = path.find('/', i + 1);
      const std::string part =
          path.substr(i + 1, next == std::string::npos ? std::string::npos : next - i - 1);
      if (!part.empty() && part.find_first_not_of("0123456789") == std::string::npos) {
        out += "[" + part + "]";
      } else {
        out += (out.empty() ? "" : ".") + part;
      }
      i = next == std::string::npos ? path.size() : next;
    }
    return out;
  }
  static Error fault(const std::string& message, const std::string& path) {
    // The root has an empty path, so its faults carry no location.
    return fail_text(path.empty() ? message : message + " at " + where(path));
  }
  static Error invalid(const Json& v, const char* expected, const std::string& path) {
    return fault("invalid type: " + describe(v) + ", expected " + expected, path);
  }

  Status check_record(const Json& v, const char* expected, const std::string& path) const {
    if (!v.is_object()) return invalid(v, expected, path);
    // Objects read as records pass through here, while env, headers and input_schema do not, which
    // is why repeats are accepted in those. A repeated key is reported before a missing or
    // mistyped field of the same record.
    if (auto it = reader.duplicates.find(path); it != reader.duplicates.end()) {
      return fault("duplicate field `" + it->second + "`", path);
    }
    return ok();
  }

  static Result<std::string> text(const Json& v, const std::string& path) {
    if (!v.is_string()) return invalid(v, "a string", path);
    return v.get<std::string>();
  }

  static Result<std::vector<std::string>> texts(const Json& v, const std::string& path) {
    if (!v.is_array()) return invalid(v, "a sequence", path);
    std::vector<std::string> out;
    for (std::size_t i = 0; i < v.size(); ++i) {
      // The index goes into the path, so a bad third argument of the first server is reported at
      // servers[0].args[2].
      auto t = text(v[i], path + "/" + std::to_string(i));
      if (!t) return t.error();
      out.push_back(std::move(*t));
    }
    return out;
  }

  // Repeated keys have already collapsed to their last value in the tree, so each key arrives here
  // once.
  static Result<std::map<std::string, std::string>> text_map(const Json& v, const std::string& path) {
    if (!v.is_object()) return invalid(v, "a map", path);
    std::map<std::string, std::string> out;
    for (const auto& [k, item] : v.items()) {
      auto t = text(item, path + "/" + k);
      if (!t) return t.error();
      out[k] = std::move(*t);
    }
    return out;
  }

  // Needs a name; the other two members keep their defaults when absent. A null description is a
  // fault, but input_schema is copied as it stands, whatever its JSON type.
  Result<CachedMcpTool> tool(const Json& v, const std::string& path) const {
    if (auto st = check_record(v, "struct CachedMcpTool", path); !st) return st.error();
    CachedMcpTool t;
    if (!v.contains("name")) return fault("missing field `name`", path);
    // operator[] on a const Json requires the key to exist, so a contains check comes before the
    // lookup here and in the methods below.
    auto name = text(v["name"], path + "/name");
    if (!name) return name.error();
    t.name = std::move(*name);
    if (v.contains("description")) {
      auto d = text(v["description"], path + "/description");
      if (!d) return d.error();
      t.description = std::move(*d);
    }
    if (v.contains("input_schema")) t.input_schema = v["input_schema"];
    return t;
  }

  // Needs a name; other absent members keep the defaults of McpServerConfig. Members are checked
  // in a fixed order, so with several faults the first in that order is reported. Nothing ties
  // transport to command or url: a stdio entry without a command still loads.
  Result<McpServerConfig> server(const Json& v, const std::string& path) const {
    if (auto st = check_record(v, "struct McpServerConfig", path); !st) return st.error();
    McpServerConfig s;
    if (!v.contains("name")) return fault("missing field `name`", path);
    auto name = text(v["name"], path + "/name");
    if (!name) return name.error();
    s.name = std::move(*name);
    if (v.contains("transport")) {
      const Json& t = v["transport"];
      if (!t.is_string()) return invalid(t, "a string", path + "/transport");
      auto parsed = parse_mcp_transport(t.get<std::string>());
      if (!parsed) {
        return fault("unknown variant `" + t.get<std::string>() + "`, expected `stdio` or `http`",
                     path + "/transport");
      }
      s.transport = *parsed;
    }
    // Only "command" and "url" accept null (read as absent).
    for (auto [key, slot] : {std::pair{"command", &s.command}, std::pair{"url", &s.url}}) {
      if (!v.contains(key) || v[key].is_null()) continue;
      auto t = text(v[key], path + "/" + key);
      if (!t) return t.error();
      *slot = std::move(*t);
    }
    if (v.contains("args")) {
      auto a = texts(v["args"], path + "/args");
      if (!a) return a.error();
      s.args = std::move(*a);
    }
    for (auto [key, slot] : {std::pair{"env", &s.env}, std::pair{"headers", &s.headers}}) {
      if (!v.contains(key)) continue;
      auto m = text_map(v[key], path + "/" + key);
      if (!m) return m.error();
      *slot = std::move(*m);
    }
    if (v.contains("enabled")) {
      if (!v["enabled"].is_boolean()) return invalid(v["enabled"], "a boolean", path + "/enabled");
      s.enabled = v["enabled"].get<bool>();
    }
    if (v.contains("tools")) {
      const Json& tools = v["tools"];
      if (!tools.is_array()) return invalid(tools, "a sequence", path + "/tools");
      for (std::size_t i = 0; i < tools.size(); ++i) {
        auto t = tool(tools[i], path + "/tools/" + std::to_string(i));
        if (!t) return t.error();
        s.tools.push_back(std::move(*t));
      }
    }
    return s;
  }

  // Starts from the empty path that Reader gives the root. An absent "servers" is an empty list,
  // but a null one is a type fault.
  Result<std::vector<McpServerConfig>> config() const {
    const Json& v = reader.root;
    if (auto st = check_record(v, "struct McpConfig", ""); !st) return st.error();
    std::vector<McpServerConfig> out;
    if (!v.contains("servers")) return out;
    const Json& servers = v["servers"];
    if (!servers.is_array()) return invalid(servers, "a sequence", "/servers");
    for (std::size_t i = 0; i < servers.size(); ++i) {
      auto s = server(servers[i], "/servers/" + std::to_string(i));
      if (!s) return s.error();
      out.push_back(std::move(*s));
    }
    return out;
  }
};

// Writes the three members even when they are empty; a null input_schema is read back as null by
// Decoder::tool.
Json tool_json(const CachedMcpTool& t) {
  Json j = Json::object();
  j["name"] = t.name;
  j["description"] = t.description;
  j["input_schema"] = t.input_schema;
  return j;
}

// Leaves out members that are unset or empty, and the decoder fills in the same defaults on the
// next load. A command or url set to empty text is still written, because the test is whether the
// optional holds a value.
Json server_json(const McpServerConfig& s) {
  Json j = Json::object();
  j["name"] = s.name;
  j["transport"] = std::string(to_string(s.transport));
  if (s.command) j["command"] = *s.command;
  if (!s.args.empty()) j["args"] = s.args;
  if (!s.env.empty()) {
    Json env = Json::object();
    for (const auto& [k, v] : s.env) env[k] = v;
    j["env"] = std::move(env);
  }
  if (s.url) j["url"] = *s.url;
  if (!s.headers.empty()) {
    Json headers = Json::object();
    for (const auto& [k, v] : s.headers) headers[k] = v;
    j["headers"] = std::move(headers);
  }
  j["enabled"] = s.enabled;
  if (!s.tools.empty()) {
    Json tools = Json::array();
    for (const auto& t : s.tools) tools.push_back(tool_json(t));
    j["tools"] = std::move(tools);
  }
  return j;
}

// Takes no lock, so it can run inside update_mcp_config, which already holds the mutex. The state
// folder is checked before the file is read, so a refused folder is reported without touching the
// file.
Result<std::vector<McpServerConfig>> load_unlocked(const fs::path& root) {
  const fs::path path = mcp_config_path(root);
  if (auto st = check_workspace_state_dir(root); !st) {
    return fail_text(path.string() + ": " + error_text(st.error()));
  }
  auto text = read_text_with_retry(path);
  if (!text) {
    // A missing file alone means an empty list. If another read error did too, update_mcp_config
    // would go on to save a list without the existing servers.
    if (text.error().code == std::error_code(ENOENT, std::system_category())) {
      return std::vector<McpServerConfig>{};
    }
    return fail_text(path.string() + ": " + error_text(text.error()));
  }
  auto parsed = parse_mcp_config(*text);
  if (!parsed) return fail_text(path.string() + ": " + parsed.error().message);
  return parsed;
}

// The caller must hold mcp_config_mutex. The folder check comes before the folder is created, so
// nothing is made beneath a refused one.
Status save_unlocked(const fs::path& root, const std::vector<McpServerConfig>& servers) {
  const fs::path path = mcp_config_path(root);
  const fs::path dir = path.parent_path();
  if (auto st = check_workspace_state_dir(root); !st)
    return fail_text(dir.string() + ": " + error_text(st.error()));
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return fail_text(dir.string() + ": " + os_error_text(ec.value()));
  // Never write over a file that exists but cannot be loaded.
  struct stat st {};
  // A file that loads is simply replaced. One with broken JSON is set aside first, and if that
  // fails the function returns before writing, so the old content stays.
  if (::lstat(path.c_str(), &st) == 0 && !load_unlocked(root)) {
    if (auto kept = set_aside_as_bad(path); !kept)
      return fail_text(path.string() + ": " + os_error_text(kept.error().code.value()));
  }
  AtomicWriteOptions options;
  options.private_file = true;
  options.fsync = true;
  if (auto w = write_file_atomic_with(path, serialize_mcp_config(servers), options); !w) {
    return fail_text(path.string() + ": " + error_text(w.error()));
  }
  return ok();
}

// substr cuts the count to what is there, so a text shorter than the prefix compares unequal.
bool starts_with(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

std::string env_value(std::string_view name) {
  // getenv needs a terminated string, which a string_view does not promise, hence the copy. An
  // unset variable and one that is not valid UTF-8 both give empty text.
  const char* v = std::getenv(std::string(name).c_str());
  if (!v || !utf8_is_valid(v)) return {};
  return v;
}

std::string secret_value(std::string_view name) { return read_mcp_secret(name).value_or(std::string()); }

// Both markers end with the colon, so a name begins marker.size() characters after the start of
// its reference.
constexpr std::string_view kEnvMarker = "${env:";
constexpr std::string_view kSecretMarker = "${secret:";

}  // namespace

std::string_view to_string(McpTransport transport) {
  return transport == McpTransport::Http ? "http" : "stdio";
}

std::optional<std::string> mcp_server_name_problem(std::string_view name) {
  // A single underscore is fine: "a_b" passes, while "a__b" gets the message.
  if (name.find("__") == std::string_view::npos) return std::nullopt;
  return fmt::format(
      "MCP server name '{}' contains \"__\", which separates the server from the tool in tool names",
      name);
}

// The match is exact, so "HTTP" or " http" is not a transport.
std::optional<McpTransport> parse_mcp_transport(std::string_view text) {
  if (text == "stdio") return McpTransport::Stdio;
  if (text == "http") return McpTransport::Http;
  return std::nullopt;
}

fs::path mcp_config_path(const fs::path& root) { return root / kWorkspaceStateDirName / kMcpConfigFileName; }

// The mutex is created on first use and is not recursive, so a thread that holds it must not call
// save_mcp_config or update_mcp_config.
std::mutex& mcp_config_mutex() {
  static std::mutex m;
  return m;
}

Result<std::vector<McpServerConfig>> parse_mcp_config(std::string_view text) {
  // The reader lives for this call only; the records returned hold their own copies of the text.
  // Strict parsing makes text after the root value an error, so "{} x" fails.
  Reader reader;
  const bool parsed =
      Json::sax_parse(text.begin(), text.end(), &reader, nlohmann::detail::input_format_t::json,
                      /*strict=*/true);
  if (!parsed) return fail_text(reader.error.empty() ? "invalid JSON" : reader.error);
  return Decoder{reader}.config();
}

std::string serialize_mcp_config(const std::vector<McpServerConfig>& servers) {
  Json list = Json::array();
  for (const auto& s : servers) list.push_back(server_json(s));
  Json root = Json::object();
  root["servers"] = std::move(list);
  return dump_json(root, 2);
}

// Does not wait for writers; it relies on their replacing the file atomically, so it does not read
// a half-written one.
Result<std::vector<McpServerConfig>> load_mcp_config(const fs::path& root) { return load_unlocked(root); }

Status save_mcp_config(const fs::path& root, const std::vector<McpServerConfig>& servers) {
  std::lock_guard lock(mcp_config_mutex());
  return save_unlocked(root, servers);
}

// The lock is held while change runs, so change must not call a function that takes
// mcp_config_mutex, or the thread blocks on itself. It edits the loaded list in place, and that
// list is what gets saved.
Status update_mcp_config(const fs::path& root,
                         const std::function<Status(std::vector<McpServerConfig>&)>& change) {
  std::lock_guard lock(mcp_config_mutex());
  auto servers = load_unlocked(root);
  if (!servers) return servers.error();
  if (auto st = change(*servers); !st) return st;
  return save_unlocked(root, *servers);
}

// Refusing "}" and "${" tells one reference from several. For "${env:A}${env:B}" the text between
// the first marker and the last brace is "A}${env:B", which is refused, so resolve_mcp_value
// expands the two separately.
bool is_mcp_ref_name(std::string_view text) {
  const std::string_view t = trim_unicode(text);
  return !t.empty() && t.find("${") == std::string_view::npos && t.find('}') == std::string_view::npos;
}

std::optional<std::string> read_mcp_secret(std::string_view name) {
  // The lock covers both the migration and the read, so a secret still in the legacy file is found
  // on the first lookup.
  std::lock_guard lock(mcp_secrets_mutex());
  migrate_mcp_secrets_file();
  return read_secret(mcp_secret_key(trim_unicode(name)));
}

std::string resolve_mcp_value(std::string_view value) {
  const std::string_view t = trim_unicode(value);
  // A whole value that is one reference.
  for (const auto marker : {kEnvMarker, kSecretMarker}) {
    if (!starts_with(t, marker) || t.size() <= marker.size() || t.back() != '}') continue;
    // For " ${env: HOME } " the trimmed text has 13 characters; taking off the 6 of the marker and
    // the closing brace leaves " HOME ", which is trimmed again below.
    const std::string_view inner = t.substr(marker.size(), t.size() - marker.size() - 1);
    if (!is_mcp_ref_name(inner)) continue;
    const std::string_view name = trim_unicode(inner);
    // Returning here drops the spaces around the reference; the inline expansion below keeps them.
    return marker == kEnvMarker ? env_value(name) : secret_value(name);
  }
  // References inside the text, left to right; expansions are not scanned
  // again.
  std::string out;
  // Starts from the untrimmed value, so "  Bearer ${secret:TOKEN}  " keeps its outer spaces.
  std::string_view rest = value;
  for (;;) {
    const std::size_t env_at = rest.find(kEnvMarker);
    const std::size_t secret_at = rest.find(kSecretMarker);
    if (env_at == std::string_view::npos && secret_at == std::string_view::npos) {
      out += rest;
      break;
    }
    // Takes whichever marker comes first. In "a=${env:X}, t=${secret:Y}" they stand at 2 and 14,
    // so the variable is expanded in this pass and the secret in the next.
    const bool is_env =
        secret_at == std::string_view::npos || (env_at != std::string_view::npos && env_at < secret_at);
    const std::size_t at = is_env ? env_at : secret_at;
    const std::string_view marker = is_env ? kEnvMarker : kSecretMarker;
    out += rest.substr(0, at);
    // The name runs to the first brace, even across another marker: "${env:A${env:B} post" looks
    // up "A${env:B" and goes on with " post".
    const std::size_t close = rest.find('}', at + marker.size());
    // With no brace left, no later reference can be closed either, so the remaining text is copied
    // as it is.
    if (close == std::string_view::npos) {
      out += rest.substr(at);
      break;
    }
    const std::string_view name = trim_unicode(rest.substr(at + marker.size(), close - at - marker.size()));
    out += is_env ? env_value(name) : secret_value(name);
    // Each pass moves past at least a marker and a brace, so the loop ends.
    rest = rest.substr(close + 1);
  }
  return out;
}

bool mcp_bearer_token_present(const McpServerConfig& server) {
  // The map tells names apart by letter case, so "Authorization" and "authorization" may both be
  // present; one that yields a token is enough.
  for (const auto& [name, value] : server.headers) {
    std::string lowered(name);
    // Changes ASCII letters only and does not depend on the locale.
    for (char& c : lowered) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    if (lowered != "authorization") continue;
    // token is a view into this string, so it needs a name and must live as long as token does.
    const std::string resolved = resolve_mcp_value(value);
    std::string_view token = trim_unicode(resolved);
    for (std::string_view scheme : {"Bearer", "bearer"}) {
      // The scheme is compared without its space because the value is already trimmed: "Bearer "
      // has become "Bearer", which must leave an empty token.
      if (token.substr(0, scheme.size()) == scheme) {
        token = trim_unicode_start(token.substr(scheme.size()));
        // Stops after one match so that a token that itself starts with "bearer" is not cut a
        // second time.
        break;
      }
    }
    // A missing secret has already become empty text. A marker can remain when a reference has no
    // closing brace or when an expanded value contains one, and neither counts as a token.
    if (!token.empty() && token.find("${secret:") == std::string_view::npos &&
        token.find("${env:") == std::string_view::npos)
      return true;
  }
  return false;
}

}  // namespace mossvane

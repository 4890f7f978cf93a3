/*
 * Turns a snapshot of workspace data into the texts, flags and colour tones that extension views
 * show, and fills placeholders in texts, JSON values and actions. There are two kinds of
 * placeholder: fixed data keys, answered from the snapshot, and names from a caller's value map,
 * such as form inputs. Value texts, flags and tones share the small helpers at the top, so for
 * example "ship.ready" means the same in all three. Shell commands take the strictest path, with
 * checks on where a value lands and what it contains.
 */
#include "extensions/data_context.hpp"

#include <algorithm>
#include <optional>
#include <utility>

#include <fmt/format.h>

#include "base/ascii.hpp"
#include "base/shell_quote.hpp"
#include "base/utf8.hpp"

namespace mossvane {

namespace {

// Capped at the list maximum, so the number shown never exceeds it even when the snapshot holds
// more missions.
std::size_t open_count(const ExtDataContext& d) { return std::min(d.open_missions.size(), kExtDataListMax); }
std::size_t blocked_count(const ExtDataContext& d) {
  return std::min(d.blocked_missions.size(), kExtDataListMax);
}
// Either sign is enough: a listed changed file counts even while the counter is 0.
bool dirty(const ExtDataContext& d) { return d.git_dirty > 0 || !d.changed_files.empty(); }
// Commits not yet pushed do not matter here; only the dirty and behind counters and blocked
// missions do.
bool ship_ready(const ExtDataContext& d) {
  return d.git_dirty == 0 && d.git_behind == 0 && blocked_count(d) == 0;
}

// The value text of a key of the value table; none for any other key.
std::optional<std::string> value_text(const ExtDataContext& d, std::string_view key) {
  // A blank name gives none instead of an empty text, so that the caller's fallback appears. The
  // counters below always have a text, "0" included.
  if (key == "workspace.name")
    return is_blank_text(d.workspace_name) ? std::nullopt : std::optional(d.workspace_name);
  if (key == "git.branch") return is_blank_text(d.git_branch) ? std::nullopt : std::optional(d.git_branch);
  if (key == "git.dirty") return std::to_string(d.git_dirty);
  if (key == "git.ahead") return std::to_string(d.git_ahead);
  if (key == "git.behind") return std::to_string(d.git_behind);
  if (key == "git.status") {
    // Reads like "main · 3 dirty"; an empty branch shows as "-".
    return fmt::format("{} \u00b7 {} dirty", d.git_branch.empty() ? "-" : d.git_branch, d.git_dirty);
  }
  if (key == "missions.open") return std::to_string(open_count(d));
  if (key == "missions.blocked") return std::to_string(blocked_count(d));
  if (key == "missions.done") return std::to_string(d.missions_done);
  if (key == "missions.total") return std::to_string(d.missions_total);
  if (key == "missions.summary")
    return fmt::format("{} open \u00b7 {} blocked", open_count(d), blocked_count(d));
  if (key == "memory.count") return std::to_string(d.memory_count);
  if (key == "skills.count") return std::to_string(d.skills_count);
  if (key == "ship.ready") return std::string(ship_ready(d) ? "ready" : "not ready");
  // Some keys known to the flag function, such as "git.changes" and "missions.done_ratio", have no
  // text and end here.
  return std::nullopt;
}

void replace_all(std::string& text, std::string_view from, std::string_view to) {
  // The search resumes after the inserted text. Otherwise a value containing its own placeholder,
  // such as a branch named "{git.branch}", would be replaced without end.
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

// The text with each placeholder whose name the map holds replaced by
// `fill(value)`; `on_hit(offset)` sees where each one stood.
template <class Fill, class OnHit>
std::string fill_placeholders(std::string_view text, const ValueMap& values, Fill fill, OnHit on_hit) {
  if (text.find('{') == std::string_view::npos) return std::string(text);
  std::string out;
  std::size_t i = 0;
  while (i < text.size()) {
    if (text[i] == '{') {
      // The name runs to the first closing brace. If the map lacks it, only the opening brace is
      // copied and the scan moves on by one byte, so a later placeholder is still seen: with id =
      // 7, "{x {id}}" becomes "{x 7}". Inserted values go straight to the output and are not
      // scanned again.
      const std::size_t close = text.find('}', i + 1);
      if (close != std::string_view::npos) {
        const auto it = values.find(std::string(text.substr(i + 1, close - i - 1)));
        if (it != values.end()) {
          // The offset refers to the original text, not to the output, whose length may already
          // differ.
          on_hit(i);
          out += fill(it->second);
          i = close + 1;
          continue;
        }
      }
    }
    out += text[i++];
  }
  return out;
}

// Whether the byte at `offset` of a shell line lies inside single or double
// quotes.
bool inside_quotes(std::string_view line, std::size_t offset) {
  // Tracks the open quote up to the offset. For `echo "{id}"` and offset 6, the double quote at 5
  // is open, so the answer is true.
  char quote = 0;
  for (std::size_t i = 0; i < offset && i < line.size(); ++i) {
    const char c = line[i];
    // Inside single quotes a backslash is an ordinary character, so this case must come before the
    // backslash test.
    if (quote == '\'') {
      if (c == '\'') quote = 0;
    } else if (c == '\\') {
      // Skips the escaped character: in `echo \"{id}` the double quote opens nothing.
      ++i;
    } else if (quote == '"') {
      if (c == '"') quote = 0;
    } else if (c == '\'' || c == '"') {
      quote = c;
    }
  }
  return quote != 0;
}

bool has_control_character(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](char c) {
    // Where char is signed, the bytes of non-ASCII UTF-8 text are negative and would pass as below
    // 0x20 without this cast. Tab and newline count as control characters.
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7f;
  });
}

}  // namespace

ViewListItem changed_file_item(ChangedFileKind kind, std::string_view path) {
  struct Look {
    const char* word;
    const char* tone;
    const char* icon;
  };
  static constexpr Look kLooks[] = {{"conflict", "red", "warning"},
                                    {"staged", "green", "check"},
                                    {"modified", "amber", "git-branch"},
                                    {"untracked", "cyan", "folder"}};
  // The rows must keep the order of the ChangedFileKind values. The item takes the icon before the
  // tone, the reverse of their order in a row.
  const Look& look = kLooks[static_cast<std::size_t>(kind)];
  return ViewListItem{std::string(path), look.word, look.icon, look.tone, OpenPathAction{std::string(path)}};
}

ViewListItem open_mission_item(std::string_view name, std::string_view id, std::string_view next_action,
                               std::string_view description) {
  std::string subtitle(trim_unicode(next_action));
  // Falls back to the first line of the description; without a newline, find returns npos and
  // substr takes the whole text.
  if (subtitle.empty()) subtitle = trim_unicode(description.substr(0, description.find('\n')));
  return ViewListItem{std::string(name), std::move(subtitle), "flag", "amber",
                      FocusMissionAction{std::string(id)}};
}

ViewListItem blocked_mission_item(std::string_view name, std::string_view id) {
  return ViewListItem{std::string(name), "blocked", "warning", "red", FocusMissionAction{std::string(id)}};
}

std::string ext_data_value_text(const ExtDataContext& data, std::string_view key, std::string_view fallback) {
  // The fallback serves both unknown keys and known keys whose value is blank.
  return value_text(data, trim_unicode(key)).value_or(std::string(fallback));
}

bool ext_data_flag(const ExtDataContext& d, std::string_view raw_key) {
  const std::string_view key = trim_unicode(raw_key);
  // An empty key sets no condition and counts as true, whereas an unknown key ends at false.
  // Callers for whom a blank key means "no" must test for it first.
  if (key.empty()) return true;
  if (key == "git.dirty" || key == "git.changes" || key == "git.dirty_ratio") return dirty(d);
  if (key == "git.ahead") return d.git_ahead > 0;
  if (key == "git.behind") return d.git_behind > 0;
  if (key == "git.branch") return !is_blank_text(d.git_branch);
  // True for a branch, local changes or commits ahead; being behind alone does not set it.
  if (key == "git.status") return !is_blank_text(d.git_branch) || d.git_dirty > 0 || d.git_ahead > 0;
  if (key == "ship.ready") return ship_ready(d);
  if (key == "workspace.name") return !is_blank_text(d.workspace_name);
  if (key == "missions.open") return !d.open_missions.empty();
  if (key == "missions.blocked") return !d.blocked_missions.empty();
  if (key == "missions.summary") return !d.open_missions.empty() || !d.blocked_missions.empty();
  if (key == "missions.done") return d.missions_done > 0;
  if (key == "missions.total" || key == "missions.done_ratio") return d.missions_total > 0;
  if (key == "memory.count") return d.memory_count > 0;
  if (key == "skills.count") return d.skills_count > 0;
  return false;
}

std::string resolve_ext_tone(const ExtDataContext& d, std::string_view raw_source, std::string_view tone) {
  const std::string_view source = trim_unicode(raw_source);
  if (source.empty()) return std::string(tone);
  if (source == "git.dirty" || source == "git.changes" || source == "git.dirty_ratio")
    return dirty(d) ? "amber" : "green";
  if (source == "git.ahead") return d.git_ahead > 0 ? "amber" : "green";
  if (source == "missions.open") return d.open_missions.empty() ? "green" : "amber";
  if (source == "git.behind") return d.git_behind > 0 ? "red" : "green";
  if (source == "missions.blocked") return d.blocked_missions.empty() ? "green" : "red";
  if (source == "ship.ready") return ship_ready(d) ? "green" : "red";
  // Any other source may itself supply the tone. Its text is compared trimmed and lower-cased but
  // returned as written; when it is no tone name, the given tone is used.
  std::string text = ext_data_value_text(d, source, tone);
  const std::string lowered = ascii_lowered(trim_unicode(text));
  if (std::find(EXT_TONE_NAMES.begin(), EXT_TONE_NAMES.end(), lowered) != EXT_TONE_NAMES.end()) return text;
  return std::string(tone);
}

std::string interpolate_ext_placeholders(const ExtDataContext& d, std::string_view text) {
  std::string out(text);
  if (out.find('{') == std::string::npos) return out;
  // Only the listed keys are replaced, and only when written exactly: "{ git.branch }" with
  // spaces, or an unknown name, stays in the text.
  for (const std::string_view key : EXT_DATA_KEYS) {
    // Doubled braces are fmt's escape for literal ones, so the key git.branch gives
    // "{git.branch}".
    const std::string placeholder = fmt::format("{{{}}}", key);
    if (out.find(placeholder) == std::string::npos) continue;
    replace_all(out, placeholder, ext_data_value_text(d, key, ""));
  }
  return out;
}

std::string resolve_ext_text(const ExtDataContext& d, std::string_view source, std::string_view text) {
  std::string filled = interpolate_ext_placeholders(d, text);
  // A text with a brace is taken as a template and wins over the source, even if nothing in it was
  // filled. Without one, the text is merely the fallback: source "git.branch" with text "no repo"
  // shows the branch, or "no repo" when the branch is blank.
  if (text.find('{') != std::string_view::npos) return filled;
  if (!is_blank_text(source)) return ext_data_value_text(d, source, filled);
  return std::string(text);
}

bool ext_when_visible(const ExtDataContext& d, std::string_view when, std::string_view hide_when) {
  const bool shown = is_blank_text(when) || ext_data_flag(d, when);
  // The blank test is essential: an empty key counts as a true flag, so without it an item with no
  // hide condition would be hidden. When both conditions hold, hiding wins.
  const bool hidden = !is_blank_text(hide_when) && ext_data_flag(d, hide_when);
  return shown && !hidden;
}

std::string nonblank_or(std::string_view text, std::string_view fallback) {
  return std::string(is_blank_text(text) ? fallback : text);
}

bool is_mcp_result_source(std::string_view source) { return trim_unicode(source) == "mcp.result"; }

bool status_chip_has_content(const StatusBarContribution& item) {
  return !is_blank_text(item.text) || !is_blank_text(item.icon) || !is_blank_text(item.source);
}

std::string json_value_text(const Json& value) {
  // Null becomes an empty text, not "null", and strings come without their JSON quotes.
  if (value.is_null()) return "";
  if (value.is_string()) return value.get<std::string>();
  // Written on one line; the replace handler substitutes invalid UTF-8, where the default one
  // would throw.
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string interpolate_text_placeholders(std::string_view text, const ValueMap& values) {
  return fill_placeholders(
      text, values, [](const std::string& v) { return v; }, [](std::size_t) {});
}

Json interpolate_json_value(const Json& value, const ValueMap& values) {
  // A filled string remains a string: "{count}" with the value 3 gives "3", not a number.
  if (value.is_string()) return interpolate_text_placeholders(value.get<std::string>(), values);
  if (value.is_array()) {
    Json out = Json::array();
    for (const Json& element : value) out.push_back(interpolate_json_value(element, values));
    return out;
  }
  if (value.is_object()) {
    Json out = Json::object();
    // Placeholders are filled in member values only; the keys are copied unchanged.
    for (const auto& [key, member] : value.items()) out[key] = interpolate_json_value(member, values);
    return out;
  }
  return value;
}

Result<ExtAction> interpolate_ext_action(const ExtAction& action, const ValueMap& values, bool item_fields) {
  const auto text = [&](const std::string& t) { return interpolate_text_placeholders(t, values); };
  return std::visit(
      [&](const auto& a) -> Result<ExtAction> {
        using T = std::decay_t<decltype(a)>;
        if constexpr (std::is_same_v<T, OpenUrlAction>) {
          return ExtAction(OpenUrlAction{text(a.url)});
        } else if constexpr (std::is_same_v<T, OpenPathAction>) {
          return ExtAction(OpenPathAction{text(a.path)});
        } else if constexpr (std::is_same_v<T, ShowPanelAction>) {
          return ExtAction(ShowPanelAction{text(a.panel)});
        } else if constexpr (std::is_same_v<T, FocusMissionAction>) {
          return ExtAction(FocusMissionAction{text(a.id)});
        } else if constexpr (std::is_same_v<T, RunCommandAction>) {
          // Both flags are set by the callbacks while the command is being filled, so they can be
          // read only afterwards. Values whose placeholder does not occur in the command are not
          // examined.
          bool quoted = false;
          bool control = false;
          std::string command = fill_placeholders(
              a.command, values,
              [&](const std::string& v) {
                control = control || has_control_character(v);
                // Item values are quoted for the shell, so a path with spaces stays one word;
                // other values are inserted as they are.
                return item_fields ? shell_single_quoted(v) : v;
              },
              [&](std::size_t at) { quoted = quoted || inside_quotes(a.command, at); });
          // The quotes added around an item's value would close the ones already open: `echo
          // '{title}'` with the title `a b` would become `echo ''a b''`, two words instead of one.
          if (item_fields && quoted) {
            return fail_text(
                "Refused: the command puts an item's value inside quotes; write the placeholder as a bare "
                "word (it is quoted for the shell already).");
          }
          // Applies to item values and other values alike.
          if (control)
            return fail_text("Refused: a value filled into the command holds a control character.");
          return ExtAction(RunCommandAction{std::move(command)});
        } else if constexpr (std::is_same_v<T, InvokeMcpAction>) {
          return ExtAction(
              InvokeMcpAction{text(a.server), text(a.tool), interpolate_json_value(a.arguments, values)});
        } else {
          return ExtAction(a);
        }
      },
      action);
}

std::string form_input_key(std::string_view extension_id, std::string_view view_id,
                           std::string_view form_id) {
  // The separator character keeps the parts distinct: "a" with "bc" does not give the same key as
  // "ab" with "c". Only the form id is trimmed, so the other two must match exactly.
  return fmt::format("{}\x1f{}\x1f{}", extension_id, view_id, trim_unicode(form_id));
}

ValueMap collect_form_values(std::string_view extension_id, std::string_view view_id,
                             const ViewContribution& view,
                             const std::map<std::string, std::string>& form_inputs) {
  // Pointers into `view`, used only during this call. When the view has blocks, its separate form
  // list is ignored, even if no block is a form.
  std::vector<const ViewForm*> forms;
  if (!view.blocks.empty()) {
    for (const ViewBlock& block : view.blocks) {
      if (const auto* form = std::get_if<ViewForm>(&block)) forms.push_back(form);
    }
  } else {
    for (const ViewForm& form : view.forms) forms.push_back(&form);
  }
  ValueMap out;
  for (const ViewForm* form : forms) {
    const std::string id(trim_unicode(form->id));
    // A form with a blank id gets no entry, as there is no name for a placeholder to use.
    if (id.empty()) continue;
    const auto it = form_inputs.find(form_input_key(extension_id, view_id, id));
    // A form without input still gets an empty value, so its placeholder disappears from the text
    // instead of staying as "{id}".
    out[id] = it == form_inputs.end() ? std::string() : it->second;
  }
  return out;
}

// Case and surrounding blanks are ignored, so " Fixture " matches too.
bool is_fixture_server(std::string_view server) { return ascii_lowered(trim_unicode(server)) == "fixture"; }

}  // namespace mossvane

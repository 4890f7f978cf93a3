/*
 * Draws transcript entries with Dear ImGui: user prompts, assistant replies, errors, notes,
 * reasoning and run status cards, plus a focus view whose text types itself in.
 * show_transcript_message picks the drawing by role, while show_status_row handles the few roles
 * that appear as status rows. Everything is redrawn each frame, so what must outlast a frame sits
 * elsewhere: open flags in ImGui's state storage, reveal progress and clicked previews in the view
 * memory, folded text in a static cache. The first two are found by ids hashed from the ID stack,
 * so a reader must stand in the same ID scope as the writer. A click changes stored state and
 * shows its effect in the next frame.
 */
#include "agent_panel/transcript/messages.hpp"

#include <imgui_internal.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <unordered_map>

#include "agent_panel/card_bodies.hpp"
#include "agent_panel/transcript/panel_rows.hpp"
#include "agent_panel/transcript/run_status_text.hpp"
#include "agent_panel/transcript/timeline.hpp"
#include "base/hash.hpp"
#include "base/utf8.hpp"
#include "widgets/card_text.hpp"
#include "widgets/item_probe.hpp"
#include "widgets/paint.hpp"
#include "widgets/text_rules.hpp"
#include "widgets/tooltip.hpp"
#include "widgets/transcript_rules.hpp"

namespace mossvane {

namespace {

constexpr Rgba kAvatarBacking{0, 0, 0, 64};
constexpr Rgba kAvatarOutline{15, 114, 59, 204};

// A long reasoning text is folded and counted once per change, not every
// frame: per (row, variant), kept while the text stays the same. A text
// that grew at its end (a reply streaming in) folds only what it gained:
// the fold goes character by character, so the folded start stands.
std::string replace_all(std::string text, std::string_view from, std::string_view to);

// source is the raw text the entry was made from, and text is its folded form. chars counts the
// characters of the folded form, not its bytes and not those of source, because reveal progress is
// measured against what is drawn.
struct FoldedText {
  std::string source;
  std::string text;
  std::size_t chars = 0;
};

// The returned reference points into the cache, so use it before the next call, which may rewrite
// that entry or clear the map.
const FoldedText& folded_for(std::uint64_t index, std::string_view text, bool plain_dots) {
  static std::unordered_map<std::uint64_t, FoldedText> cache;
  // The low bit separates the two variants of a row: row 3 uses key 6 with its ellipses kept and
  // key 7 with plain dots.
  const std::uint64_t key = index * 2 + (plain_dots ? 1 : 0);
  auto it = cache.find(key);
  if (it != cache.end() && it->second.source == text) return it->second;
  const auto fold = [plain_dots](std::string_view part) {
    std::string folded = fold_text_for_ui_font(part);
    if (plain_dots) folded = replace_all(std::move(folded), "\u2026", "...");
    return folded;
  };
  if (it != cache.end()) {
    FoldedText& kept = it->second;
    // If the old text ended inside or on a multi-byte character, the gained part might start with
    // a stray continuation byte, so only an ASCII last byte allows the short path. Any other
    // change folds the whole text again.
    const std::size_t n = kept.source.size();
    // Grown at the end of a text that ended on a whole (plain) character.
    if (text.size() > n && (n == 0 || static_cast<unsigned char>(kept.source.back()) < 0x80) &&
        text.compare(0, n, kept.source) == 0) {
      const std::string gained = fold(text.substr(n));
      kept.text += gained;
      kept.chars += utf8_count(gained);
      // source must grow together with text and chars, or the next call would compare against the
      // old length and append the same part twice.
      kept.source.assign(text);
      return kept;
    }
  }
  // The size limit is a full clear, done only when a new key arrives with more than 512 entries
  // held. Rows still in view simply fold again on their next draw.
  if (it == cache.end() && cache.size() > 512) cache.clear();
  FoldedText folded;
  folded.source.assign(text);
  folded.text = fold(text);
  folded.chars = utf8_count(folded.text);
  return cache.insert_or_assign(key, std::move(folded)).first->second;
}

// One state shared by all messages drawn without an owner's markdown state. It lives until the
// program ends.
MarkdownState& fallback_markdown() {
  static MarkdownState state;
  return state;
}

std::vector<ImageAttachment> image_attachments(const std::vector<std::string>& urls) {
  std::vector<ImageAttachment> images;
  images.reserve(urls.size());
  // Chip names count from 1, so the first url becomes "image-1".
  for (std::size_t i = 0; i < urls.size(); ++i) images.push_back({"image-" + std::to_string(i + 1), urls[i]});
  return images;
}

float width_of(ImFont* font, float size, std::string_view text) {
  // The wrap width of 0 measures the text as unwrapped, and the explicit end pointer lets a view
  // be measured without a terminating zero.
  return font->CalcTextSizeA(size, FLT_MAX, 0, text.data(), text.data() + text.size()).x;
}

// Replaces from left to right. The pattern must not be empty, since an empty one matches at every
// position and the loop would not end.
std::string replace_all(std::string text, std::string_view from, std::string_view to) {
  std::size_t pos = 0;
  while ((pos = text.find(from, pos)) != std::string::npos) {
    text.replace(pos, from.size(), to);
    pos += to.size();
  }
  return text;
}

// Draws the user's prompt as a framed bubble moved right by the inset. The group makes it one
// layout item, and preview clicks leave through the view memory because the function returns
// nothing.
void prompt_bubble(const TranscriptItem& item) {
  const TranscriptTheme& th = tt();
  const BubbleGeometry g = bubble_geometry(avail_width());
  const ImVec2 start = ImGui::GetCursorScreenPos();
  ImGui::SetCursorScreenPos(ImVec2(start.x + g.inset_space, start.y));
  ImGui::BeginGroup();
  {
    PinWidth column(g.width);
    FrameStyle fs;
    fs.fill = th.faint_bg;
    fs.margin_left = 12;
    fs.margin_right = 10;
    fs.margin_top = fs.margin_bottom = 7;
    fs.radius = 8;
    fs.width = g.width;
    FramedGroup frame(fs);
    const float inner = std::max(avail_width(), 1.0f);
    const ImVec2 row = ImGui::GetCursorScreenPos();
    TextStyle you = strong_style(true);
    you.wrap = Wrap::None;
    // Right-aligns the caption: with 300 of inner width and a caption 20 wide it starts 280 from
    // the left edge.
    ImGui::SetCursorScreenPos(ImVec2(row.x + inner - width_of(body_font(), small_size(), "you"), row.y));
    label("you", you);
    // Keeps the height the caption advanced to but returns to the left edge for the prompt text.
    ImGui::SetCursorScreenPos(ImVec2(row.x, ImGui::GetCursorScreenPos().y));
    if (!item.text.empty()) {
      TextStyle s = body_style(th.text);
      label(item.text, s);
      probe_prompt_text(item.text);
    }
    if (!item.images.empty()) {
      vspace(6);
      // The result of a transcript bubble's image chips is the message's.
      const ChipActions a = show_image_chips(image_attachments(item.images), false);
      // This key depends on the current ID stack. show_transcript_message takes the value right
      // after this function returns, so an extra PushID around only one of the two would lose the
      // click.
      if (a.image_preview) view_memory_put(ImGui::GetID("bubble_image"), *a.image_preview);
    }
    if (!item.documents.empty()) {
      vspace(6);
      const ChipActions a = show_document_chips(item.documents, false);
      // Documents take another way out than images: the request waits under a plain key until
      // take_pending_document_preview collects it.
      if (a.document_preview) view_memory_put(plain_key("pending_document_preview"), *a.document_preview);
    }
  }
  ImGui::EndGroup();
}

// Draws a row with a 22 by 22 mark cell on the left and the content beside it. The cell is
// reserved even for roles that paint no mark, so the text of all these rows starts at the same x.
void message_row(std::uint64_t index, const TranscriptItem& item, const MessageContext& ctx) {
  const ImVec2 cell = ImGui::GetCursorScreenPos();
  ImGui::Dummy(ImVec2(22, 22));
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const ImVec2 c(cell.x + 11, cell.y + 11);
  if (item.role == TurnRole::Assistant) {
    if (ctx.avatar && ctx.avatar->id) {
      dl->AddRectFilled(cell, ImVec2(cell.x + 22, cell.y + 22), im_colour(kAvatarBacking), 3);
      dl->AddImage(ctx.avatar->id, ImVec2(cell.x + 1, cell.y + 1), ImVec2(cell.x + 21, cell.y + 21));
      dl->AddRect(cell, ImVec2(cell.x + 22, cell.y + 22), im_colour(kAvatarOutline), 3, 0, 1);
    } else {
      dl->AddCircleFilled(c, 5, im_colour(tt().signals.done));
    }
  } else if (item.role == TurnRole::Error) {
    dl->AddCircleFilled(c, 7, im_colour(tt().signals.error));
  }
  ImGui::SameLine(0, 6);
  // Measured after SameLine, so it is the width left beside the mark cell. The floor of 1 keeps
  // the column positive in a very narrow panel.
  const float cw = std::max(avail_width(), 1.0f);
  ImGui::BeginGroup();
  {
    PinWidth column(cw);
    switch (item.role) {
      case TurnRole::Assistant:
        // Without the owner's state nothing would tell a shared cache that the
        // index changed, so names are not linked then.
        show_chat_markdown(ctx.markdown ? *ctx.markdown : fallback_markdown(), item.text,
                           id_salt_of("msg_md", index), ctx.markdown ? ctx.file_index : nullptr, cw);
        break;
      case TurnRole::Error:
        label(item.text, body_style(tt().signals.error));
        break;
      case TurnRole::Note:
        if (!item.text.empty()) {
          label(item.text, weak_style(false));
          vspace(4);
        }
        (void)show_image_chips(image_attachments(item.images), false);
        break;
      default:
        label(item.text, body_style());
        break;
    }
  }
  ImGui::EndGroup();
}

}  // namespace

// Draws one entry under an ID scope made of "msg" and its index, so equal content in two rows
// keeps separate widget state. The result is filled only by a clicked image in a user prompt and
// is empty for the other roles.
std::optional<ImagePreviewRequest> show_transcript_message(std::uint64_t index, const TranscriptItem& item,
                                                           const MessageContext& ctx) {
  std::optional<ImagePreviewRequest> result;
  ImGui::PushID("msg");
  push_salt(index);
  ImGui::BeginGroup();
  switch (item.role) {
    case TurnRole::Summary:
      show_run_status_card(item.text, item.context_breakdown ? &*item.context_breakdown : nullptr,
                           item.run_record ? &*item.run_record : nullptr);
      break;
    case TurnRole::Reasoning:
      // With streaming false the block shows the whole text, so the revealed count of 0 has no
      // effect.
      show_reasoning_block(index, item, false, 0);
      break;
    case TurnRole::User: {
      prompt_bubble(item);
      if (auto taken = view_memory_take(ImGui::GetID("bubble_image"))) {
        // This form of any_cast throws on another type, so only an ImagePreviewRequest may be
        // stored under this key.
        result = std::any_cast<ImagePreviewRequest>(std::move(*taken));
      }
      break;
    }
    default:
      message_row(index, item, ctx);
      break;
  }
  ImGui::EndGroup();
  // Two pops: one for the "msg" id and one for the id that push_salt added. The same pairing holds
  // wherever push_salt is used here.
  ImGui::PopID();
  ImGui::PopID();
  vspace(8);
  return result;
}

// Must follow the label directly, because the probe line is attached to the last item drawn. Text
// without a newline is used whole.
void probe_prompt_text(const std::string& text) {
  if (!item_probe_on()) return;
  // One probe line per item: the prompt's first line, tabs as spaces.
  std::string first = text.substr(0, text.find('\n'));
  std::replace(first.begin(), first.end(), '\t', ' ');
  probe_last_item("you: " + first);
}

void show_note_text(std::string_view text, const TextStyle& style) {
  // Taken before the indent: one inset is used up by the indent on the left and the other stays
  // free on the right.
  const float w = std::max(avail_width() - 2 * kNoteInset, 1.0f);
  ImGui::Indent(kNoteInset);
  {
    PinWidth pin(w);
    label(text, style);
  }
  if (item_probe_on()) {
    std::string first(text.substr(0, text.find('\n')));
    probe_last_item("note:" + first);
  }
  ImGui::Unindent(kNoteInset);
}

// Draws errors, notes and summaries as status rows; other roles draw nothing. row.result is
// written only when a preview was requested, so an earlier request in it is kept.
void show_status_row(StatusRow& row) {
  if (!row.item) return;
  const TranscriptItem& item = *row.item;
  const float w = std::max(avail_width(), 1.0f);
  PinWidth pin(w);
  ImGuiStyle& style = ImGui::GetStyle();
  const float old = style.ItemSpacing.y;
  // The spacing is global style, so each case must leave through break to reach the restore at the
  // end. A return inside the switch would leave 8 in force for everything drawn later.
  style.ItemSpacing.y = 8;
  switch (item.role) {
    case TurnRole::Error:
      if (auto r = show_transcript_message(row.index, item, row.ctx)) row.result = std::move(r);
      break;
    case TurnRole::Note: {
      // Order matters for notes: images win over job notices, notices win over plain text, and a
      // note of only whitespace draws nothing.
      if (!item.images.empty()) {
        if (auto r = show_transcript_message(row.index, item, row.ctx)) row.result = std::move(r);
        break;
      }
      const std::vector<BackgroundJobNotice> notices = parse_background_job_notices(item.text);
      if (!notices.empty()) {
        const TranscriptTheme& th = tt();
        const float bw = std::max(avail_width() - 4, 1.0f);
        FrameStyle fs;
        fs.stroke = scale_color(th.widget_stroke, 0.7f);
        fs.stroke_width = 1;
        fs.fill = scale_color(th.extreme_bg, 0.72f);
        fs.margin_left = fs.margin_right = 10;
        fs.margin_top = fs.margin_bottom = 8;
        fs.radius = 8;
        fs.width = bw;
        ImGui::PushID("note");
        push_salt(row.index);
        {
          FramedGroup frame(fs);
          std::vector<FinishedTask> tasks;
          tasks.reserve(notices.size());
          for (const BackgroundJobNotice& n : notices) tasks.push_back({n.command, n.exit, n.elapsed});
          // The 20 taken off is the frame's left and right margin of 10 each: 404 available gives
          // a 400 wide frame and 380 inside it.
          show_background_task_results(bw, tasks, std::max(bw - 20, 1.0f));
        }
        ImGui::PopID();
        ImGui::PopID();
        break;
      }
      if (trim_unicode(item.text).empty()) break;
      show_note_text(item.text, note_keeps_text_colour(item.text) ? small_style() : weak_style(true));
      break;
    }
    case TurnRole::Summary:
      // With no breakdown or record passed, this card can be opened only when its label yields
      // three or more parts.
      show_run_status_card(status_row_summary_label(item.text), nullptr, nullptr);
      break;
    default:
      break;
  }
  style.ItemSpacing.y = old;
}

// Draws the status as a card that opens to show details when there are any: a breakdown with
// sections, a run record, or at least three status parts.
void show_run_status_card(std::string_view status, const ContextBreakdown* breakdown,
                          const RunRecord* record) {
  const TranscriptTheme& th = tt();
  const RunStatusLook look = run_status_look(status);
  // A breakdown without sections counts as none, both for the details test and for the id below.
  if (breakdown && breakdown->sections.empty()) breakdown = nullptr;
  const bool has_details = breakdown || record || look.parts.size() >= 3;
  ImGui::PushID("run_summary");
  // Status, token total and stats are all part of the id, so the open flag belongs to this exact
  // content. When one of them changes, the card gets a new id and starts closed.
  ImGui::PushID(status.data(), status.data() + status.size());
  // The -1 keeps a missing breakdown apart from one whose total is 0.
  ImGui::PushID(breakdown ? static_cast<int>(breakdown->total_tokens) : -1);
  const std::string chips = record ? run_stats_chips(*record) : std::string("-");
  ImGui::PushID(chips.c_str());
  ImGuiStorage* storage = ImGui::GetStateStorage();
  const ImGuiID open_id = ImGui::GetID("open");
  const bool open = storage->GetBool(open_id, false);
  FrameStyle fs;
  fs.stroke = th.widget_stroke;
  fs.stroke_width = 1;
  fs.fill = th.faint_bg;
  fs.margin_left = fs.margin_right = 8;
  fs.margin_top = fs.margin_bottom = 4;
  fs.radius = 5;
  FramedGroup frame(fs, has_details ? "run_status_card" : nullptr);
  RunDetailsView view;
  view.open = open;
  view.has_details = has_details;
  view.icon = look.icon;
  view.colour = look.colour;
  view.title = look.title;
  view.explanation = look.explanation;
  view.record = record;
  view.parts = &look.parts;
  view.breakdown = breakdown;
  show_run_details(view);
  // The frame is closed by hand before its hover, click and rectangle are asked for and before the
  // probe names it as the last item.
  frame.end();
  probe_last_item(std::string("run status:") + std::string(look.title));
  if (has_details && frame.hovered()) {
    ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    ImGui::GetWindowDrawList()->AddRect(im_min(frame.rect()), im_max(frame.rect()),
                                        im_colour(th.hovered_stroke), 5);
    show_tooltip(open ? "Hide run details" : "Show run details");
  }
  if (has_details && frame.clicked()) {
    // The card above was drawn with the old flag, so an immediate repaint is requested to show the
    // new one.
    storage->SetBool(open_id, !open);
    request_repaint_after(0);
  }
  ImGui::PopID();
  ImGui::PopID();
  ImGui::PopID();
  ImGui::PopID();
}

// The two kinds differ when a request is already waiting: a file path is left untaken until the
// caller has used the first one, while a newer memory id replaces the older.
void collect_pending_links(std::optional<std::string>& pending_open_path,
                           std::optional<std::string>& pending_memory_focus) {
  if (!pending_open_path) {
    if (auto path = take_pending_text("pending_mossvane_file")) pending_open_path = std::move(path);
  }
  if (auto id = take_pending_text("pending_mossvane_mem")) pending_memory_focus = std::move(id);
}

std::optional<DocumentPreviewRequest> take_pending_document_preview() {
  auto value = view_memory_take(plain_key("pending_document_preview"));
  if (!value) return std::nullopt;
  // The pointer form of any_cast gives null on another type instead of throwing. The stored value
  // has been taken by then, so a mismatch drops it.
  if (auto* doc = std::any_cast<DocumentPreviewRequest>(&*value)) return std::move(*doc);
  return std::nullopt;
}

// ---- reasoning ------------------------------------------------------------------------

void show_reasoning_block(std::uint64_t index, const TranscriptItem& item, bool streaming,
                          std::size_t revealed_chars) {
  ImGui::PushID("reasoning");
  push_salt(index);
  ImGui::BeginGroup();
  show_reasoning_row(index, item, streaming, revealed_chars);
  ImGui::EndGroup();
  ImGui::PopID();
  ImGui::PopID();
}

// Rebuilds the id that show_reasoning_row uses for its open flag. The answer is right only in the
// same outer ID scope; show_reasoning_block, for one, adds its own ids around the row.
bool reasoning_row_open(std::uint64_t index) {
  ImGui::PushID("thought");
  push_salt(index);
  const ImGuiID id = ImGui::GetID("open");
  ImGui::PopID();
  ImGui::PopID();
  return ImGui::GetStateStorage()->GetBool(id, false);
}

// Draws a clickable header and, when open, the reasoning text. While streaming, only the first
// revealed_chars characters are readable, followed by up to five scrambled glyphs for the rest.
void show_reasoning_row(std::uint64_t index, const TranscriptItem& item, bool streaming,
                        std::size_t revealed_chars) {
  const TranscriptTheme& th = tt();
  const double now = ImGui::GetTime();
  const std::string_view title = reasoning_title(streaming);
  const std::optional<std::string> elapsed =
      reasoning_elapsed_text(streaming, item.reasoning_started_at, item.ms, now);
  ImGui::PushID("thought");
  push_salt(index);
  const ImGuiID open_id = ImGui::GetID("open");
  ImGuiStorage* storage = ImGui::GetStateStorage();
  const bool open = storage->GetBool(open_id, false);
  // Header: chevron, title in italics, elapsed time; the whole row clicks.
  const std::string chevron = icon(open ? 0xE136 : 0xE13A);
  const std::string tail = elapsed ? "\u00B7 " + *elapsed : std::string();
  const float s = small_size();
  const float w_chevron = width_of(body_font(), s, chevron);
  const float w_title = width_of(italic_font(), s, title);
  const float w_tail = tail.empty() ? 0 : width_of(body_font(), s, tail);
  // Gaps of 5 separate the pieces, and the second gap counts only with an elapsed time: widths 10,
  // 50 and 30 give 10 + 5 + 50 + 5 + 30 = 100.
  const float total = w_chevron + 5 + w_title + (tail.empty() ? 0 : 5 + w_tail);
  const ImVec2 p = ImGui::GetCursorScreenPos();
  // The button only supplies the click area; the text is painted over it at the same position.
  // ImGui does not accept a zero size here, hence the floor of 1.
  const bool clicked = ImGui::InvisibleButton("header", ImVec2(std::max(total, 1.0f), s + 2));
  probe_last_item(std::string(title) + ":" + std::to_string(index));
  if (ImGui::IsItemHovered()) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const ImU32 weak = im_colour(th.weak_text);
  dl->AddText(body_font(), s, p, weak, chevron.c_str());
  dl->AddText(italic_font(), s, ImVec2(p.x + w_chevron + 5, p.y), weak, title.data(),
              title.data() + title.size());
  if (!tail.empty())
    dl->AddText(body_font(), s, ImVec2(p.x + w_chevron + 5 + w_title + 5, p.y), weak, tail.c_str());
  if (clicked) {
    storage->SetBool(open_id, !open);
    request_repaint_after(0);
  }
  ImGui::PopID();
  ImGui::PopID();
  // Tests the flag read before the click, so header and body agree within a frame. The ids are
  // already popped, which makes the early returns below harmless to the stack.
  if (!open) return;
  vspace(2);
  const FoldedText& cached = folded_for(index, item.text, false);
  const std::string& folded = cached.text;
  const std::size_t n = cached.chars;
  if (!streaming || n <= revealed_chars) {
    TextStyle body = italic_style(th.weak_text);
    label(folded, body);
    return;
  }
  // Cannot wrap below zero, since the branch above has returned for n <= revealed_chars.
  const std::size_t pending = n - revealed_chars;
  const std::string_view shown = first_chars(folded, revealed_chars);
  const std::string tail_glyphs = scramble_glyph_text(static_cast<std::uint32_t>(index & 0xFFFFFFFFu),
                                                      std::min<std::size_t>(pending, 5), now);
  const float w = std::max(avail_width(), 1.0f);
  std::vector<RichRun> runs;
  if (!shown.empty()) runs.push_back(RichRun{std::string(shown), body_font(), body_size(), th.weak_text});
  const RichLayout layout = layout_rich(runs, w);
  ImFont* matrix = matrix_font();
  const float h = std::max({body_size(), matrix->FontSize, layout.height});
  const ImVec2 top = ImGui::GetCursorScreenPos();
  // Painting through the draw list does not move the layout cursor, so this reserves the space the
  // text and glyphs cover.
  ImGui::Dummy(ImVec2(w, h));
  paint_rich(*dl, runs, layout, top);
  float x = top.x;
  float y = top.y;
  // The glyphs continue where the last text row ends, or start at the top left when nothing is
  // revealed yet.
  if (layout.rows > 0) {
    x += layout.last_row_x_end;
    y += layout.last_row_y;
  }
  const float right = top.x + w;
  std::size_t pos = 0;
  while (pos < tail_glyphs.size()) {
    // The glyphs do not wrap; the run is cut at the right edge.
    if (x >= right) break;
    std::size_t next = pos;
    utf8_decode_next(tail_glyphs, next);
    // A decoder that makes no progress would otherwise keep the loop running forever.
    if (next == pos) break;
    x += paint_scramble_glyph(*dl, std::string_view(tail_glyphs).substr(pos, next - pos), matrix, body_size(),
                              kGlyphGreen, x, y);
    pos = next;
  }
}

// ---- focus view --------------------------------------------------------------------------

float paint_scramble_glyph(ImDrawList& dl, std::string_view character, ImFont* font, float size, Rgba colour,
                           float x, float y) {
  dl.AddText(font, size, ImVec2(x, y), im_colour(colour), character.data(),
             character.data() + character.size());
  // The returned width is the step to the next glyph, which lets callers chain glyphs without
  // measuring them again.
  return width_of(font, size, character);
}

namespace {

// Paints a scrambled tail of `m` glyphs from (x, y), fading along the run,
// up to `right`.
void paint_tail(ImDrawList& dl, std::uint32_t seed, std::size_t m, double now, float x, float y, float right,
                float size) {
  const std::string glyphs = scramble_glyph_text(seed, m, now);
  std::size_t pos = 0;
  // pos counts bytes while j counts glyphs; the colour depends on the glyph's place among m, so
  // the two cannot be merged.
  std::size_t j = 0;
  while (pos < glyphs.size() && x < right) {
    std::size_t next = pos;
    utf8_decode_next(glyphs, next);
    if (next == pos) break;
    x += paint_scramble_glyph(dl, std::string_view(glyphs).substr(pos, next - pos), matrix_font(), size,
                              scramble_glyph_colour(j, m), x, y);
    pos = next;
    ++j;
  }
}

}  // namespace

void focus_finding_frame(const std::vector<TranscriptItem>& transcript, std::uint64_t index,
                         bool reveal_allowed, bool no_motion, MarkdownState& markdown,
                         const FileNameIndex* file_index, std::optional<ImagePreviewRequest>& result) {
  // An index past the end draws nothing and leaves result unchanged.
  if (index >= transcript.size()) return;
  const float w = std::max(avail_width(), 1.0f);
  PinWidth pin(w);
  ImGuiStyle& style = ImGui::GetStyle();
  const float old = style.ItemSpacing.y;
  style.ItemSpacing.y = 8;
  ImGui::BeginGroup();
  show_focus_finding(transcript[index], index, reveal_allowed, no_motion, markdown, file_index, result);
  ImGui::EndGroup();
  style.ItemSpacing.y = old;
}

// Types a finding in as plain text, then shows it as markdown once the reveal is complete.
// Progress is stored per index, so the reveal continues across frames.
void show_focus_finding(const TranscriptItem& item, std::uint64_t index, bool reveal_allowed, bool no_motion,
                        MarkdownState& markdown, const FileNameIndex* file_index,
                        std::optional<ImagePreviewRequest>& result) {
  const float w = std::max(avail_width(), 1.0f);
  PinWidth pin(w);
  ImGuiStyle& style = ImGui::GetStyle();
  const float old = style.ItemSpacing.y;
  style.ItemSpacing.y = 5;
  const std::string_view t = trim_unicode(item.text);
  if (!t.empty()) {
    const FoldedText& cached = folded_for(index, t, true);
    const std::string& d = cached.text;
    const std::size_t n = cached.chars;
    ImGui::PushID("focus_finding_fx");
    push_salt(index);
    // The key is computed inside the scope and used after it is popped, so the drawing below runs
    // in the caller's ID scope.
    const ImGuiID key = ImGui::GetID("reveal");
    ImGui::PopID();
    ImGui::PopID();
    const FocusRevealState* record = view_record<FocusRevealState>(key);
    const double now = ImGui::GetTime();
    // reveal_allowed matters only before a record exists: a reveal stopped at 40 of 100 continues
    // even if it is now false. If finished text grows from 100 to 120 characters, the record no
    // longer covers it and the reveal resumes.
    bool complete = n == 0 || no_motion || (record && record->shown >= n) || (!record && !reveal_allowed);
    if (!complete) {
      const double start = record ? record->start : now;
      std::size_t shown = reveal_count(n, start, now);
      // Progress never steps back, even if the time-based count comes out lower than what was
      // already shown.
      if (record) shown = std::max(shown, record->shown);
      view_memory_put(key, FocusRevealState{start, std::min(shown, n)});
      if (shown >= n) {
        complete = true;
      } else {
        const TranscriptTheme& th = tt();
        const float lw = std::max(avail_width(), 1.0f);
        const std::vector<RichRun> full{RichRun{d, body_font(), body_size(), th.text}};
        const std::vector<RichRun> part{
            RichRun{std::string(first_chars(d, shown)), body_font(), body_size(), th.text}};
        // The full text is laid out only for its height. Reserving that from the first frame keeps
        // the content below from moving as the text types in.
        const RichLayout full_layout = layout_rich(full, lw);
        const RichLayout part_layout = layout_rich(part, lw);
        const ImVec2 top = ImGui::GetCursorScreenPos();
        const float h = std::max({full_layout.height, body_size(), 1.0f});
        ImGui::Dummy(ImVec2(lw, h));
        ImDrawList* dl = ImGui::GetWindowDrawList();
        paint_rich(*dl, part, part_layout, top);
        const float x = top.x + (part_layout.rows > 0 ? part_layout.last_row_x_end : 0);
        const float y = top.y + (part_layout.rows > 0 ? part_layout.last_row_y : 0);
        paint_tail(*dl, static_cast<std::uint32_t>(index + 11), std::min<std::size_t>(n - shown, 5), now, x,
                   y, top.x + lw, body_size());
        // Further frames are requested only while characters are pending; the completed finding
        // asks for none.
        request_repaint_after(16);
      }
    }
    if (complete) {
      // Mixing in the ID scope keeps the markdown ids of the same index apart between different
      // places.
      const std::uint64_t salt = id_salt_of("focus_md", index) ^ ImGui::GetID("focus_area");
      show_markdown_body(markdown, item.text, salt, file_index);
    }
  }
  // Images are shown during the reveal too, and also when the text is blank. result is overwritten
  // only by a new click.
  if (!item.images.empty()) {
    ChipActions a = show_image_chips(image_attachments(item.images), false);
    if (a.image_preview) result = std::move(a.image_preview);
  }
  style.ItemSpacing.y = old;
}

void focus_live_action_frame(std::string_view text, bool no_motion, bool window_focused) {
  const float w = std::max(avail_width(), 1.0f);
  PinWidth pin(w);
  ImGuiStyle& style = ImGui::GetStyle();
  const float old = style.ItemSpacing.y;
  style.ItemSpacing.y = 8;
  show_live_action_line(text, no_motion, window_focused);
  style.ItemSpacing.y = old;
}

// Draws one line that types itself in, then carries a moving shine and a blinking cursor. With
// no_motion the whole line stands still and requests no repaints.
void show_live_action_line(std::string_view text, bool no_motion, bool window_focused) {
  const TranscriptTheme& th = tt();
  const double now = ImGui::GetTime();
  const ImGuiID key = ImGui::GetID("focus_live_action_fx");
  const LiveActionState* record = view_record<LiveActionState>(key);
  // The same text keeps its start time across frames; a changed text starts typing again from now.
  const double start = record && record->text == text ? record->start : now;
  view_memory_put(key, LiveActionState{std::string(text), start});
  const std::string d = replace_all(std::string(text), "\u2026", "...");
  // Counted after the replacement, so an ellipsis takes three steps to type instead of one.
  const std::size_t n = utf8_count(d);
  const std::size_t shown = no_motion ? n : reveal_count(n, start, now);
  const float w = std::max(avail_width(), 1.0f);
  const float size = small_size();
  const std::vector<RichRun> runs{RichRun{std::string(first_chars(d, shown)), body_font(), size, th.text}};
  const RichLayout layout = layout_rich(runs, w, true);
  const float row_h = std::max(size, 14.0f);
  const ImVec2 top = ImGui::GetCursorScreenPos();
  ImGui::Dummy(ImVec2(w, row_h));
  probe_last_item("live action");
  ImDrawList* dl = ImGui::GetWindowDrawList();
  // The text, vertically centred.
  const float lh = layout.rows > 0 ? layout.height : size;
  // Centres the text in the row: a 12 high line in a 14 high row moves down by 1. Taller text
  // starts at the top instead of rising above it.
  const float y = top.y + std::max(0.0f, (row_h - lh) * 0.5f);
  paint_rich(*dl, runs, layout, ImVec2(top.x, y));
  const bool complete = !no_motion && shown >= n;
  if (complete) {
    const float W = std::max(layout.width, 8.0f);
    if (auto band = live_action_shine(now, top.x, W, top.x + w)) {
      // The shine paints the same single run again in a faint colour, limited to the band's
      // rectangle, so it lies exactly over the text.
      std::vector<RichRun> shine = runs;
      shine[0].colour = Rgba{40, 40, 40, 40};
      paint_rich(*dl, shine, layout, ImVec2(top.x, y), Rect{band->first, top.y, band->second, top.y + row_h});
    }
    if (live_action_cursor_visible(now)) {
      const float h = lh;
      const float left = std::floor(top.x + W + 2) + 0.5f;
      const float cy = y + 0.16f * h;
      // The cursor width follows the line height within limits: 12 gives 5.04, 10 would give 4.2
      // and is raised to 4.5, 20 would give 8.4 and is cut to 7.
      const float cw = std::clamp(0.42f * h, 4.5f, 7.0f);
      dl->AddRectFilled(ImVec2(left, cy), ImVec2(left + cw, cy + 0.7f * h), im_colour(kGlyphGreen));
    }
  }
  if (no_motion) return;
  if (shown >= n) {
    // The finished line still needs frames for the shine and the cursor, but fewer of them when
    // the window has no focus.
    request_repaint_after(window_focused ? 50 : 125);
    return;
  }
  paint_tail(*dl, 7, std::min<std::size_t>(n - shown, 5), now, top.x + layout.width, y, top.x + w, size);
  request_repaint_after(16);
}

}  // namespace mossvane

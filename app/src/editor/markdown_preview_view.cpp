/*
 * Draws the preview window once per frame from state kept in the tabs. The frame entry prepares a
 * document, fits the window to its area, draws the band and scroll area, and applies the recorded
 * clicks once the window has ended. Inside the scroll area, parts near the viewport are drawn and
 * measured, while filler space stands in for the others so the scroll range stays whole. Each
 * measured height goes back into its part, and a changed one asks for another frame, because
 * offsets are computed before drawing. Markdown parts share one viewer cache; diagram parts look
 * up their render state and texture by a key made from their source.
 */
#include "editor/markdown_preview_view.hpp"

#include <imgui_internal.h>

#include <algorithm>
#include <cmath>

#include "base/hash.hpp"
#include "base/perf.hpp"
#include "base/utf8.hpp"
#include "editor/editor_files.hpp"
#include "editor/mermaid_previews.hpp"
#include "widgets/item_probe.hpp"
#include "widgets/markdown_view.hpp"
#include "widgets/paint.hpp"
#include "widgets/tooltip.hpp"
#include "widgets/widgets.hpp"

namespace mossvane {

namespace fs = std::filesystem;

namespace {

// Rounds to the nearest 1/32 point, used for the filler blocks above and below the drawn parts:
// 10.02 becomes 321/32 = 10.03125.
float snap32(float v) { return std::round(v * 32.0f) / 32.0f; }

// Alpha is scaled with the colours, so a factor of 0.45 also makes an opaque colour translucent:
// 255 becomes 115. Adding 0.5 rounds to nearest, and the clamp keeps the value in range for the
// cast to a byte.
Rgba scaled(Rgba c, float f) {
  auto s = [f](std::uint8_t v) { return static_cast<std::uint8_t>(std::clamp(v * f + 0.5f, 0.0f, 255.0f)); };
  return Rgba{s(c.r), s(c.g), s(c.b), s(c.a)};
}

// Strips spaces and tabs only. The result is a view into the caller's text and must not outlive
// it.
std::string_view trimmed_start(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  return s;
}

// Adapts the preview's texture callbacks to the form the mermaid code takes, which wants a plain
// success flag instead of an optional texture. The upload callback is copied into the lambda, so
// the result does not depend on `t` staying alive. With no upload callback the adapter can still
// be called and reports false.
MermaidTextures mermaid_textures(const PreviewTextures& t) {
  MermaidTextures m;
  m.upload = [up = t.upload](const std::string& name, int w, int h, const std::vector<std::uint8_t>& rgba) {
    return up && up(name, w, h, rgba).has_value();
  };
  m.release = t.release;
  m.max_side = t.max_side;
  return m;
}

// Runs `body` inset by 6 points and outlines it afterwards, since the height is known only once
// the inner group has closed. The border reaches the right edge of the content region, or further
// if the body is wider.
void group_frame(const std::function<void()>& body) {
  const ChromeColours& c = widget_colours();
  ImGui::BeginGroup();
  const ImVec2 at = ImGui::GetCursorScreenPos();
  ImGui::SetCursorScreenPos(ImVec2(at.x + 6, at.y + 6));
  ImGui::BeginGroup();
  body();
  ImGui::EndGroup();
  // Must directly follow the inner EndGroup: it reads the last item's rectangle, which at this
  // point is the whole body.
  const ImVec2 end = ImGui::GetItemRectMax();
  ImGui::Dummy(ImVec2(0, 6));
  ImGui::EndGroup();
  const float right = std::max(end.x + 6, at.x + ImGui::GetContentRegionAvail().x);
  ImGui::GetWindowDrawList()->AddRect(at, ImVec2(right, end.y + 6), im_colour(c.separator),
                                      ImGui::GetStyle().FrameRounding);
}

}  // namespace

// Created on the first call and kept until the program exits, so callers may hold the reference
// across frames.
MarkdownState& preview_markdown_cache() {
  static MarkdownState cache;
  return cache;
}

// Cuts the text at level 1 and 2 headings and draws each piece separately, so that a rule can be
// placed under the heading. For "intro", "## A", "body" it draws the intro, then the heading
// alone, then the rule, then the body. Deeper headings stay inside their section.
void show_markdown_part(MarkdownState& cache, std::string_view text) {
  std::string section;
  std::uint64_t number = 0;
  bool in_fence = false;
  auto flush = [&] {
    // Blank sections draw nothing and use up no number, so the IDs count only the sections that
    // are drawn.
    if (!is_blank_text(section)) {
      ImGui::PushID(static_cast<int>(id_salt_of("commonmark_part", number)));
      show_markdown_body(cache, section, id_salt_of("commonmark_part", number), nullptr,
                         MarkdownSource::Document);
      ImGui::PopID();
      ++number;
    }
    section.clear();
  };
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t nl = text.find('\n', start);
    std::string_view line =
        text.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
    // A last line without a newline moves `start` to the end, which finishes the loop; the line
    // still gets a newline when it is added to the section.
    start = nl == std::string_view::npos ? text.size() : nl + 1;
    const std::string_view t = trimmed_start(line);
    const bool fence = t.size() >= 3 && (t.substr(0, 3) == "```" || t.substr(0, 3) == "~~~");
    if (fence) {
      // Either marker flips the state. While it is set the heading level is forced to 0, so a line
      // such as "# build" in a shell snippet stays code and gets no rule.
      in_fence = !in_fence;
      section.append(line).push_back('\n');
      continue;
    }
    const int level = in_fence ? 0 : markdown_heading_level(t);
    if (level == 1 || level == 2) {
      // The first flush draws the text above the heading. The second draws the heading by itself,
      // so it is already on screen when the rule's position is read.
      flush();
      section.assign(line);
      section.push_back('\n');
      flush();
      ImGui::Dummy(ImVec2(0, 1));
      const ImVec2 at = ImGui::GetCursorScreenPos();
      const float w = ImGui::GetContentRegionAvail().x;
      // Reserves the 5 points the rule sits in, because draw list lines take no layout space; the
      // line then runs through the middle, at 2.5.
      ImGui::Dummy(ImVec2(w, 5));
      probe_last_item("rule");
      ImGui::GetWindowDrawList()->AddLine(ImVec2(at.x, at.y + 2.5f), ImVec2(at.x + w, at.y + 2.5f),
                                          im_colour(widget_colours().separator), 1.0f);
      ImGui::Dummy(ImVec2(0, 2));
      continue;
    }
    section.append(line).push_back('\n');
  }
  flush();
}

// Expects `doc.text` to be set. The size is whole KiB rounded down, so a document of 262145 bytes
// reads "256 KB".
void show_large_preview_notice(EditorTabs& tabs, const PreviewDocument& doc) {
  ImGui::PushStyleColor(ImGuiCol_Text, im_colour(widget_colours().strong_text));
  ImGui::TextUnformatted("Large markdown preview paused");
  ImGui::PopStyleColor();
  probe_last_item("Large markdown preview paused");
  const std::string size =
      std::to_string(doc.text->size() / 1024) + " KB would be rendered in full; edit mode remains available.";
  ImGui::TextUnformatted(size.c_str());
  probe_last_item(size);
  ImGui::Dummy(ImVec2(0, 6));
  const bool clicked = ImGui::Button("Render full preview");
  probe_last_item("Render full preview");
  // The choice is stored with the revision as well as the path, so it names this state of the
  // document and not just the file.
  if (clicked) tabs.previews.full_preview = std::pair(doc.path, doc.revision);
}

void show_mermaid_part(EditorTabs& tabs, const PreviewPart& part, const MarkdownPreviewContext& ctx) {
  // Derived from the source text alone: identical diagrams share a key and a texture name, and
  // edited text leads to a new lookup.
  const std::uint64_t key = mermaid_key(part.text);
  const MermaidPreview state =
      lookup_or_request_mermaid(tabs, key, part.text, mermaid_textures(ctx.textures));
  std::optional<CachedTexture> texture;
  if (state.stage == MermaidStage::Ready && ctx.textures.find)
    texture = ctx.textures.find(mermaid_texture_name(key));
  if (state.stage == MermaidStage::Pending) {
    group_frame([] {
      ImGui::TextUnformatted("Rendering mermaid preview...");
      probe_last_item("Rendering mermaid preview...");
    });
    // Asks for a later frame so the state is looked up again even when the operator does nothing.
    if (ctx.waker) ctx.waker->request_repaint_after(100);
    return;
  }
  // A diagram that is Ready but whose texture cannot be found also lands here, so everything below
  // can rely on `texture` being set.
  if (state.stage == MermaidStage::Failed || !texture) {
    group_frame([&] {
      ImGui::SetWindowFontScale(0.85f);
      ImGui::PushStyleColor(ImGuiCol_Text, im_colour(widget_colours().weak_text));
      ImGui::TextUnformatted("mermaid \xE2\x80\x94 preview unavailable for this diagram");
      ImGui::PopStyleColor();
      probe_last_item("mermaid \xE2\x80\x94 preview unavailable for this diagram");
      if (!state.reason.empty()) {
        ImGui::PushStyleColor(ImGuiCol_Text, im_colour(widget_colours().weak_text));
        ImGui::TextWrapped("%s", state.reason.c_str());
        ImGui::PopStyleColor();
        probe_last_item("mermaid reason");
      }
      // The input widget takes a writable buffer even when read-only, so it gets a copy; the size
      // passed includes the terminating null. The height is one line more than the number of
      // newlines: two newlines give three lines.
      std::string source = part.text;
      // Keeps the "##source" fields of different diagrams apart in ImGui's ID stack.
      ImGui::PushID(static_cast<int>(key));
      ImGui::InputTextMultiline(
          "##source", source.data(), source.size() + 1,
          ImVec2(ImGui::GetContentRegionAvail().x - 12,
                 ImGui::GetTextLineHeight() * (1 + std::count(source.begin(), source.end(), '\n'))),
          ImGuiInputTextFlags_ReadOnly);
      probe_last_item("mermaid source");
      ImGui::PopID();
      // The font scale belongs to the window, not to the group, so it has to be put back for the
      // parts that follow.
      ImGui::SetWindowFontScale(1.0f);
    });
    return;
  }
  // Half the texture's width, or less if the pane is narrower once the frame's 8 points per side
  // are taken off. A 400 × 240 texture with enough room is drawn at 200 × 120 in a 216 × 136
  // frame. The clamp below keeps a very narrow pane from giving a zero or negative width.
  float width = std::min(texture->width * 0.5f, ImGui::GetContentRegionAvail().x - 16.0f);
  if (std::isnan(width)) width = texture->width * 0.5f;
  width = std::clamp(width, 1.0f, static_cast<float>(texture->width));
  const float height = width * static_cast<float>(texture->height) / static_cast<float>(texture->width);
  const ImVec2 at = ImGui::GetCursorScreenPos();
  ImDrawList& dl = *ImGui::GetWindowDrawList();
  dl.AddRectFilled(at, ImVec2(at.x + width + 16, at.y + height + 16), IM_COL32_WHITE, 6.0f);
  // The draw list does not move the cursor, so this item claims the frame's space in the layout.
  ImGui::Dummy(ImVec2(width + 16, height + 16));
  probe_last_item("mermaid frame");
  const ImVec2 img(at.x + 8, at.y + 8);
  dl.AddImage(texture->id, img, ImVec2(img.x + width, img.y + height));
  probe_rect("mermaid image", Rect{img.x, img.y, img.x + width, img.y + height});
  // A node's web link opens only on the operator's click, and its address
  // shows under the pointer first; a diagram itself never opens anything.
  const float scale = width / static_cast<float>(texture->width);
  ImGui::PushID(static_cast<int>(key));
  for (std::size_t i = 0; i < state.links.size(); ++i) {
    const mermaid::RasterLink& link = state.links[i];
    const ImVec2 a(img.x + static_cast<float>(link.x0) * scale, img.y + static_cast<float>(link.y0) * scale);
    const ImVec2 b(img.x + static_cast<float>(link.x1) * scale, img.y + static_cast<float>(link.y1) * scale);
    // Link buttons lie on top of the picture, so the cursor is saved here and restored after each
    // one; otherwise the next part would start at the last link instead of below the frame.
    const ImVec2 after = ImGui::GetCursorScreenPos();
    ImGui::SetCursorScreenPos(a);
    ImGui::PushID(static_cast<int>(i));
    // ImGui asserts on a zero-sized invisible button, hence the minimum of 1 point for links that
    // shrink to nothing.
    const bool clicked = ImGui::InvisibleButton("##diagram_link", ImVec2(std::max(b.x - a.x, 1.0f), std::max(b.y - a.y, 1.0f)));
    ImGui::PopID();
    probe_last_item("mermaid link " + link.url);
    if (ImGui::IsItemHovered()) {
      ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
      dl.AddRect(a, b, im_colour(rgb(37, 99, 235)), 2.0f, 0, 1.5f);
      if (begin_tooltip()) {
        if (!link.tooltip.empty()) ImGui::TextUnformatted(link.tooltip.c_str());
        ImGui::TextUnformatted(("Open " + link.url).c_str());
        end_tooltip();
      }
    }
    if (clicked && ctx.open_url) ctx.open_url(link.url);
    ImGui::SetCursorScreenPos(after);
  }
  ImGui::PopID();
}

// `visible` is in document coordinates, with 0 at the top of the text. Each of the three ways out
// has to pop the text wrap position pushed at the start.
void show_markdown_preview_content(EditorTabs& tabs, const Rect& visible, const PreviewDocument& doc,
                                   const MarkdownPreviewContext& ctx) {
  const float width = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
  ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + width);
  // Checked before the parts are fetched, so a paused document costs only its notice.
  if (preview_paused(tabs, doc)) {
    ImGui::Dummy(ImVec2(0, 12));
    group_frame([&] { show_large_preview_notice(tabs, doc); });
    ImGui::PopTextWrapPos();
    return;
  }
  PerfSpan span("markdown.preview");
  // Drained before the parts are drawn, so diagrams that have finished can show in this same
  // frame.
  drain_mermaid_results(tabs, mermaid_textures(ctx.textures));
  std::vector<PreviewPart>& parts = preview_parts_for(tabs, doc);
  std::vector<float> heights;
  heights.reserve(parts.size());
  for (PreviewPart& p : parts) heights.push_back(preview_part_height(p, width));
  const PreviewLayout layout = layout_preview_parts(heights, visible.y0, visible.y1);
  if (!layout.any) {
    // Nothing is near the viewport, but the full height is still reserved; without it the scroll
    // range would collapse and the position would jump.
    if (!parts.empty()) ImGui::Dummy(ImVec2(width, layout.offsets.back()));
    ImGui::PopTextWrapPos();
    return;
  }
  bool changed = false;
  if (layout.offsets[layout.first] > 0) ImGui::Dummy(ImVec2(width, snap32(layout.offsets[layout.first])));
  // Read before spacing is set to zero. Between parts only the fixed gap should count, while the
  // content of each part needs the normal spacing back.
  const float spacing = ImGui::GetStyle().ItemSpacing.y;
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 0));
  for (std::size_t i = layout.first; i < layout.end; ++i) {
    if (i > layout.first) ImGui::Dummy(ImVec2(0, kPreviewPartGap));
    // Taken after the gap, so the gap is not counted in the part's height.
    const float before = ImGui::GetCursorPosY();
    PreviewPart& part = parts[i];
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, spacing));
    ImGui::BeginGroup();
    if (part.kind == PreviewPart::Kind::Markdown) {
      // Section numbers restart in every part, so this outer ID of path, revision and index keeps
      // widgets of different parts, files and revisions apart.
      ImGui::PushID(
          static_cast<int>(id_salt_of(utf8_sanitize(doc.path.string()), doc.revision * 1315423911u + i)));
      show_markdown_part(preview_markdown_cache(), part.text);
      ImGui::PopID();
    } else {
      show_mermaid_part(tabs, part, ctx);
    }
    ImGui::EndGroup();
    ImGui::PopStyleVar();
    // Measured after EndGroup, so the normal spacing that follows the group is included. A part
    // that draws nothing still counts as 1 point.
    const float measured = std::max(ImGui::GetCursorPosY() - before, 1.0f);
    // The first measurement always replaces the estimate. Later ones must differ by more than 1
    // point: 100 to 100.6 is ignored, 100 to 102 is stored. Without this tolerance, tiny
    // differences could keep requesting frames.
    if (part.measured == 0 || std::fabs(measured - part.height) > 1.0f) {
      part.measured = 1;
      part.height = measured;
      changed = true;
    }
  }
  ImGui::PopStyleVar();
  // `end` is one past the last drawn part and may equal the number of parts, so `offsets` needs
  // one entry more than `parts`; its last entry is the total height.
  const float rest = std::max(layout.offsets.back() - layout.offsets[layout.end], 0.0f);
  if (rest > 0) ImGui::Dummy(ImVec2(width, snap32(rest)));
  ImGui::PopTextWrapPos();
  if (changed && ctx.waker) ctx.waker->request_repaint();
}

// Draws one tab per path and only records clicks in `out`; the list being walked is not changed
// here.
void show_preview_tab_strip(const Rect& band, const std::vector<fs::path>& paths, const fs::path& shown,
                            PreviewWindowOutputs& out, Rgba highlight) {
  const ChromeColours& c = widget_colours();
  ImGui::SetCursorScreenPos(ImVec2(band.x0 + 6, band.y0));
  // The 40 points left free on the right hold the window's close button. The two flags together
  // let the strip scroll sideways without showing a scrollbar.
  ImGui::BeginChild("md_preview_tab_strip",
                    ImVec2(std::max(band.x1 - band.x0 - 12 - 40, 1.0f), band.y1 - band.y0), false,
                    ImGuiWindowFlags_HorizontalScrollbar | ImGuiWindowFlags_NoScrollbar);
  const float row_h = band.y1 - band.y0;
  ImDrawList& dl = *ImGui::GetWindowDrawList();
  for (std::size_t i = 0; i < paths.size(); ++i) {
    if (i > 0) ImGui::SameLine(0, 2);
    const bool selected = paths[i] == shown;
    const std::string label = file_name_string(paths[i]);
    const ImVec2 text = ImGui::CalcTextSize(label.c_str());
    const float frame_h = std::max(text.y, 16.0f) + 8;
    const float top = (row_h - frame_h) * 0.5f;
    ImGui::SetCursorPosY(top);
    const ImVec2 at = ImGui::GetCursorScreenPos();
    // Left padding, label, gap, close glyph and right padding: a label 50 points wide makes a tab
    // of 86.
    const float frame_w = 8 + text.x + 4 + 16 + 8;
    if (selected)
      dl.AddRectFilled(at, ImVec2(at.x + frame_w, at.y + frame_h), im_colour(scaled(highlight, 0.45f)), 5.0f,
                       ImDrawFlags_RoundCornersTop);
    ImGui::PushID(static_cast<int>(i));
    ImGui::SetCursorScreenPos(ImVec2(at.x + 8, at.y + 4 + (std::max(text.y, 16.0f) - text.y) * 0.5f));
    // Only the label takes the focus click, not the whole tab, which leaves the close glyph its
    // own area.
    ImGui::InvisibleButton("tab", text);
    probe_last_item("preview tab:" + label);
    hand_cursor_when_hovered();
    if (ImGui::IsItemClicked(ImGuiMouseButton_Left)) out.focus = paths[i];
    dl.AddText(ImGui::GetItemRectMin(), im_colour(selected ? c.strong_text : c.weak_text), label.c_str());
    ImGui::SetCursorScreenPos(ImVec2(at.x + 8 + text.x + 4, at.y + 4));
    const WidgetResponse close = small_close_button();
    probe_last_item("preview close:" + label);
    if (close.hovered) show_tooltip("Close preview");
    if (close.clicked) out.close = paths[i];
    ImGui::PopID();
    if (selected)
      dl.AddLine(ImVec2(at.x, at.y + frame_h - 1), ImVec2(at.x + frame_w, at.y + frame_h - 1),
                 im_colour(highlight), 2.0f);
    // Label and glyph moved the cursor about, so the tab is submitted once more as a single item
    // of its full size. SameLine on the next round then places the next tab beside it, and the
    // strip's scroll width counts all of it.
    ImGui::SetCursorScreenPos(at);
    ImGui::Dummy(ImVec2(frame_w, frame_h));
  }
  ImGui::EndChild();
}

void show_markdown_preview_window(EditorTabs& tabs, const PreviewDocument& doc, PreviewWindowOutputs& out,
                                  const MarkdownPreviewContext& ctx) {
  const ChromeColours& c = widget_colours();
  // 1. The band.
  const ImVec2 at = ImGui::GetCursorScreenPos();
  const float w = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
  const Rect band{at.x, at.y, at.x + w, at.y + kPreviewBandHeight};
  ImDrawList& dl = *ImGui::GetWindowDrawList();
  dl.AddRectFilled(im_min(band), im_max(band), im_colour(c.widget_weak_fill), 6.0f);
  dl.AddLine(ImVec2(band.x0, band.y1 - 0.5f), ImVec2(band.x1, band.y1 - 0.5f), im_colour(ctx.highlight),
             1.0f);
  // 3. The tabs, then 2. the close button above them.
  show_preview_tab_strip(band, tabs.preview_windows, doc.path, out, ctx.highlight);
  // The button covers 33 to 7 points from the band's right edge, and the strip ends 46 points from
  // it, so the two do not overlap.
  const float cx = band.x1 - 20, cy = (band.y0 + band.y1) * 0.5f;
  const WidgetResponse close = close_cross_in_rect(Rect{cx - 13, cy - 13, cx + 13, cy + 13});
  probe_rect("preview window close", close.rect);
  if (close.clicked) out.open = false;
  // The strip and the button placed themselves freely; this brings the layout back to just under
  // the band.
  ImGui::SetCursorScreenPos(ImVec2(band.x0, band.y1));
  // 4.
  ImGui::Dummy(ImVec2(w, 8));
  // 5. One scroll area per file.
  ImGui::PushID("md_preview_scroll");
  // The path is part of the child window's ID, so each file has its own child and ImGui keeps a
  // separate scroll position for it.
  ImGui::PushID(utf8_sanitize(doc.path.string()).c_str());
  ImGui::BeginChild("scroll", ImVec2(0, 0), false);
  // Read inside the child, where it is that file's own scroll: scrolled by 500 in a 400 point high
  // area, the visible range is 500 to 900.
  const float top = ImGui::GetScrollY();
  const Rect visible{0, top, w, top + ImGui::GetWindowHeight()};
  show_markdown_preview_content(tabs, visible, doc, ctx);
  ImGui::EndChild();
  ImGui::PopID();
  ImGui::PopID();
}

void show_markdown_preview_windows(EditorTabs& tabs, const MarkdownPreviewContext& ctx) {
  // Set before any diagram of this frame can be requested.
  tabs.previews.mermaid_font_path = ctx.font_path;
  std::optional<PreviewDocument> doc = prepare_preview_frame(tabs);
  if (!doc) return;
  // The usable area is the main area beside the side columns, not the whole
  // window: the preview must not cover the Explorer or the chat.
  const ImGuiViewport* vp = ImGui::GetMainViewport();
  const ImVec2 at = ctx.area ? ImVec2(ctx.area->x0, ctx.area->y0) : vp->WorkPos;
  const ImVec2 area =
      ctx.area ? ImVec2(ctx.area->x1 - ctx.area->x0, ctx.area->y1 - ctx.area->y0) : vp->WorkSize;
  const ImVec2 centre(at.x + area.x * 0.5f, at.y + area.y * 0.5f);
  // Up to 300 points, but no more than the area offers down to 120. In an area 200 wide the
  // minimum is 200, and the maximum is raised from 184 to match.
  const float min_w = std::clamp(area.x, 120.0f, 300.0f);
  const ImVec2 min_size(min_w, 180.0f);
  const ImVec2 max_size(std::max(area.x - 16.0f, min_w), std::max(area.y - 24.0f, 120.0f));
  ImVec2 pos(centre.x - 260, centre.y - 210);
  ImVec2 size(520, 420);
  // Starts from where the window was in the last frame, so the limits below act on the operator's
  // own placement. A window that was not showing starts from 520 × 420, centred.
  if (const ImGuiWindow* shown = ImGui::FindWindowByName("##md_preview_window"); shown && shown->WasActive) {
    pos = shown->Pos;
    size = shown->Size;
  }
  // Kept inside the area as the operator moves it or the area shrinks.
  size = ImVec2(std::clamp(size.x, min_size.x, max_size.x), std::clamp(size.y, min_size.y, max_size.y));
  // The far edge is limited first and the near edge last, so a window too large for the area lines
  // up with its top left. In an area from 300 to 1000, a 520 wide window at 600 moves back to 480.
  pos.x = std::max(std::min(pos.x, at.x + area.x - size.x), at.x);
  pos.y = std::max(std::min(pos.y, at.y + area.y - size.y), at.y);
  ImGuiWindowFlags flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoCollapse |
                           ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse |
                           ImGuiWindowFlags_NoSavedSettings;
  if (ctx.pane && ctx.area) {
    // Its own pane: exactly the part of the area it was given, this frame.
    ImGui::SetNextWindowPos(at, ImGuiCond_Always);
    ImGui::SetNextWindowSize(area, ImGuiCond_Always);
    flags |= ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoResize;
  } else {
    // The position is imposed every frame, the size only on first use; after that the operator
    // resizes freely within the constraints.
    ImGui::SetNextWindowPos(pos);
    ImGui::SetNextWindowSize(size, ImGuiCond_FirstUseEver);
    ImGui::SetNextWindowSizeConstraints(min_size, max_size);
  }
  bool open = true;
  PreviewWindowOutputs out;
  if (ImGui::Begin("##md_preview_window", &open, flags)) {
    probe_rect("md_preview_window",
               rect_of(ImGui::GetWindowPos(), ImVec2(ImGui::GetWindowPos().x + ImGui::GetWindowWidth(),
                                                     ImGui::GetWindowPos().y + ImGui::GetWindowHeight())));
    show_markdown_preview_window(tabs, *doc, out, ctx);
  }
  // ImGui requires End even when Begin returned false.
  ImGui::End();
  if (!open) out.open = false;
  // Applied after drawing because closing a tab changes `preview_windows`, which the strip walks
  // by reference.
  apply_preview_window_outputs(tabs, out);
}

}  // namespace mossvane

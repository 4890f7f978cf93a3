/*
 * Draws the result of a verification run as a framed card whose log can be folded away. The card
 * function parses the text, picks colours and icon from the verdict and loads the toggle from
 * ImGui's storage. It then passes these to the body function, which draws the contents and may
 * flip the toggle, and stores the toggle once the frame is closed. The header pills go through a
 * small layout helper that must be ended before anything is drawn below it.
 */
#include <imgui_internal.h>

#include <algorithm>
#include <string>

#include "tool_cards/tool_cards.hpp"
#include "widgets/card_text.hpp"
#include "widgets/item_probe.hpp"
#include "widgets/markdown_view.hpp"
#include "widgets/panel_text.hpp"
#include "widgets/panel_widgets.hpp"

namespace mossvane {

namespace {

// Pills side by side, starting a new row when one would pass the edge.
class PillRow {
 public:
  PillRow()
      : origin_(ImGui::GetCursorScreenPos()),
        x_(origin_.x),
        y_(origin_.y),
        right_(origin_.x + avail_width()) {}
  // The passed width only decides whether to wrap; the next position comes from the rectangle
  // really drawn. An item at the left edge never wraps, so one wider than the card still gets
  // placed.
  void item(const std::function<void()>& draw, float width) {
    if (x_ > origin_.x && x_ + width > right_) {
      x_ = origin_.x;
      y_ = bottom_ + 3;
    }
    ImGui::SetCursorScreenPos(ImVec2(x_, y_));
    ImGui::BeginGroup();
    draw();
    ImGui::EndGroup();
    x_ = ImGui::GetItemRectMax().x + 6;
    bottom_ = std::max(bottom_, ImGui::GetItemRectMax().y);
  }
  // Reserves the area of all rows as a single item, so later content starts below the lowest pill.
  void end() {
    ImGui::SetCursorScreenPos(origin_);
    ImGui::Dummy(ImVec2(std::max(right_ - origin_.x, 1.0f), std::max(bottom_ - origin_.y, 1.0f)));
  }

 private:
  ImVec2 origin_;
  float x_, y_, right_;
  float bottom_ = 0;
};

void verify_pill(PillRow& row, const std::string& text, Rgba colour) {
  row.item([&] { draw_status_pill(text, colour, tt().dark); },
           text_extent(body_font(), small_size(), text).x + 16);
  probe_last_item("verify pill:" + text);
}

}  // namespace

// The parse must be set and outlive the call, since it is read through a pointer. The toggle is
// both read and changed here.
void show_verification_body(const VerificationBody& b, bool& log_open) {
  const TranscriptTheme& th = tt();
  ImGuiStyle& style = ImGui::GetStyle();
  const float old = style.ItemSpacing.y;
  // This changes the shared ImGui style, so the old value must be put back on the way out, or
  // later widgets would keep this spacing.
  style.ItemSpacing.y = 5;
  {
    PillRow row;
    TextStyle strong = strong_style(false);
    strong.colour = b.accent;
    strong.wrap = Wrap::None;
    const std::string head = icon(b.icon) + " Verification";
    row.item([&] { label(head, strong); }, text_extent(body_font(), body_size(), head).x);
    verify_pill(row, std::string(b.status), b.accent);
    if (!b.parse->steps.empty())
      verify_pill(row, std::to_string(b.parse->steps.size()) + " checks", b.accent);
    if (!b.parse->warnings.empty())
      verify_pill(row, std::to_string(b.parse->warnings.size()) + " warnings", kVerifyAmber);
    if (b.parse->exit) verify_pill(row, *b.parse->exit, b.accent);
    row.end();
  }
  if (b.parse->headline) label(*b.parse->headline, body_style(th.text));
  if (b.parse->command) {
    const ImVec2 at = ImGui::GetCursorScreenPos();
    TextStyle is = small_style(card_accent());
    is.wrap = Wrap::None;
    const Rect r = label(icon(0xE47E), is);
    ImGui::SetCursorScreenPos(ImVec2(r.x1 + 5, at.y));
    ImGui::BeginGroup();
    {
      // Limits the command to the width left beside the icon, so wrapped lines stay in that
      // column.
      PinWidth pin(std::max(avail_width(), 1.0f));
      TextStyle cs = mono_style(th.strong_text);
      cs.copyable = true;
      label(*b.parse->command, cs);
    }
    ImGui::EndGroup();
    probe_last_item("verify command:" + *b.parse->command);
  }
  if (!b.parse->steps.empty()) {
    vspace(2);
    const std::size_t shown = std::min(b.parse->steps.size(), kVerifyStepsShown);
    for (std::size_t i = 0; i < shown; ++i) {
      const ImVec2 at = ImGui::GetCursorScreenPos();
      // The mark's colour follows the verdict of the whole run, so amber does not single out the
      // step that failed.
      TextStyle gs = small_style(b.failed ? kVerifyAmber : kVerifyGreen);
      gs.wrap = Wrap::None;
      const Rect r = label(icon(0xE182), gs);
      ImGui::SetCursorScreenPos(ImVec2(r.x1 + 5, at.y));
      ImGui::BeginGroup();
      {
        PinWidth pin(std::max(avail_width(), 1.0f));
        label(verification_step_shown(b.parse->steps[i]), mono_style(th.text));
      }
      ImGui::EndGroup();
    }
    // With 12 steps and a limit of 8, for example, this line would read "... +4 more checks".
    if (b.parse->steps.size() > shown) {
      const std::string more = "... +" + std::to_string(b.parse->steps.size() - shown) + " more checks";
      label(more, weak_style(true));
      probe_last_item("verify more:" + more);
    }
  }
  if (!b.parse->warnings.empty()) {
    vspace(2);
    // Only the first warning is shown, cut to 140; the pill above carries the full count.
    show_icon_note(0xE4E2, ellipsize_end(b.parse->warnings.front(), 140), kVerifyAmber);
  }
  const std::string toggle =
      icon(log_open ? 0xE136 : 0xE13A) + " " + (log_open ? "hide full log" : "show full log");
  if (ImGui::Button(toggle.c_str())) {
    // Flipping before the log is drawn lets it appear or vanish in this same frame. The probe name
    // below already reflects the new state, while the button still shows the old label.
    log_open = !log_open;
    request_repaint_after(0);
  }
  probe_last_item(std::string("verify log toggle:") + (log_open ? "hide full log" : "show full log"));
  if (ImGui::IsItemHovered()) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
  if (log_open) {
    FramedGroup log(
        outlined_frame(scale_color(th.widget_stroke, 0.6f), scale_color(th.faint_bg, 0.45f), 7, 5, 4));
    if (!b.parse->lines.empty()) {
      push_salt(card_id_with(b.card_id, "full"));
      show_output_line_scroll(
          "full", 300, b.parse->lines.size(), 18,
          [&](std::uint64_t i) {
            return OutputRow{b.parse->lines[i], false};
          },
          GateVariant{kVerifyGreen, kVerifyAmber, kVerifyRed, th.text});
      ImGui::PopID();
    }
    log.end();
    probe_last_item("verify full log");
  }
  style.ItemSpacing.y = old;
}

void show_verification_card(std::uint64_t card_id, std::string_view text) {
  const TranscriptTheme& th = tt();
  const VerificationParse v = parse_verification(text);
  const bool failed = verification_failed(v);
  const Rgba accent = failed ? kVerifyRed : kVerifyGreen;
  const std::uint64_t log_id = card_id_with(card_id, "log");
  ImGuiStorage* storage = ImGui::GetStateStorage();
  // ImGui keys have 32 bits, so both halves of the 64-bit id are mixed instead of dropping the
  // upper one.
  const ImGuiID key = static_cast<ImGuiID>(log_id ^ (log_id >> 32));
  // The verdict is only the default for a card with no stored value: a failed run starts with its
  // log open, a passing one closed.
  bool open = storage->GetBool(key, failed);
  {
    FrameStyle fs;
    fs.stroke = scale_color(accent, 0.5f);
    fs.stroke_width = 1;
    fs.fill = th.extreme_bg;
    fs.margin_left = fs.margin_right = 9;
    fs.margin_top = fs.margin_bottom = 7;
    fs.radius = 6;
    fs.width = std::max(avail_width() - 4, 1.0f);
    FramedGroup frame(fs);
    // Scopes the widgets inside to this card, so the toggle buttons of two verification cards do
    // not share an id.
    push_salt(card_id);
    VerificationBody body;
    body.parse = &v;
    body.icon = failed ? 0xE4F8 : 0xE184;
    body.accent = accent;
    body.status = verification_status_word(v);
    body.failed = failed;
    body.card_id = card_id;
    show_verification_body(body, open);
    ImGui::PopID();
    frame.end();
    probe_last_item(std::string("verify card:") + std::string(body.status) + (open ? ":open" : ":closed"));
  }
  // Written on every draw, so after the first one the stored choice wins over the verdict.
  storage->SetBool(key, open);
}

}  // namespace mossvane

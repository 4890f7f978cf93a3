/*
 * Draws the feedback form as a modal window, with a second modal that shows the attached
 * screenshot larger. The text boxes and the diagnostics checkbox write straight into
 * BugReportState, while button presses are gathered in flags and carried out only after the window
 * has been drawn. Each frame first turns a waiting preview picture into a texture and polls for
 * the result of a send, then lays out a scrolling form above a fixed status line and button row.
 * The form consists of cards whose frames are painted behind their content once their height is
 * known. Both modals look the preview up under the same texture key.
 */
#include "main/dialogs/feedback_view.hpp"

#include <imgui.h>

#include <algorithm>
#include <string>

#include "theme/colour.hpp"
#include "widgets/item_probe.hpp"
#include "widgets/modal.hpp"
#include "widgets/paint.hpp"
#include "widgets/texture_cache.hpp"
#include "widgets/tooltip.hpp"
#include "widgets/widget_rules.hpp"
#include "widgets/widgets.hpp"

namespace mossvane {

namespace {

// These code points lie in Unicode's private use area, so they show as icons only while the
// current font carries the icon glyphs.
constexpr char32_t kIconBug = 0xE5F4;
constexpr char32_t kIconSend = 0xE214;
constexpr char32_t kIconSending = 0xE094;
constexpr char32_t kIconInfo = 0xE2CE;
constexpr char32_t kIconDetails = 0xE34C;
constexpr char32_t kIconCamera = 0xE10E;
constexpr char32_t kIconFile = 0xE184;

ImVec4 feedback_vec(Rgba c) { return ImGui::ColorConvertU32ToFloat4(im_colour(c)); }

std::string with_icon(char32_t icon, std::string_view text) {
  return glyph_text(icon) + "  " + std::string(text);
}

// A card: a framed group (the frame drawn behind it once its height is
// known) opening with a header of icon, title and subtitle.
struct Card {
  // Screen coordinates of the top-left corner, kept because end_card paints the frame from here
  // after the cursor has moved on.
  ImVec2 start;
  float width = 0;
  Rgba fill;
  Rgba border;
};

// Ten points of margin on each side: a card 600 wide leaves 580 for its content.
float card_inner_width(const Card& card) { return card.width - 20.0f; }

// Leaves a channel split, a group, a wrap position and an item width open, so each call needs its
// end_card in the same window. Cards cannot be nested, since a draw list's channels can be split
// only once at a time.
Card begin_card(char32_t icon, std::string_view title, std::string_view subtitle, const ChromeColours& c,
                bool tinted, float icon_size) {
  Card card{ImGui::GetCursorScreenPos(), ImGui::GetContentRegionAvail().x,
            tinted ? scale_color(c.accent, 0.06f) : c.card, c.separator};
  ImDrawList& dl = *ImGui::GetWindowDrawList();
  // Content goes to channel 1, leaving channel 0 free for the frame that end_card paints
  // underneath.
  dl.ChannelsSplit(2);
  dl.ChannelsSetCurrent(1);
  ImGui::SetCursorScreenPos(ImVec2(card.start.x + 10.0f, card.start.y + 9.0f));
  ImGui::BeginGroup();
  // The wrap position is relative to the window, unlike the screen coordinates used around it,
  // hence GetCursorPosX.
  ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + card_inner_width(card));
  ImGui::PushItemWidth(card_inner_width(card));
  const ImVec2 icon_at = ImGui::GetCursorScreenPos();
  dl.AddText(ImGui::GetFont(), icon_size, icon_at, im_colour(c.accent), glyph_text(icon).c_str());
  // The icon was painted without an item, so the cursor is moved past it by hand: an 18-point icon
  // and a gap of 6 put the title 24 points to the right.
  ImGui::SetCursorScreenPos(ImVec2(icon_at.x + icon_size + 6.0f, icon_at.y));
  ImGui::BeginGroup();
  ImGui::TextUnformatted(std::string(title).c_str());
  ImGui::PushStyleColor(ImGuiCol_Text, feedback_vec(c.weak_text));
  ImGui::TextUnformatted(std::string(subtitle).c_str());
  ImGui::PopStyleColor();
  ImGui::EndGroup();
  return card;
}

// Closes what begin_card opened.
void end_card(const Card& card) {
  ImGui::PopItemWidth();
  ImGui::PopTextWrapPos();
  ImGui::EndGroup();
  // Must directly follow EndGroup, while the group is still the last item; the 9 points match the
  // top margin.
  const float bottom = ImGui::GetItemRectMax().y + 9.0f;
  ImDrawList& dl = *ImGui::GetWindowDrawList();
  dl.ChannelsSetCurrent(0);
  const ImVec2 end(card.start.x + card.width, bottom);
  dl.AddRectFilled(card.start, end, im_colour(card.fill), 8.0f);
  dl.AddRect(card.start, end, im_colour(card.border), 8.0f, 0, 1.0f);
  dl.ChannelsMerge();
  // ImGui expects an item after the cursor has been moved; this one has the card's width and no
  // height, so the next item starts below the card.
  ImGui::SetCursorScreenPos(ImVec2(card.start.x, bottom));
  ImGui::Dummy(ImVec2(card.width, 0));
}

void field_label(std::string_view label, bool required, const ChromeColours& c) {
  ImGui::TextUnformatted(std::string(label).c_str());
  if (required) {
    ImGui::SameLine(0, 4);
    ImGui::TextColored(feedback_vec(c.accent), "Required");
  }
}

// A text field as wide as its card; 1.86 has no hint for several lines,
// so an empty box draws its own.
void text_field(const Card& card, const char* id, std::string_view label, std::string& text, int rows,
                std::string_view hint, bool required, const ChromeColours& c) {
  // The boxes edit the std::string's own buffer: the size passed is the capacity plus one for the
  // terminating null, and resize_string is called back when the text's length changes, so the
  // string can grow.
  field_label(label, required, c);
  const float w = card_inner_width(card);
  if (rows <= 1) {
    ImGui::SetNextItemWidth(w);
    (void)ImGui::InputTextWithHint(id, std::string(hint).c_str(), text.data(), text.capacity() + 1,
                                   ImGuiInputTextFlags_CallbackResize, resize_string, &text);
  } else {
    // The lines plus the padding above and below them: four rows of 14 with a padding of 3 give 4
    // * 14 + 6 = 62.
    const float h =
        ImGui::GetTextLineHeight() * static_cast<float>(rows) + ImGui::GetStyle().FramePadding.y * 2;
    (void)ImGui::InputTextMultiline(id, text.data(), text.capacity() + 1, ImVec2(w, h),
                                    ImGuiInputTextFlags_CallbackResize, resize_string, &text);
    // The hint goes away as soon as the box is active, before the first letter. These queries read
    // the last item, so nothing may be added between them and the box.
    if (text.empty() && !ImGui::IsItemActive()) {
      const ImVec2 at(ImGui::GetItemRectMin().x + ImGui::GetStyle().FramePadding.x,
                      ImGui::GetItemRectMin().y + ImGui::GetStyle().FramePadding.y);
      ImGui::GetWindowDrawList()->AddText(at, im_colour(c.weak_text), std::string(hint).c_str());
    }
  }
  // Painting the hint added no item, so in both branches this records the box.
  probe_last_item(label);
  ImGui::Dummy(ImVec2(0, 7));
}

// A width or height of 0 lets ImGui size the button to its label. The tooltip also shows while the
// button is disabled, so its purpose can still be read.
bool sized_button(const std::string& label, float w, float h, bool enabled, std::string_view tip) {
  if (!enabled) ImGui::BeginDisabled();
  const bool clicked = ImGui::Button(label.c_str(), ImVec2(w, h));
  if (!enabled) ImGui::EndDisabled();
  if (!tip.empty() && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
    show_tooltip("%s", std::string(tip).c_str());
  return clicked && enabled;
}

// Presses inside the form, handed outwards so that the report's state is changed after drawing and
// not halfway through a card.
struct FormClicks {
  bool capture = false;
  bool remove = false;
  bool enlarge = false;
};

// Shows either the capture button or the attached picture, depending only on whether a path is
// stored.
void screenshot_card(BugReportState& s, const FrameContext& ctx, FormClicks& clicks) {
  const ChromeColours& c = ctx.colours;
  const bool attached = s.screenshot_path.has_value();
  const Card card =
      begin_card(kIconCamera, "Screenshot", attached ? "Attached to this report" : "Optional PNG attachment",
                 c, true, 18.0f);
  if (!attached) {
    // Disabled while a capture is pending, so a second one cannot be asked for from here.
    clicks.capture = sized_button(with_icon(kIconCamera, "Capture"), 0, 0, !s.capture_pending,
                                  "Move this window aside, then capture the app behind it");
    probe_last_item("Capture");
    ImGui::Dummy(ImVec2(0, 4));
    ImGui::TextColored(feedback_vec(c.weak_text), "%s",
                       "Move this window aside before capturing so the underlying app is visible.");
  } else {
    clicks.remove = sized_button("Remove", 0, 0, true, "Remove the screenshot from this report");
    probe_last_item("Remove screenshot");
    ImGui::Dummy(ImVec2(0, 5));
    // The texture can be absent even with a file attached; then only the thumbnail is left out,
    // and the name and Remove still show.
    const std::optional<CachedTexture> texture =
        s.preview_texture && ctx.textures ? ctx.textures->find(kBugReportPreviewTexture) : std::nullopt;
    if (texture) {
      // One factor for both axes keeps the picture's proportions inside a box of 180 by 104.
      const float k =
          fit_scale(static_cast<float>(texture->width), static_cast<float>(texture->height), 180, 104);
      const ImVec2 size(texture->width * k, texture->height * k);
      ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(4, 4));
      ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, 5.0f);
      clicks.enlarge = ImGui::ImageButton(texture->id, size);
      ImGui::PopStyleVar(2);
      probe_last_item("Screenshot thumbnail");
      if (ImGui::IsItemHovered()) show_tooltip("Click to view the screenshot larger");
    }
    ImGui::TextUnformatted(glyph_text(kIconFile).c_str());
    ImGui::SameLine();
    const std::string name = screenshot_display_name(s.screenshot_path);
    ImGui::TextUnformatted(name.c_str());
    probe_last_item("Attached file: " + name);
    ImGui::SameLine();
    ImGui::TextColored(feedback_vec(c.weak_text), "Click image to enlarge");
  }
  end_card(card);
}

// Edits the report in place. The two cards here and the screenshot card follow one another, each
// closed before the next opens, as the channel split requires.
void report_form(BugReportState& s, const FrameContext& ctx, FormClicks& clicks) {
  const ChromeColours& c = ctx.colours;
  // Zero makes the text wrap at the right edge of the scrolling area.
  ImGui::PushTextWrapPos(0.0f);
  ImGui::TextUnformatted(
      "Tell us about a bug, share an idea, or suggest an improvement. Add details and optionally attach a "
      "screenshot.");
  ImGui::PopTextWrapPos();
  ImGui::Dummy(ImVec2(0, 10));
  const Card details = begin_card(kIconDetails, "Feedback details",
                                  "Describe the problem, idea, or improvement.", c, false, 16.0f);
  ImGui::Dummy(ImVec2(0, 9));
  // The ids start with "##", which keeps ImGui from drawing them; the visible label is drawn above
  // each box.
  text_field(details, "##bug_summary", "Summary", s.summary, 1,
             "e.g. Add a keyboard shortcut for opening the terminal", true, c);
  text_field(details, "##bug_details", "Details", s.details, 4,
             "Describe the problem, idea, or improvement in more detail\xE2\x80\xA6", true, c);
  text_field(details, "##bug_steps", "Steps to reproduce (if applicable)", s.steps, 3,
             "1. Open\xE2\x80\xA6  2. Click\xE2\x80\xA6  3. Notice\xE2\x80\xA6", false, c);
  text_field(details, "##bug_outcome", "Desired outcome", s.desired_outcome, 2,
             "What would you like to see happen instead?", false, c);
  end_card(details);
  ImGui::Dummy(ImVec2(0, 8));
  const Card privacy = begin_card(kIconInfo, "Context & privacy",
                                  "Optional details that help us follow up safely.", c, false, 16.0f);
  ImGui::Dummy(ImVec2(0, 9));
  text_field(privacy, "##bug_reply_to", "Reply-to email", s.reply_to, 1, "Only if you would like a reply",
             false, c);
  ImGui::Checkbox("Include app diagnostics (version, build, OS, and Git information)",
                  &s.include_diagnostics);
  probe_last_item("Include app diagnostics");
  ImGui::TextColored(feedback_vec(c.weak_text), "%s",
                     "No source code, keys or project files are attached to the report.");
  ImGui::TextColored(
      feedback_vec(c.weak_text), "%s",
      "Screenshots may contain private information visible in the app. Review the image before "
      "sending it.");
  end_card(privacy);
  ImGui::Dummy(ImVec2(0, 8));
  screenshot_card(s, ctx, clicks);
}

std::string message_text(const BugReportState& s) {
  return glyph_text(s.sending ? kIconSending : kIconInfo) + "  " + s.message.value_or(std::string());
}

// The message line's height in a window `w` wide, its margins included.
float message_line_height(const BugReportState& s, float w) {
  // Has to mirror what message_line draws, because the form's height is computed from it
  // beforehand. With a line height of 14 and a spacing of 6, a one-line message takes 8 + 14 + 12
  // + 2 * 6 = 46.
  if (!s.message) return 0;
  return 8 + ImGui::CalcTextSize(message_text(s).c_str(), nullptr, false, w - 18.0f).y + 12 +
         2 * ImGui::GetStyle().ItemSpacing.y;
}

// The message line: a framed line in the highlight colour.
void message_line(const BugReportState& s, const ChromeColours& c) {
  // The caller checks that a message is set; the probe text below dereferences it.
  ImGui::Dummy(ImVec2(0, 8));
  const std::string text = message_text(s);
  const ImVec2 at = ImGui::GetCursorScreenPos();
  const float w = ImGui::GetContentRegionAvail().x;
  // Text starts 9 points in and wraps 9 points before the right edge, which gives the same w - 18
  // used for measuring. If the two differed, the frame would not fit the wrapped text.
  ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + w - 9.0f);
  const ImVec2 text_size = ImGui::CalcTextSize(text.c_str(), nullptr, false, w - 18.0f);
  // The height is measured before anything is painted, so the frame can go first and no channel
  // split is needed.
  const ImVec2 end(at.x + w, at.y + text_size.y + 12.0f);
  ImDrawList& dl = *ImGui::GetWindowDrawList();
  dl.AddRectFilled(at, end, im_colour(scale_color(c.accent, 0.10f)), 6.0f);
  dl.AddRect(at, end, im_colour(scale_color(c.accent, 0.38f)), 6.0f, 0, 1.0f);
  ImGui::SetCursorScreenPos(ImVec2(at.x + 9.0f, at.y + 6.0f));
  ImGui::PushStyleColor(ImGuiCol_Text, feedback_vec(c.accent));
  ImGui::TextUnformatted(text.c_str());
  ImGui::PopStyleColor();
  ImGui::PopTextWrapPos();
  probe_rect("Report message: " + *s.message, rect_of(at, end));
  // Skips the lower margin of 6 that the text itself does not cover; the empty item then settles
  // the layout at the frame's end.
  ImGui::SetCursorScreenPos(ImVec2(at.x, end.y));
  ImGui::Dummy(ImVec2(0, 0));
}

}  // namespace

// Call once a frame, even while the dialog is closed: the upload step comes before the check of
// `open`.
void show_bug_report_dialog(App& app, FrameContext& ctx) {
  BugReportState& s = app.bug_report;
  // The attached picture becomes its texture once, on this thread.
  if (s.preview_upload && ctx.uploads) {
    // A failed upload leaves preview_texture false, and the pixels are dropped either way, so the
    // same picture is not tried again.
    s.preview_texture = ctx.uploads
                            ->upload(kBugReportPreviewTexture, s.preview_upload->width,
                                     s.preview_upload->height, s.preview_upload->pixels)
                            .has_value();
    s.preview_upload.reset();
  }
  if (!s.open) return;
  // While the poll hands back a delay, another frame is requested after it, so a result is noticed
  // without any input from the user.
  if (const std::optional<int> again = poll_bug_report_result(s); again && app.waker) {
    app.waker->request_repaint_after(static_cast<unsigned>(*again));
  }
  // Checked again because the report may no longer be open once the result has been polled.
  if (!s.open) return;

  const ImGuiIO& io = ImGui::GetIO();
  const float h = io.DisplaySize.y;
  ModalSizeLimits limits = feedback_window_limits(h);
  const ImGuiStyle& style = ImGui::GetStyle();
  // The limits apply to the whole window, so the padding on both sides is added to a content width
  // of 560 to 620: with a padding of 12, that is 584 to 644.
  limits.min_width = 560.0f + 2 * style.WindowPadding.x;
  limits.max_width = std::min(limits.max_width, 620.0f + 2 * style.WindowPadding.x);
  // Taller than the room below its first place, the dialog is moved up
  // (never squeezed while the window has room for it), so its buttons and
  // its status line are in view.
  limits.default_height = bug_report_window_height(h);
  // Set while the window is drawn and acted on after it has ended.
  bool send = false;
  bool cancel = false;
  bool discard = false;
  // When set, this text appears above the form, replaces the status line and keeps Send disabled.
  const std::optional<std::string> blocker = bug_report_send_blocker(app.support_endpoint);
  FormClicks clicks;
  const std::string email = app.support_endpoint.email;
  const bool still_open = show_modal_window(
      "bug_report_dialog", limits,
      [&](bool* open) {
        // Stays in force down to the button row, so the footer sum below, which reads the spacing
        // from the style, matches what is drawn.
        ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(8, 6));
        const ModalTitleResponse title = draw_modal_title_bar(
            {StyledSpan{with_icon(kIconBug, kBugReportTitle), ctx.colours.strong_text}}, open);
        // The form scrolls in what the window leaves above the status line
        // and the buttons, so they are always in view.
        const ImGuiStyle& st = ImGui::GetStyle();
        const float line = ImGui::GetTextLineHeight();
        // Adds up everything under the form: gap, separator, gap, status line, gap and buttons,
        // with one spacing before each of the six. With a line of 14, a spacing of 6 and a padding
        // of 12, it is 71 + 36 + 12 = 119.
        float footer = 10 + 1 + 8 + line + 6 + 32 + 6 * st.ItemSpacing.y + st.WindowPadding.y;
        footer += message_line_height(s, ImGui::GetContentRegionAvail().x);
        // With 500 points left and a footer of 119, the form gets 381 unless its own limit is
        // lower. It never drops below 120, so in a very low window the footer is pushed down
        // instead. std::clamp requires the upper limit to be at least 120.
        const float form_h =
            std::clamp(ImGui::GetContentRegionAvail().y - footer, 120.0f, bug_report_form_height(h));
        ImGui::BeginChild("bug_report_form_scroll", ImVec2(0, form_h), false);
        if (blocker) {
          ImGui::PushTextWrapPos(0.0f);
          ImGui::TextColored(feedback_vec(ctx.colours.error_text), "%s", blocker->c_str());
          ImGui::PopTextWrapPos();
          probe_last_item("Report blocker: " + *blocker);
          ImGui::Dummy(ImVec2(0, 6));
        }
        report_form(s, ctx, clicks);
        ImGui::EndChild();
        if (s.message) message_line(s, ctx.colours);
        ImGui::Dummy(ImVec2(0, 10));
        ImGui::Separator();
        ImGui::Dummy(ImVec2(0, 8));
        const std::string status = blocker ? *blocker : bug_report_status_line(s, email);
        // Passed through "%s" because the text is not a format string; a percent sign in it would
        // otherwise be interpreted.
        ImGui::TextColored(feedback_vec(ctx.colours.weak_text), "%s", status.c_str());
        probe_last_item("Report status: " + status);
        ImGui::Dummy(ImVec2(0, 6));
        // The highlighted fill and border apply to Send alone and are popped before Cancel is
        // drawn.
        ImGui::PushStyleColor(ImGuiCol_Button, feedback_vec(scale_color(ctx.colours.accent, 0.78f)));
        ImGui::PushStyleColor(ImGuiCol_Border, feedback_vec(ctx.colours.accent));
        ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 1.0f);
        send = sized_button(with_icon(kIconSend, s.sending ? "Sending..." : "Send to support"), 150, 32,
                            !blocker && bug_report_ready(s), "Send this report to " + email);
        probe_last_item("Send to support");
        ImGui::PopStyleVar();
        ImGui::PopStyleColor(2);
        ImGui::SameLine();
        // Enabled even during a send, unlike Discard draft, which would clear the report being
        // sent.
        cancel = sized_button("Cancel", 84, 32, true, "Close this report; what you wrote stays for later");
        probe_last_item("Cancel report");
        ImGui::SameLine();
        discard = sized_button("Discard draft", 120, 32, !s.sending, "Throw away what you wrote and the attachment");
        probe_last_item("Discard draft");
        ImGui::PopStyleVar();
        return title;
      },
      &s.open);
  // From here on the window is finished, so these calls can change the report without altering a
  // form that is half drawn.
  if (clicks.capture) start_report_capture(s, app.window_services.screenshots);
  if (clicks.remove) remove_bug_report_screenshot(s);
  if (clicks.enlarge) s.preview_enlarged = true;
  if (send) {
    // The sender receives a way to start jobs, not the App itself. The closure holds `app` by
    // reference and so must not outlive it.
    start_bug_report_send(s, app.support_endpoint,
                          [&app](std::function<void()> job) { return spawn_app_job(app, std::move(job)); });
  }
  if (discard) discard_bug_report(s);
  // Cancel and the window's own ways of closing end in the same call.
  if (cancel || !still_open) close_bug_report(s);
}

// Runs separately from the form, driven by preview_enlarged, which the thumbnail sets and closing
// this window clears.
void show_bug_report_screenshot(BugReportState& s, FrameContext& ctx) {
  if (!s.preview_enlarged) return;
  const std::optional<CachedTexture> texture =
      s.preview_texture && ctx.textures ? ctx.textures->find(kBugReportPreviewTexture) : std::nullopt;
  if (!texture) {
    // Without a texture the request is dropped, so the preview does not spring open by itself when
    // a later picture is uploaded.
    s.preview_enlarged = false;
    return;
  }
  const ImGuiIO& io = ImGui::GetIO();
  // Sized from the display on each frame, so the preview follows a resized main window.
  const PreviewGeometry g = bug_report_preview_geometry(Rect{0, 0, io.DisplaySize.x, io.DisplaySize.y});
  ModalSizeLimits limits;
  limits.max_width = g.max_width;
  limits.max_height = g.max_height;
  limits.default_width = g.width;
  limits.default_height = g.height;
  const bool still_open = show_modal_window(
      "bug_report_screenshot_preview", limits,
      [&](bool* open) {
        const ModalTitleResponse title = draw_modal_title_bar(
            {StyledSpan{with_icon(kIconCamera, "Screenshot preview"), ctx.colours.strong_text}}, open);
        ImGui::BeginChild("##bug_report_preview_scroll", ImVec2(0, 0), false,
                          ImGuiWindowFlags_HorizontalScrollbar);
        // Measured inside the child, so the title bar's height is already taken off.
        const ImVec2 room = ImGui::GetContentRegionAvail();
        const float k = fit_scale(static_cast<float>(texture->width), static_cast<float>(texture->height),
                                  room.x, room.y);
        const ImVec2 size(texture->width * k, texture->height * k);
        // Centres the picture: in a room of 800 by 600, a picture of 700 by 600 starts at (50, 0).
        // The lower bound of 0 keeps an oversized picture from starting outside the area, where
        // scrolling could not reach it.
        ImGui::SetCursorPos(
            ImVec2(std::max(0.0f, (room.x - size.x) * 0.5f), std::max(0.0f, (room.y - size.y) * 0.5f)));
        ImGui::Image(texture->id, size);
        probe_last_item("Screenshot preview image");
        ImGui::EndChild();
        return title;
      },
      &s.preview_enlarged);
  // Covers a close reported through the return value, so the preview is not drawn again on the
  // next frame.
  if (!still_open) s.preview_enlarged = false;
}

}  // namespace mossvane

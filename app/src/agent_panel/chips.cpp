/*
 * Draws image and document attachments as wrapping rows of chips and reports the clicks of the
 * frame to the caller, without changing any attachment itself. Pictures take a round trip: a chip
 * asks `find` for its texture, a miss queues the data URL, the worker decodes and shrinks it, and
 * `upload_ready` moves the result into the texture cache, where a later `find` meets it. The
 * queue, the results and the waker are shared between the two threads under one mutex. The drawing
 * code reaches the textures through two file-wide pointers, so `set_chip_textures` has to run
 * before pictures can appear.
 */
#include "agent_panel/chips.hpp"

#include <fmt/format.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cfloat>

#include "base/base64.hpp"
#include "base/hash.hpp"
#include "base/utf8.hpp"
#include "widgets/item_probe.hpp"
#include "widgets/paint.hpp"
#include "widgets/portraits.hpp"
#include "widgets/rich_text.hpp"
#include "widgets/tooltip.hpp"
#include "widgets/transcript_rules.hpp"
#include "widgets/widgets.hpp"

namespace mossvane {

namespace {

// Borrowed, not owned: both must stay valid until `set_chip_textures` replaces them.
AttachmentTextures* g_textures = nullptr;
const TextureCache* g_cache = nullptr;

// Chips get at most this many pixels a side: they show at 56 points.
constexpr int kChipTextureSide = 256;

// Gives nothing when the URL lacks the `data:` start, the comma or the `;base64` mark before it,
// or when its bytes do not decode. Runs on the worker and touches no shared state, so it needs no
// lock.
std::optional<DecodedImage> decode_data_url(const std::string& url) {
  const std::size_t comma = url.find(',');
  if (!url.starts_with("data:") || comma == std::string::npos) return std::nullopt;
  if (url.substr(0, comma).find(";base64") == std::string::npos) return std::nullopt;
  auto bytes = base64_decode(std::string_view(url).substr(comma + 1));
  if (!bytes) return std::nullopt;
  auto image = decode_rgba(*bytes);
  if (!image) return std::nullopt;
  const ImageSize size{image->width, image->height};
  const ImageSize fitted = fit_within(size, kChipTextureSide);
  // Only ever shrinks: 600 by 300 becomes 256 by 128, while an image already within the limit is
  // passed on as decoded.
  if (fitted.width < size.width || fitted.height < size.height) return resize_rgba(*image, fitted);
  return std::move(*image);
}

}  // namespace

// The thread starts here and uses the other members at once. That works because `worker_` is
// declared last in the class, so the mutex, queue and flags are already built; keep it last.
AttachmentTextures::AttachmentTextures() : worker_([this](std::stop_token stop) { run(stop); }) {}

// The join happens in the destructor of `worker_`, which goes first as the last member, while the
// mutex and queue it uses still exist. A decode under way is finished before that join returns.
AttachmentTextures::~AttachmentTextures() {
  worker_.request_stop();
  wake_.notify_all();
}

// The digest is padded to 16 hex digits, so a key stays short however long the URL is, and chips
// with the same data share one texture.
std::string AttachmentTextures::key_of(const std::string& data_url) {
  return fmt::format("attachment-{:016x}", fnv1a64(data_url));
}

std::optional<CachedTexture> AttachmentTextures::find(const std::string& data_url,
                                                      const TextureCache* cache) {
  const std::string key = key_of(data_url);
  if (cache) {
    if (auto texture = cache->find(key)) return texture;
  }
  std::lock_guard lock(mutex_);
  // Keys are not taken out of `requested_`, so a chip drawn every frame queues its picture once,
  // and one that fails to decode is not tried again.
  if (requested_.insert(key).second) {
    queue_.emplace_back(key, data_url);
    wake_.notify_one();
  }
  return std::nullopt;
}

std::vector<std::pair<std::string, DecodedImage>> AttachmentTextures::take_decoded() {
  std::lock_guard lock(mutex_);
  return std::exchange(decoded_, {});
}

void AttachmentTextures::upload_ready(TextureCache& cache) {
  // The lock is released when `take_decoded` returns, so the worker can go on while the textures
  // upload.
  for (auto& [key, image] : take_decoded()) cache.upload(key, image.width, image.height, image.pixels);
}

void AttachmentTextures::set_waker(std::shared_ptr<Waker> waker) {
  std::lock_guard lock(mutex_);
  waker_ = std::move(waker);
}

void AttachmentTextures::wait_idle() {
  std::unique_lock lock(mutex_);
  // An empty queue is not enough, as the last job may still be decoding. `busy_` is set under the
  // same lock as the pop, so no job falls between the two tests.
  idle_.wait(lock, [&] { return queue_.empty() && !busy_; });
}

void AttachmentTextures::run(std::stop_token stop) {
  while (true) {
    std::pair<std::string, std::string> job;
    {
      std::unique_lock lock(mutex_);
      // Cleared only after the previous result is stored and the waker called, so whoever returns
      // from `wait_idle` finds both done.
      busy_ = false;
      idle_.notify_all();
      // Once a stop is asked for, this wait returns what the predicate says: jobs still queued are
      // worked off first, and the thread ends when the queue is empty.
      if (!wake_.wait(lock, stop, [&] { return !queue_.empty(); })) return;
      job = std::move(queue_.front());
      queue_.pop_front();
      busy_ = true;
    }
    // Decoded without the lock, so `find` on the interface thread does not wait for a slow image.
    auto image = decode_data_url(job.second);
    std::shared_ptr<Waker> waker;
    {
      std::lock_guard lock(mutex_);
      if (image) decoded_.emplace_back(std::move(job.first), std::move(*image));
      // Copied under the lock so that the call below can run without it, on a waker kept alive
      // even if `set_waker` swaps it meanwhile.
      waker = waker_;
    }
    // `image` still tests true after the move above: moving out its contents does not empty the
    // optional.
    if (image && waker) waker->request_repaint();
  }
}

void set_chip_textures(AttachmentTextures* textures, const TextureCache* cache) {
  g_textures = textures;
  g_cache = cache;
}

std::optional<CachedTexture> chip_texture(const std::string& data_url) {
  if (!g_textures) return std::nullopt;
  return g_textures->find(data_url, g_cache);
}

namespace {

// Chips in a row that wraps, 8 points apart both ways.
class ChipRow {
 public:
  ChipRow() : left_(ImGui::GetCursorScreenPos().x), right_(left_ + std::max(avail_width(), 1.0f)) {}
  // Call before each chip with its full width, and `done` right after it. In a row 300 wide, chips
  // of 72 end at 72, 152 and 232; a fourth would end at 312, so it starts a new line. The first
  // chip is placed even when it is wider than the row.
  void next(float width) {
    if (!first_ && last_right_ + 8 + width <= right_) {
      ImGui::SameLine(0, 8);
    } else if (!first_) {
      vspace(8);
    }
    first_ = false;
  }
  void done() { last_right_ = ImGui::GetItemRectMax().x; }

 private:
  float left_;
  float right_;
  float last_right_ = 0;
  bool first_ = true;
};

// Measured as one unwrapped line; the end pointer is passed, so the text needs no closing null.
float text_width(ImFont* font, float size, std::string_view text) {
  return font->CalcTextSizeA(size, FLT_MAX, 0, text.data(), text.data() + text.size()).x;
}

// A small clickable box at `rect`; true on click.
bool box_button(const char* id, const Rect& rect, bool* hovered) {
  const ImGuiID gid = ImGui::GetID(id);
  const ImRect bb(im_min(rect), im_max(rect));
  ImGui::ItemSize(ImVec2(0, 0));
  // False when the box is clipped away. `hovered` is then left untouched, so callers must set it
  // to false beforehand.
  if (!ImGui::ItemAdd(bb, gid)) return false;
  bool held = false;
  return ImGui::ButtonBehavior(bb, gid, hovered, &held);
}

}  // namespace

// Each action holds one value a frame, and a removal is an index into `images` as passed, to be
// applied before that list changes.
ChipActions show_image_chips(const std::vector<ImageAttachment>& images, bool removable) {
  ChipActions actions;
  const TranscriptTheme& th = tt();
  ImGui::PushID("image_chips");
  ImGui::BeginGroup();
  ChipRow row;
  for (std::size_t i = 0; i < images.size(); ++i) {
    const ImageAttachment& image = images[i];
    row.next(72);
    ImGui::PushID(static_cast<int>(i));
    FrameStyle fs;
    fs.stroke = th.widget_stroke;
    fs.stroke_width = 1;
    fs.fill = th.faint_bg;
    fs.margin_left = fs.margin_right = fs.margin_top = fs.margin_bottom = 4;
    fs.radius = 4;
    // The 64-point button plus a 4-point margin on both sides; it has to match the width given to
    // `row.next`.
    fs.width = 72;
    FramedGroup frame(fs);
    const ImVec2 p = ImGui::GetCursorScreenPos();
    const bool clicked = ImGui::InvisibleButton("image_chip", ImVec2(64, 64));
    const bool hovered = ImGui::IsItemHovered();
    probe_last_item("image:" + image.name);
    // Lets the remove box, submitted later on top of this button, take the mouse.
    ImGui::SetItemAllowOverlap();
    ImDrawList* dl = ImGui::GetWindowDrawList();
    if (hovered) {
      ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
      dl->AddRectFilled(p, ImVec2(p.x + 64, p.y + 64), im_colour(scale_color(th.selection_bg, 0.18f)), 3);
      show_tooltip("Open %s larger", image.name.c_str());
    }
    if (g_textures) {
      if (auto texture = g_textures->find(image.data_url, g_cache); texture && texture->width > 0) {
        // Fits the longer side to 56 points and keeps the proportions: 256 by 128 is scaled by
        // 0.21875 to 56 by 28. Smaller pictures are enlarged the same way. The width test above
        // keeps zero out of the division.
        const float scale =
            std::min(56.0f / static_cast<float>(texture->width), 56.0f / static_cast<float>(texture->height));
        const float w = static_cast<float>(texture->width) * scale;
        const float h = static_cast<float>(texture->height) * scale;
        const ImVec2 c(p.x + 32, p.y + 32);
        dl->AddImage(texture->id, ImVec2(c.x - w / 2, c.y - h / 2), ImVec2(c.x + w / 2, c.y + h / 2));
      }
    }
    if (clicked) actions.image_preview = ImagePreviewRequest{image.name, image};
    if (removable) {
      const Rect box{p.x + 64 - 20, p.y, p.x + 64 - 2, p.y + 18};
      bool box_hovered = false;
      // `box_button` submits an item and so moves the cursor; it is put back below so the frame's
      // layout does not depend on the box.
      const ImVec2 keep = ImGui::GetCursorScreenPos();
      if (box_button("remove", box, &box_hovered)) {
        actions.image_removal = i;
        // The box lies over the picture, so a removal cancels any preview asked for by the same
        // click.
        actions.image_preview.reset();
      }
      probe_last_item("remove image:" + image.name);
      ImGui::SetCursorScreenPos(keep);
      if (box_hovered) {
        ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
        show_tooltip("Remove %s", image.name.c_str());
      }
      dl->AddRectFilled(im_min(box), im_max(box),
                        im_colour(box_hovered ? rgb(208, 87, 87) : scale_color(th.extreme_bg, 0.92f)), 3);
      dl->AddRect(im_min(box), im_max(box), im_colour(th.widget_stroke), 3);
      paint_text_centred(*dl, body_font(), small_size(), ImVec2((box.x0 + box.x1) / 2, (box.y0 + box.y1) / 2),
                         im_colour(th.strong_text), "x");
    }
    frame.end();
    ImGui::PopID();
    row.done();
  }
  ImGui::EndGroup();
  ImGui::PopID();
  return actions;
}

ChipActions show_document_chips(const std::vector<ContextAttachment>& documents, bool removable) {
  ChipActions actions;
  const TranscriptTheme& th = tt();
  ImGui::PushID("document_chips");
  ImGui::BeginGroup();
  ChipRow row;
  for (std::size_t i = 0; i < documents.size(); ++i) {
    const ContextAttachment& doc = documents[i];
    const std::string size = document_size_text(doc);
    const std::string sub = document_tag(doc) + " \u00B7 " + size;
    const float text_w =
        std::max(text_width(body_font(), body_size(), doc.name), text_width(body_font(), small_size(), sub));
    // Icon 16, gap 6, the wider text line, and for a removable chip a gap of 4 and a button of 18.
    // With text 100 wide that makes 144, or 122 read-only, which is raised to 140. The frame's two
    // 8-point margins are added after.
    const float inner = std::max(140.0f, 16 + 6 + text_w + (removable ? 4 + 18 : 0));
    const float width = inner + 16;
    row.next(width);
    // Documents carry no id of their own here; the index and the name keep
    // chips apart.
    ImGui::PushID(static_cast<int>(i));
    ImGui::PushID(doc.name.c_str());
    FrameStyle fs;
    fs.stroke = th.widget_stroke;
    fs.stroke_width = 1;
    fs.fill = th.faint_bg;
    fs.margin_left = fs.margin_right = 8;
    fs.margin_top = fs.margin_bottom = 6;
    fs.radius = 6;
    fs.width = width;
    FramedGroup frame(fs, "document_chip");
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    {
      TextStyle gs;
      gs.size = 16;
      gs.colour = th.selection_stroke;
      gs.wrap = Wrap::None;
      label(icon(0xE23A), gs);
    }
    ImGui::SetCursorScreenPos(ImVec2(origin.x + 22, origin.y));
    // The group holds the second line at the same left edge as the name, beside the icon.
    ImGui::BeginGroup();
    {
      TextStyle name = strong_style();
      name.wrap = Wrap::None;
      label(doc.name, name);
      TextStyle weak = weak_style(true);
      weak.wrap = Wrap::None;
      label(sub, weak);
    }
    ImGui::EndGroup();
    if (removable) {
      ImGui::SetCursorScreenPos(ImVec2(origin.x + inner - 18, origin.y));
      ImGui::PushStyleColor(ImGuiCol_Button, IM_COL32(0, 0, 0, 0));
      if (ImGui::Button(icon(0xE4F6).c_str(), ImVec2(18, 18))) actions.document_removal = i;
      ImGui::PopStyleColor();
      probe_last_item("remove document:" + doc.name);
      if (ImGui::IsItemHovered()) show_tooltip("Remove %s", doc.name.c_str());
    }
    frame.end();
    probe_last_item("document:" + doc.name);
    if (frame.hovered()) {
      ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
      show_tooltip("Click to preview \u00B7 right-click for actions");
    }
    if (frame.clicked())
      actions.document_preview = DocumentPreviewRequest{doc.name, document_preview_text(doc)};
    // Opened and begun under the same pushed index and name, so each chip has a menu of its own.
    if (frame.right_clicked()) ImGui::OpenPopup("document_menu");
    if (ImGui::BeginPopup("document_menu")) {
      const bool has_text = doc.text.has_value();
      // Only the wording differs: either way the caller gets `document_insert` and looks at the
      // document to see what to insert.
      std::vector<std::string> labels = {"Preview", has_text ? "Insert into message" : "Insert @mention"};
      if (removable) labels.emplace_back("Remove");
      const float w = fit_menu_width(labels);
      apply_menu_style();
      auto entry = [&](const std::string& text) {
        const bool hit = ImGui::Selectable(text.c_str(), false, 0, ImVec2(w, 0));
        probe_last_item(text);
        return hit;
      };
      if (entry(labels[0])) {
        actions.document_preview = DocumentPreviewRequest{doc.name, document_preview_text(doc)};
        ImGui::CloseCurrentPopup();
      }
      if (entry(labels[1])) {
        actions.document_insert = i;
        ImGui::CloseCurrentPopup();
      }
      // Refers to the entry drawn just before, so it must stay ahead of the next one.
      if (has_text && ImGui::IsItemHovered()) {
        show_tooltip("Put the text back into the composer (Show in text field)");
      }
      // `removable` is tested first because the third label exists only then.
      if (removable && entry(labels[2])) {
        actions.document_removal = i;
        ImGui::CloseCurrentPopup();
      }
      pop_menu_style();
      ImGui::EndPopup();
    }
    ImGui::PopID();
    ImGui::PopID();
    row.done();
  }
  ImGui::EndGroup();
  ImGui::PopID();
  return actions;
}

// A slot is written only when its chip row reports a preview, so a frame without a click leaves an
// earlier request in place.
void show_prompt_chips(std::string_view text, float opacity, const std::vector<ImageAttachment>& images,
                       const std::vector<ContextAttachment>& documents,
                       std::optional<ImagePreviewRequest>& image_slot,
                       std::optional<DocumentPreviewRequest>& document_slot) {
  bool shown = false;
  // Text of nothing but white space counts as absent, so the first chip row starts at the top with
  // no gap.
  if (!trim_unicode(text).empty()) {
    TextStyle s = body_style(prompt_chip_text_colour(opacity));
    s.size = 13.5f;
    s.copyable = true;
    label(text, s);
    shown = true;
  }
  if (!images.empty()) {
    if (shown) vspace(6);
    ChipActions a = show_image_chips(images, false);
    if (a.image_preview) image_slot = std::move(a.image_preview);
    shown = true;
  }
  if (!documents.empty()) {
    if (shown) vspace(6);
    ChipActions a = show_document_chips(documents, false);
    if (a.document_preview) document_slot = std::move(a.document_preview);
  }
}

}  // namespace mossvane

/*
 * Draws markdown text inside an ImGui window and routes clicks on its links. Text is first
 * prepared into prose, code and table blocks; prose is split into app-link lines and pieces that
 * md4c parses into trees of styled runs, while code and tables have drawing of their own. Results
 * are cached under a hash of their input, mixed with the text style where colours, fonts or sizes
 * depend on it. A click marks a hook that is collected after the blocks are drawn, or goes
 * straight to a pending store or the external opener. The desktop opener reports back from its own
 * thread through a mutex-guarded notice.
 */
#include "widgets/markdown_view.hpp"

#include <imgui_internal.h>
#include <md4c.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <list>
#include <mutex>
#include <thread>

#include "base/desktop_open.hpp"
#include "base/hash.hpp"
#include "base/utf8.hpp"
#include "widgets/item_probe.hpp"
#include "widgets/paint.hpp"
#include "widgets/panel_widgets.hpp"
#include "widgets/tooltip.hpp"
#include "widgets/transcript_rules.hpp"

namespace mossvane {

// ---- the md4c block tree ------------------------------------------------------------

struct MarkdownBlockNode {
  // Tables have no kind here: the parser is not asked for them, and they reach show_markdown_table
  // as blocks of their own.
  enum class Kind : std::uint8_t { Paragraph, Heading, Code, Rule };
  Kind kind = Kind::Paragraph;
  unsigned level = 0;       // heading level
  unsigned list_depth = 0;  // nesting of lists around it
  unsigned quote_depth = 0;
  std::string bullet;  // "•" or "3." on a list item's first block
  std::vector<RichRun> runs;
  // Kept between frames. It stays valid because a changed text or style is looked up under another
  // key and so gets a new node.
  RichLabelCache cache;
  // Negative until the first draw measures it.
  float code_height = -1;  // an indented code block's unwrapped height
};

// Blocks are flat, in reading order; nesting survives only as each block's two depths. Trees stay
// changeable after parsing because drawing fills in their layout caches.
struct MarkdownTree {
  std::vector<MarkdownBlockNode> blocks;
};

namespace {

// A function-local static, so it is built at first use. An empty opener means the desktop one is
// used.
LinkOpener& opener_slot() {
  static LinkOpener opener;
  return opener;
}

// The opener forks and execs off the interface thread; its threads are
// owned here and joined when they are done or at exit. A refusal leaves its
// text for the host to show.
struct DesktopOpens {
  // Guards the notice alone, the one member an opener's callback writes. The job list and program
  // name are used without it, so they must stay on the interface thread.
  std::mutex mutex;
  std::optional<std::string> notice;
  std::string program = "xdg-open";
  struct Job {
    // Shared by the job and its callback, so the flag outlives whichever of the two goes first.
    std::shared_ptr<std::atomic<bool>> done;
    std::jthread thread;
  };
  std::list<Job> jobs;  // last member: joined before the rest goes
};

DesktopOpens& desktop_opens() {
  static DesktopOpens opens;
  return opens;
}

// Starts an opener thread for the target and returns without waiting for its result. A failure is
// picked up later through take_link_open_notice.
void desktop_open(const std::string& target) {
  DesktopOpens& d = desktop_opens();
  // Erasing a job joins its thread, so only those that have raised their flag go; a running one
  // would hold up the frame.
  d.jobs.remove_if([](const DesktopOpens::Job& job) { return job.done->load(); });
  auto done = std::make_shared<std::atomic<bool>>(false);
  std::jthread thread = open_with_desktop(
      target,
      [&d, done](Status status) {
        if (!status) {
          std::lock_guard lock(d.mutex);
          d.notice = status.error().text();
        }
        // Raised last, after the notice is stored: from here on the next desktop_open may join
        // this thread.
        done->store(true);
      },
      d.program);
  d.jobs.push_back({std::move(done), std::move(thread)});
}

// The same classification that handle_link_click acts on, so a target is coloured as a link
// exactly when a click on it has a kind to act on.
bool link_opens(const std::string& target) {
  return classify_link_click(target).kind != LinkClick::Kind::None;
}

// Every target shows itself on hover; only those that open look like links.
void link_run(RichRun& run, std::string target) {
  // Stored even for a target that does not open, since link_interaction shows it as hover text.
  run.link = std::move(target);
  if (link_opens(run.link)) {
    run.colour = tt().hyperlink;
    run.underline = true;
  }
}

void store_pending_memory_link(std::string memory) {
  store_pending_text("pending_mossvane_mem", std::move(memory));
}

// Counters rather than flags, because spans nest: in bold inside bold, the inner end must leave
// the outer one in force. Links are a stack for the same reason, with the innermost target on top.
struct SpanState {
  int bold = 0;
  int italic = 0;
  int code = 0;
  int strike = 0;
  std::vector<std::string> links;
};

// The user data of the md4c callbacks. Block callbacks open and close nodes, span callbacks change
// the style in force, and text callbacks append runs to the last node in the style of that moment.
struct TreeBuilder {
  MarkdownTree tree;
  SpanState span;
  std::vector<std::pair<bool, unsigned>> lists;  // ordered, next number
  unsigned quote_depth = 0;
  // Set when a list item begins and taken by the first block started after it, so an item's second
  // paragraph is indented but has no bullet.
  std::string pending_bullet;
  // Whether text may still join the last block. While true, the tree has at least one block, which
  // text() relies on.
  bool open = false;

  // Appends a block with the nesting in force now and makes it the one that receives text. The
  // returned reference holds only until the next start, which may move the vector.
  MarkdownBlockNode& start(MarkdownBlockNode::Kind kind, unsigned level = 0) {
    MarkdownBlockNode node;
    node.kind = kind;
    node.level = level;
    node.list_depth = static_cast<unsigned>(lists.size());
    node.quote_depth = quote_depth;
    node.bullet = std::move(pending_bullet);
    // A moved-from string has no promised content, so it is emptied explicitly; otherwise the next
    // block could show the bullet again.
    pending_bullet.clear();
    tree.blocks.push_back(std::move(node));
    open = true;
    return tree.blocks.back();
  }
  void close() { open = false; }

  // Builds a run from the open spans and the last block's kind, so the block must be started
  // before its text is styled.
  RichRun styled(std::string text) const {
    RichRun run;
    run.text = std::move(text);
    const MarkdownBlockNode* block = tree.blocks.empty() ? nullptr : &tree.blocks.back();
    const bool heading = block && block->kind == MarkdownBlockNode::Kind::Heading;
    // With a body size of 20, a level 1 heading is 29, level 2 is 25 and deeper levels are 22.
    const float scale = !heading ? 1.0f : block->level == 1 ? 1.45f : block->level == 2 ? 1.25f : 1.1f;
    run.font = span.italic > 0 ? italic_font() : body_font();
    run.size = body_size() * scale;
    run.colour = (span.bold > 0 || heading) ? tt().strong_text : tt().text;
    run.bold = span.bold > 0;
    // Comes after the heading and italic choices and replaces their font and size: code inside a
    // heading is 0.95 of the body size, though it keeps the heading's colour.
    if (span.code > 0 || (block && block->kind == MarkdownBlockNode::Kind::Code)) {
      run.font = mono_font();
      run.size = body_size() * 0.95f;
      // Only inline code gets a fill of its own; draw_tree paints one behind a whole code block.
      run.background = span.code > 0 ? tt().code_bg : Rgba{};
    }
    if (span.strike > 0) run.strike = true;
    // Comes last because link_run replaces the colour chosen above when the target opens.
    if (!span.links.empty()) link_run(run, span.links.back());
    return run;
  }

  void text(std::string value) {
    // Tight list items carry text with no paragraph around it, and text can also follow a nested
    // list that closed the block; both get a paragraph here.
    if (!open) start(MarkdownBlockNode::Kind::Paragraph);
    tree.blocks.back().runs.push_back(styled(std::move(value)));
  }
};

// Turns the named entities listed here and numeric ones into UTF-8. Any other entity comes back as
// written, so the reader sees its source text.
std::string decode_entity(std::string_view e) {
  if (e == "&amp;") return "&";
  if (e == "&lt;") return "<";
  if (e == "&gt;") return ">";
  if (e == "&quot;") return "\"";
  if (e == "&apos;") return "'";
  if (e == "&nbsp;") return "\u00A0";
  // More than three characters means at least one between "&#" and ";", which keeps digits.front()
  // below valid.
  if (e.size() > 3 && e.starts_with("&#") && e.ends_with(';')) {
    // Drops the two leading characters and the semicolon: "&#x41;" has 6 characters, so 3 are
    // taken from offset 2, giving "x41".
    std::string_view digits = e.substr(2, e.size() - 3);
    const bool hex = digits.front() == 'x' || digits.front() == 'X';
    if (hex) digits.remove_prefix(1);
    std::uint32_t cp = 0;
    // Eight digits cannot overflow 32 bits: the largest hex value is 0xFFFFFFFF and the largest
    // decimal one 99999999. "&#x;" has no digit left after the x and fails here.
    bool ok = !digits.empty() && digits.size() <= 8;
    for (const char c : digits) {
      if (!ok) break;
      unsigned v = 0;
      if (c >= '0' && c <= '9') {
        v = static_cast<unsigned>(c - '0');
      } else if (hex && c >= 'a' && c <= 'f') {
        v = static_cast<unsigned>(c - 'a' + 10);
      } else if (hex && c >= 'A' && c <= 'F') {
        v = static_cast<unsigned>(c - 'A' + 10);
      } else {
        ok = false;
        break;
      }
      // For "x41" this gives 4, then 4 * 16 + 1 = 65, the letter A.
      cp = cp * (hex ? 16u : 10u) + v;
    }
    if (!ok) return std::string(e);
    // Nothing, surrogates and past the last code point are the replacement character.
    if (cp == 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
    std::string out;
    utf8_append(out, cp);
    return out;
  }
  return std::string(e);
}

// md4c hands attributes in pieces: plain text (escapes already resolved),
// entities, and NUL characters.
std::string attribute(const MD_ATTRIBUTE& a) {
  std::string out;
  // Without the piece arrays the text is taken whole, with no entities decoded.
  if (a.substr_offsets == nullptr || a.substr_types == nullptr) return std::string(a.text, a.size);
  // The offsets end with one equal to the size, which stops the loop and makes reading entry i + 1
  // valid for the last piece.
  for (std::size_t i = 0; a.substr_offsets[i] < a.size; ++i) {
    const MD_OFFSET begin = a.substr_offsets[i];
    const MD_OFFSET end = a.substr_offsets[i + 1];
    const std::string_view part(a.text + begin, end - begin);
    switch (a.substr_types[i]) {
      case MD_TEXT_ENTITY:
        out += decode_entity(part);
        break;
      case MD_TEXT_NULLCHAR:
        out += "\uFFFD";
        break;
      default:
        out += part;
        break;
    }
  }
  return out;
}

// Opens blocks and tracks nesting. Returning 0 tells md4c to go on; any other value would end the
// parse.
int enter_block(MD_BLOCKTYPE type, void* detail, void* user) {
  auto& b = *static_cast<TreeBuilder*>(user);
  switch (type) {
    case MD_BLOCK_UL:
      b.lists.emplace_back(false, 0);
      break;
    case MD_BLOCK_OL:
      // The number counts up as items arrive: a list starting at 3 gives "3.", then "4.".
      b.lists.emplace_back(true, static_cast<MD_BLOCK_OL_DETAIL*>(detail)->start);
      break;
    case MD_BLOCK_LI:
      // In a tight list the parent item's text may still be open when a nested item begins.
      // Closing it makes the nested text start a block of its own, with its own depth and bullet.
      if (b.open) b.close();
      if (!b.lists.empty() && b.lists.back().first) {
        b.pending_bullet = std::to_string(b.lists.back().second++) + ".";
      } else {
        b.pending_bullet = "\u2022";
      }
      break;
    case MD_BLOCK_QUOTE:
      ++b.quote_depth;
      break;
    case MD_BLOCK_P:
    case MD_BLOCK_HTML:
      b.start(MarkdownBlockNode::Kind::Paragraph);
      break;
    case MD_BLOCK_H:
      b.start(MarkdownBlockNode::Kind::Heading, static_cast<MD_BLOCK_H_DETAIL*>(detail)->level);
      break;
    case MD_BLOCK_CODE:
      b.start(MarkdownBlockNode::Kind::Code);
      break;
    case MD_BLOCK_HR:
      b.start(MarkdownBlockNode::Kind::Rule);
      // Closed at once, so text that follows cannot land in the rule, whose runs are not drawn.
      b.close();
      break;
    default:
      break;
  }
  return 0;
}

// Undoes what enter_block counted and closes the block, so later text starts a new one with the
// depths then in force.
int leave_block(MD_BLOCKTYPE type, void*, void* user) {
  auto& b = *static_cast<TreeBuilder*>(user);
  switch (type) {
    case MD_BLOCK_UL:
    case MD_BLOCK_OL:
      // Removes the inner list only, so an outer ordered list goes on with its own next number.
      if (!b.lists.empty()) b.lists.pop_back();
      b.close();
      break;
    case MD_BLOCK_QUOTE:
      if (b.quote_depth > 0) --b.quote_depth;
      b.close();
      break;
    case MD_BLOCK_LI:
    case MD_BLOCK_P:
    case MD_BLOCK_HTML:
    case MD_BLOCK_H:
    case MD_BLOCK_CODE:
      b.close();
      break;
    default:
      break;
  }
  return 0;
}

// Changes the style that styled() reads; no run is made until text arrives. md4c pairs each entry
// with a leave_span, which keeps the counters balanced.
int enter_span(MD_SPANTYPE type, void* detail, void* user) {
  auto& b = *static_cast<TreeBuilder*>(user);
  switch (type) {
    case MD_SPAN_STRONG:
      ++b.span.bold;
      break;
    case MD_SPAN_EM:
    case MD_SPAN_U:
      ++b.span.italic;
      break;
    case MD_SPAN_CODE:
      ++b.span.code;
      break;
    case MD_SPAN_DEL:
      ++b.span.strike;
      break;
    case MD_SPAN_A:
      b.span.links.push_back(attribute(static_cast<MD_SPAN_A_DETAIL*>(detail)->href));
      break;
    case MD_SPAN_IMG: {
      // The alt text shows in italics; the picture itself is never fetched.
      ++b.span.italic;
      // Pushed over any link around the image, so the alt text shows the picture's address on
      // hover; the outer target is back in force once leave_span pops it.
      b.span.links.push_back(attribute(static_cast<MD_SPAN_IMG_DETAIL*>(detail)->src));
      break;
    }
    default:
      break;
  }
  return 0;
}

int leave_span(MD_SPANTYPE type, void*, void* user) {
  auto& b = *static_cast<TreeBuilder*>(user);
  switch (type) {
    case MD_SPAN_STRONG:
      --b.span.bold;
      break;
    case MD_SPAN_EM:
    case MD_SPAN_U:
      --b.span.italic;
      break;
    case MD_SPAN_CODE:
      --b.span.code;
      break;
    case MD_SPAN_DEL:
      --b.span.strike;
      break;
    case MD_SPAN_A:
      if (!b.span.links.empty()) b.span.links.pop_back();
      break;
    case MD_SPAN_IMG: {
      // Before the address is added below, so that it is upright unless another italic span
      // surrounds it.
      --b.span.italic;
      // A copy, because the pop on the next line destroys the string it is read from.
      const std::string src = b.span.links.empty() ? std::string() : b.span.links.back();
      if (!b.span.links.empty()) b.span.links.pop_back();
      if (!src.empty()) {
        // The image's address as a link of its own, under the link rule.
        b.span.links.push_back(src);
        // An image with alt text "map" and source "a.png" reads "map (a.png)", with "map" in
        // italics.
        b.text(" (" + src + ")");
        b.span.links.pop_back();
      }
      break;
    }
    default:
      break;
  }
  return 0;
}

// Each call adds a run, so one sentence may be many runs; layout must treat them as continuous
// text. A hard break is a newline inside a run, a soft one is a space.
int on_text(MD_TEXTTYPE type, const MD_CHAR* text, MD_SIZE size, void* user) {
  auto& b = *static_cast<TreeBuilder*>(user);
  const std::string_view t(text, size);
  switch (type) {
    case MD_TEXT_NULLCHAR:
      b.text("\uFFFD");
      break;
    case MD_TEXT_BR:
      b.text("\n");
      break;
    case MD_TEXT_SOFTBR:
      b.text(" ");
      break;
    case MD_TEXT_ENTITY:
      b.text(decode_entity(t));
      break;
    default:
      // Normal text, code, and inline HTML, which is shown as written.
      b.text(std::string(t));
      break;
  }
  return 0;
}

// Parses one piece into blocks whose runs already hold colours, fonts and sizes. The result fits
// only the style in force now, which is why the caller puts text_style_key in the key.
std::shared_ptr<MarkdownTree> parse_tree(std::string_view chunk) {
  TreeBuilder builder;
  MD_PARSER parser{};
  parser.abi_version = 0;
  // Strikethrough and bare web addresses are recognised. Table syntax is not asked for, since
  // tables are separated before this step.
  parser.flags = MD_FLAG_STRIKETHROUGH | MD_FLAG_PERMISSIVEURLAUTOLINKS | MD_FLAG_PERMISSIVEWWWAUTOLINKS;
  parser.enter_block = enter_block;
  parser.leave_block = leave_block;
  parser.enter_span = enter_span;
  parser.leave_span = leave_span;
  parser.text = on_text;
  md_parse(chunk.data(), static_cast<MD_SIZE>(chunk.size()), &parser, &builder);
  // Code blocks end in a newline md4c keeps; it would add an empty row.
  for (auto& block : builder.tree.blocks) {
    // Done after parsing because md4c sends the text in pieces, and only then is it known which
    // run is the last.
    if (block.kind == MarkdownBlockNode::Kind::Code && !block.runs.empty()) {
      std::string& last = block.runs.back().text;
      while (!last.empty() && last.back() == '\n') last.pop_back();
    }
  }
  return std::make_shared<MarkdownTree>(std::move(builder.tree));
}

// Caches grow with every new text; a long session drops them now and then.
template <class Map>
void bound(Map& map) {
  // Empties the whole map, so it must run before the new entry is added: afterwards it would drop
  // that entry and leave the caller's iterator dangling.
  if (map.size() > 1024) map.clear();
}

// Fenced and indented code sit on the same fill.
Rgba code_block_fill() { return scale_color(tt().extreme_bg, 0.82f); }

// A code field's rows and widest line, measured once per text and style
// rather than every frame.
struct CodeMeasure {
  float lines = 1;
  float longest = 0;
};
CodeMeasure cached_code_measure(std::string_view shown) {
  static std::unordered_map<std::uint64_t, CodeMeasure> cache;
  // The style is part of the key because the widest line depends on the font and its size.
  const std::uint64_t key = fnv1a64(shown) ^ text_style_key();
  auto it = cache.find(key);
  if (it == cache.end()) {
    bound(cache);
    ImFont* mono = mono_font();
    CodeMeasure m;
    // Newlines plus one: "a\nb" is two rows, and an empty text is one.
    m.lines = static_cast<float>(std::count(shown.begin(), shown.end(), '\n') + 1);
    m.longest = text_extent(mono, mono->FontSize, shown).x;
    it = cache.emplace(key, m).first;
  }
  return it->second;
}

// Routes a click. With a state, a target registered as a hook is only marked, and
// collect_link_hook_clicks acts on it after the blocks are drawn. Otherwise the target's class
// decides, and one of kind None does nothing.
void handle_link_click(MarkdownState* state, const std::string& target) {
  if (state) {
    auto hook = state->hooks.find(target);
    if (hook != state->hooks.end()) {
      hook->second = true;
      // Lets collect_link_hook_clicks skip the walk over the hooks in frames without a click.
      state->hook_clicked = true;
      return;
    }
  }
  const LinkClick click = classify_link_click(target);
  switch (click.kind) {
    case LinkClick::Kind::File:
      store_pending_file_link(click.value);
      break;
    case LinkClick::Kind::Memory:
      store_pending_memory_link(click.value);
      break;
    case LinkClick::Kind::External:
      open_external_link(click.value);
      break;
    case LinkClick::Kind::None:
      break;
  }
}

// Hover text and clicks of the link under the pointer.
void link_interaction(MarkdownState* state, const std::string& target) {
  const LinkClick click = classify_link_click(target);
  if (click.kind != LinkClick::Kind::None) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
  // Passed as an argument, not as the format, so a percent sign in an address is shown as it is.
  show_tooltip("%s", target.c_str());
  if (ImGui::IsMouseClicked(ImGuiMouseButton_Left)) handle_link_click(state, target);
}

// Draws the blocks from top to bottom at the cursor, each moved right by its nesting, with bullets
// and quote bars in the space left free. Trees are not const here because layouts and code heights
// are filled in on first draw.
void draw_tree(MarkdownState& state, MarkdownTree& tree) {
  ImDrawList* dl = ImGui::GetWindowDrawList();
  for (MarkdownBlockNode& block : tree.blocks) {
    // A block two lists deep inside one quote moves right by 2 * 16 + 12 = 44.
    const float indent =
        static_cast<float>(block.list_depth) * 16.0f + static_cast<float>(block.quote_depth) * 12.0f;
    const ImVec2 start = ImGui::GetCursorScreenPos();
    if (block.kind == MarkdownBlockNode::Kind::Rule) {
      const float w = std::max(avail_width(), 1.0f);
      ImGui::Dummy(ImVec2(w, 7));
      dl->AddLine(ImVec2(start.x, start.y + 3), ImVec2(start.x + w, start.y + 3),
                  im_colour(tt().widget_stroke), 1);
      // A rule has neither bullet nor runs, and the cursor was not moved right, so nothing below
      // applies to it.
      continue;
    }
    if (indent > 0) ImGui::SetCursorScreenPos(ImVec2(start.x + indent, start.y));
    if (block.bullet == "\u2022") {
      dl->AddCircleFilled(ImVec2(start.x + indent - 8, start.y + body_size() * 0.55f), 2.2f,
                          im_colour(tt().weak_text));
    } else if (!block.bullet.empty()) {
      // Numbers are right-aligned: each ends 4 before the text, so "9." and "10." line up at the
      // dot.
      const float bw = text_extent(body_font(), body_size(), block.bullet).x;
      dl->AddText(body_font(), body_size(), ImVec2(start.x + indent - bw - 4, start.y),
                  im_colour(tt().weak_text), block.bullet.c_str());
    }
    // Makes the block a single item, so the quote bar can take its bottom from the group's
    // rectangle.
    ImGui::BeginGroup();
    {
      PinWidth pin(std::max(avail_width(), 1.0f));
      if (block.kind == MarkdownBlockNode::Kind::Code) {
        const float w = std::max(avail_width(), 1.0f);
        const ImVec2 p = ImGui::GetCursorScreenPos();
        // Measured once with a width no line reaches, so only the newlines in the text make rows.
        // The fill needs the height before the text is drawn over it.
        if (block.code_height < 0) block.code_height = layout_rich(block.runs, 1e9f).height;
        const float h = block.code_height;
        dl->AddRectFilled(p, ImVec2(p.x + w, p.y + h + 8), im_colour(code_block_fill()), 4);
        // Half of the 8 added to the fill's height goes above the text; the rest is left below.
        ImGui::SetCursorScreenPos(ImVec2(p.x + 6, p.y + 4));
      }
      if (auto hovered = rich_label(block.runs, &block.cache))
        link_interaction(&state, block.runs[*hovered].link);
    }
    ImGui::EndGroup();
    if (block.quote_depth > 0) {
      // Reads the group just ended, so no other item may come between. The bar spans this block
      // only; a quote of several blocks gets one bar for each.
      const ImVec2 end = ImGui::GetItemRectMax();
      dl->AddLine(ImVec2(start.x + 3, start.y), ImVec2(start.x + 3, end.y), im_colour(tt().weak_text), 2);
    }
    if (indent > 0) {
      // Back to the column's left edge for the next block.
      ImGui::SetCursorScreenPos(ImVec2(start.x, ImGui::GetCursorScreenPos().y));
    }
  }
}

// Items of a wrapping row: each is placed after the previous one when it
// fits before the right edge, else on a new line.
class FlowRow {
 public:
  // The right edge is fixed here, so the row must be made where its first item will start and
  // before anything moves the cursor.
  explicit FlowRow(float spacing_x)
      : spacing_(spacing_x), right_(ImGui::GetCursorScreenPos().x + std::max(avail_width(), 1.0f)) {}
  // Call with the item's width before drawing it, and placed() right after. With the edge at 300,
  // the last item ending at 250 and a spacing of 4, a width of 40 ends at 294 and stays on the
  // line; 50 would end at 304 and goes to the next.
  void place(float width) {
    if (!first_) {
      const float x = last_right_ + spacing_;
      if (x + width <= right_) ImGui::SameLine(0, spacing_);
    }
    first_ = false;
  }
  // Reads ImGui's last item, so it must follow the item directly, before anything else is
  // submitted.
  void placed() { last_right_ = ImGui::GetItemRectMax().x; }

 private:
  float spacing_;
  float right_;
  float last_right_ = 0;
  bool first_ = true;
};

// Draws a file or memory link as a framed chip. Its width is settled first, since the row needs it
// to decide about wrapping; a text wider than the room is cut short rather than wrapped.
void app_link_chip(const InlineSegment& seg, FlowRow& row) {
  const TranscriptTheme& th = tt();
  const Rgba h = th.hyperlink;
  const float max_w = std::max(avail_width(), 48.0f);
  // The text's width plus 10, but no more than the available width or 48, whichever is larger:
  // with 200 available, a text of 120 gives 130 and one of 400 gives 200.
  const float w = std::min(text_extent(body_font(), body_size(), seg.text).x + 10.0f, max_w);
  row.place(w);
  ImGui::PushID(seg.target.c_str());
  FramedGroup chip(outlined_frame(scale_color(h, 0.4f), scale_color(h, th.dark ? 0.2f : 0.12f), 5, 1, 4, w),
                   "app_link_chip");
  {
    TextStyle ts = body_style(h);
    ts.wrap = Wrap::Truncate;
    label(seg.text, ts);
  }
  chip.end();
  ImGui::PopID();
  row.placed();
  probe_last_item(seg.target);
  // Asked after end(), when the chip's rectangle is complete. The hover fill therefore lands over
  // the text already drawn.
  if (chip.hovered()) {
    ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    ImGui::GetWindowDrawList()->AddRectFilled(im_min(chip.rect()), im_max(chip.rect()),
                                              im_colour(scale_color(h, th.dark ? 0.32f : 0.2f)), 4);
    // A file target is shown without its scheme, even when that is repeated; a memory target keeps
    // its own.
    std::string_view hover = seg.target;
    while (hover.starts_with(kFileLinkScheme)) hover.remove_prefix(kFileLinkScheme.size());
    show_tooltip("%.*s", static_cast<int>(hover.size()), hover.data());
  }
  // No state is passed, so hooks are passed over and the click acts at once.
  if (chip.clicked()) handle_link_click(nullptr, seg.target);
}

// A link in an app-link line that is neither a file nor a memory. It is measured in the body font
// and placed whole in the row.
void hyperlink_item(const InlineSegment& seg, FlowRow& row) {
  const float w = text_extent(body_font(), body_size(), seg.text).x;
  row.place(w);
  RichRun run;
  run.text = seg.text;
  link_run(run, seg.target);
  ImGui::PushID(seg.target.c_str());
  const auto hovered = rich_label({run});
  ImGui::PopID();
  row.placed();
  probe_last_item(seg.target);
  // Without a state there are no hooks to look up, so the click goes by the target's class.
  if (hovered) link_interaction(nullptr, seg.target);
}

// Parsed once per text, not every frame.
std::shared_ptr<const std::vector<InlineSegment>> cached_segments(std::string_view text) {
  // Keyed by the text alone, since parsing does not involve the style. The entries are shared
  // pointers, so a caller that keeps one is not affected when the map is emptied.
  static std::unordered_map<std::uint64_t, std::shared_ptr<const std::vector<InlineSegment>>> cache;
  const std::uint64_t key = fnv1a64(text);
  auto it = cache.find(key);
  if (it == cache.end()) {
    bound(cache);
    it = cache.emplace(key, std::make_shared<const std::vector<InlineSegment>>(parse_inline_segments(text)))
             .first;
  }
  return it->second;
}

// A table's measure per (cells, width).
TableMeasure cached_measure(const std::vector<std::string>& header,
                            const std::vector<std::vector<std::string>>& rows, float avail) {
  static std::unordered_map<std::uint64_t, TableMeasure> cache;
  // The hash runs on through all cells, each call seeded with the result so far, so their order
  // counts.
  std::uint64_t key = kFnv64Offset;
  const auto mix = [&key](std::string_view cell) {
    key = fnv1a64(cell, key);
    // A mark after each cell keeps the boundaries in the key: without it the cells "ab", "c" and
    // "a", "bc" would hash alike.
    key = fnv1a64(std::string_view("\x1f", 1), key);
  };
  for (const std::string& cell : header) mix(cell);
  for (const auto& row : rows) {
    for (const std::string& cell : row) mix(cell);
    key = fnv1a64(std::string_view("\x1e", 1), key);
  }
  std::uint32_t width_bits = 0;
  // The float's exact bits are used, so any change of width measures the table again.
  std::memcpy(&width_bits, &avail, sizeof width_bits);
  // The added 1 keeps a width of zero, whose bits are all zero, from dropping out of the key.
  key ^= (static_cast<std::uint64_t>(width_bits) + 1) * 0x9E3779B97F4A7C15ull;
  key ^= text_style_key() * 0xC2B2AE3D27D4EB4Full;
  auto it = cache.find(key);
  if (it == cache.end()) {
    bound(cache);
    it = cache.emplace(key, measure_table(header, rows, avail)).first;
  }
  return it->second;
}

// An inline label's runs, and their layout per width.
struct InlineLabel {
  std::vector<RichRun> runs;
  RichLabelCache layout;
};

}  // namespace

// Pushes all eight bytes, as the integer form of PushID takes an int and would lose the upper
// half. The caller must pop it.
void push_salt(std::uint64_t salt) {
  const char* bytes = reinterpret_cast<const char*>(&salt);
  ImGui::PushID(bytes, bytes + sizeof salt);
}

// The number changes the seed, so the same text shown twice gets two salts when n differs, and its
// widgets do not share ImGui ids. With n at 0 the seed is the plain offset.
std::uint64_t id_salt_of(std::string_view text, std::uint64_t n) {
  return fnv1a64(text, kFnv64Offset ^ (n * 0x9E3779B97F4A7C15ull));
}

// Replaces the desktop opener for external links; an empty one brings it back.
void set_link_opener(LinkOpener opener) { opener_slot() = std::move(opener); }

void set_desktop_opener_program(std::string program) { desktop_opens().program = std::move(program); }

// Hands over the notice and clears it, so each is returned once. There is room for one: a second
// failure before this call replaces the first.
std::optional<std::string> take_link_open_notice() {
  DesktopOpens& d = desktop_opens();
  std::lock_guard lock(d.mutex);
  return std::exchange(d.notice, std::nullopt);
}

// False means the target was refused and nothing was started. True means it was handed to an
// opener, not that it opened: with the desktop opener a failure comes later, as a notice.
bool open_external_link(std::string_view target) {
  if (!is_openable_link_target(target)) return false;
  const std::string t(target);
  if (opener_slot()) {
    opener_slot()(t);
  } else {
    desktop_open(t);
  }
  return true;
}

void store_pending_file_link(std::string_view path) {
  store_pending_text("pending_mossvane_file", std::string(path));
}

// Returns the blocks of a text, preparing them when no entry matches the text, index, generation
// and source. The shared pointer keeps them usable even if the map is emptied later.
std::shared_ptr<const PreparedMarkdown> prepared_markdown(MarkdownState& state, std::string_view text,
                                                          const FileNameIndex* file_index, MarkdownSource source) {
  // Which index (and which state of it) decides which names become links.
  const auto index_bits = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(file_index));
  // Text prepared as a document and as chat gives different blocks, so the two must not share an
  // entry.
  const std::uint64_t source_bits = source == MarkdownSource::Document ? 0x646f63756d656e74ull : 0;
  // The index's address does not change when its contents do, so the generation has to, or old
  // links would be returned. The added constant makes a null index count in the key as well.
  const std::uint64_t key = fnv1a64(text) ^ (state.file_index_generation * 0x9E3779B97F4A7C15ull) ^
                            ((index_bits + 0x5bd1e995ull) * 0xC2B2AE3D27D4EB4Full) ^ source_bits;
  auto it = state.prepared.find(key);
  if (it != state.prepared.end()) return it->second;
  // Run only on a miss, before the new entry goes in.
  bound(state.prepared);
  auto prepared = std::make_shared<const PreparedMarkdown>(source == MarkdownSource::Document
                                                               ? prepare_document_markdown(text)
                                                               : prepare_chat_markdown(text, file_index));
  state.prepared.emplace(key, prepared);
  return prepared;
}

namespace {

// What a block holds, for knowing that a height kept for it is still its own.
ImGuiID block_content_key(const MarkdownBlock& block) {
  // The seeds 1, 2 and 3 keep the kinds apart: prose and code holding the same words get different
  // keys.
  if (const auto* prose = std::get_if<ProseBlock>(&block))
    return ImHashData(prose->text.data(), prose->text.size(), 1);
  if (const auto* code = std::get_if<CodeBlock>(&block))
    return ImHashData(code->code.data(), code->code.size(), ImHashStr(code->language.c_str(), 0, 2));
  const auto& table = std::get<TableBlock>(block);
  ImGuiID key = 3;
  for (const std::string& cell : table.header) key = ImHashData(cell.data(), cell.size(), key);
  for (const auto& row : table.rows) {
    for (const std::string& cell : row) key = ImHashData(cell.data(), cell.size(), key);
  }
  return key;
}

// What a draw list held at a point, to take back what was drawn after it.
// Only the last two commands can change in place (a merge folds the newest
// into the one before), so those two are kept whole.
class DrawListMark {
 public:
  // Copies sizes and header rather than contents: drawing appends, so going back mostly means
  // cutting the buffers to these lengths.
  explicit DrawListMark(ImDrawList& list)
      : list_(list),
        cmds_(list.CmdBuffer.Size),
        idx_(list.IdxBuffer.Size),
        vtx_(list.VtxBuffer.Size),
        vtx_current_(list._VtxCurrentIdx),
        header_(list._CmdHeader) {
    // From the newest back, and stopping early when the list has only one command or none.
    for (int i = 0; i < 2 && i < cmds_; ++i) tail_[i] = list.CmdBuffer[cmds_ - 1 - i];
  }
  // Valid while the list has only grown since the mark, and with the same clip rectangles and
  // textures pushed as then, since the stacks themselves are not restored.
  void take_back() {
    list_.CmdBuffer.resize(cmds_);
    for (int i = 0; i < 2 && i < cmds_; ++i) list_.CmdBuffer[cmds_ - 1 - i] = tail_[i];
    list_.IdxBuffer.resize(idx_);
    list_.VtxBuffer.resize(vtx_);
    list_._VtxCurrentIdx = vtx_current_;
    // Worked out from the start of the buffer, not saved at the mark, because the buffer may have
    // moved when it grew.
    list_._VtxWritePtr = list_.VtxBuffer.Data + vtx_;
    list_._IdxWritePtr = list_.IdxBuffer.Data + idx_;
    list_._CmdHeader = header_;
  }

 private:
  ImDrawList& list_;
  int cmds_, idx_, vtx_;
  unsigned int vtx_current_;
  ImDrawCmdHeader header_;
  ImDrawCmd tail_[2]{};
};

// A block out of sight takes its room without its drawing staying in the
// window's draw list: one whose height is known for its text and width is
// not drawn at all, and one seen for the first time is drawn to be
// measured, then what it drew is taken back. A reply of a few hundred
// kilobytes would otherwise put every block's frames and glyphs into the
// list each frame: slow, and past the 65,536 vertices a 16-bit index
// reaches on a renderer that cannot offset them.
class BlockRoom {
 public:
  // Decides whether the block can be skipped and, if so, takes up its room. It must be made at the
  // block's top, before any of it is drawn, since the mark and the starting position are taken
  // here.
  BlockRoom(std::size_t index, const MarkdownBlock& block, float width)
      : mark_(*ImGui::GetWindowDrawList()), width_(width) {
    // The width counts in whole points: 412.2 and 412.9 share a height, while 413 is measured
    // anew. The ids pushed by the caller keep two messages apart.
    const int at[2] = {static_cast<int>(index), static_cast<int>(std::floor(width))};
    key_ = ImHashData(at, sizeof(at), ImGui::GetID("block_room"));
    content_ = block_content_key(block);
    top_ = ImGui::GetCursorPosY();
    top_screen_ = ImGui::GetCursorScreenPos();
    ImGuiStorage& storage = *ImGui::GetStateStorage();
    const float known = storage.GetFloat(key_, -1.0f);
    // No height yet, or one kept for other content, as when a growing reply changes the block at
    // this index: draw it and measure.
    if (known < 0 || static_cast<ImGuiID>(storage.GetInt(key_ + 1, 0)) != content_) return;
    const ImVec2 at_screen = ImGui::GetCursorScreenPos();
    if (ImGui::IsRectVisible(at_screen, ImVec2(at_screen.x + width, at_screen.y + known))) return;
    // ImGui adds the item spacing after the dummy, and the kept height already includes it. A
    // height of 60 with a spacing of 5 makes a dummy of 55, and the cursor still moves by 60.
    ImGui::Dummy(ImVec2(1, std::max(known - ImGui::GetStyle().ItemSpacing.y, 0.0f)));
    skipped_ = true;
  }
  bool skipped() const { return skipped_; }
  // After the block was drawn: its height kept for the frames it is away.
  void drawn() {
    // Stored on every draw, so a block that changes height while in sight is up to date when it
    // scrolls away. The two values sit at neighbouring keys.
    ImGuiStorage& storage = *ImGui::GetStateStorage();
    storage.SetFloat(key_, ImGui::GetCursorPosY() - top_);
    storage.SetInt(key_ + 1, static_cast<int>(content_));
    const float bottom = ImGui::GetCursorScreenPos().y;
    // The block has its height now; what it added to the window's list is dropped if none of it
    // can be seen.
    if (!ImGui::IsRectVisible(top_screen_, ImVec2(top_screen_.x + width_, bottom))) mark_.take_back();
  }

 private:
  DrawListMark mark_;
  float width_ = 0;
  ImVec2 top_screen_{};
  ImGuiID key_ = 0;
  ImGuiID content_ = 0;
  float top_ = 0;
  bool skipped_ = false;
};

}  // namespace

// Prepares the text, then draws or skips each block in turn. Everything is under the salt, so
// equal blocks in two messages keep separate ids and heights.
void show_markdown_body(MarkdownState& state, std::string_view text, std::uint64_t id_salt,
                        const FileNameIndex* file_index, MarkdownSource source) {
  push_salt(id_salt);
  const float w = std::max(avail_width(), 1.0f);
  ImGui::BeginGroup();
  {
    PinWidth pin(w);
    const auto prepared = prepared_markdown(state, text, file_index, source);
    // Registered before drawing, because handle_link_click marks only targets it finds here. An
    // entry already present keeps its flag.
    for (const std::string& target : prepared->hook_targets) state.hooks.try_emplace(target, false);
    for (std::size_t b = 0; b < prepared->blocks.size(); ++b) {
      const MarkdownBlock& block = prepared->blocks[b];
      BlockRoom room(b, block, w);
      // The room is already taken, and calling drawn() for a skipped block would overwrite its
      // height.
      if (room.skipped()) continue;
      if (const auto* prose = std::get_if<ProseBlock>(&block)) {
        show_markdown_chunk(state, prose->text);
      } else if (const auto* code = std::get_if<CodeBlock>(&block)) {
        show_code_block(id_salt, code->number, code->language, code->code);
      } else if (const auto* table = std::get_if<TableBlock>(&block)) {
        show_markdown_table(id_salt, table->number, table->header, table->rows);
      }
      room.drawn();
    }
    // After all blocks, so a click made while drawing is acted on in the same frame.
    collect_link_hook_clicks(state);
  }
  ImGui::EndGroup();
  ImGui::PopID();
}

// Splits prose into app-link lines, drawn as flowing items, and the rest, which goes through md4c.
// The split and the trees are cached separately, as only the trees depend on the style.
void show_markdown_chunk(MarkdownState& state, std::string_view chunk) {
  const std::uint64_t chunk_key = fnv1a64(chunk);
  auto found = state.pieces.find(chunk_key);
  if (found == state.pieces.end()) {
    bound(state.pieces);
    found =
        state.pieces
            .emplace(chunk_key, std::make_shared<const std::vector<ChunkPiece>>(split_app_link_lines(chunk)))
            .first;
  }
  // A reference of its own, so the pieces stay alive while drawing even if the map is emptied.
  const std::shared_ptr<const std::vector<ChunkPiece>> pieces = found->second;
  for (const ChunkPiece& piece : *pieces) {
    if (piece.app_link_line) {
      show_app_link_line(piece.text);
      continue;
    }
    // Runs carry the theme's colours and fonts: a new style parses again.
    const std::uint64_t key = fnv1a64(piece.text) ^ text_style_key();
    auto it = state.trees.find(key);
    if (it == state.trees.end()) {
      bound(state.trees);
      it = state.trees.emplace(key, parse_tree(piece.text)).first;
    }
    // Held for the same reason as the pieces: draw_tree works on it by reference.
    const std::shared_ptr<MarkdownTree> tree = it->second;
    draw_tree(state, *tree);
  }
}

// Lays out one line with chips, links and words as separate items that wrap one by one. The
// spacing is changed in the shared style, so every way out must reach the line that restores it.
void show_app_link_line(std::string_view line) {
  ImGuiStyle& style = ImGui::GetStyle();
  const ImVec2 old_spacing = style.ItemSpacing;
  style.ItemSpacing = ImVec2(4, 3);
  ImGui::PushID(line.data(), line.data() + line.size());
  ImGui::BeginGroup();
  FlowRow row(4);
  for (const InlineSegment& seg : *cached_segments(line)) {
    using K = InlineSegment::Kind;
    switch (seg.kind) {
      case K::Text:
      case K::Bold:
      case K::Italic: {
        TextStyle ts = seg.kind == K::Bold     ? strong_style()
                       : seg.kind == K::Italic ? italic_style()
                                               : body_style();
        ts.wrap = Wrap::None;
        // Each word is its own item, so the line can wrap between words. Blanks are not drawn; the
        // row's spacing stands for them, and several in a row look like one.
        std::size_t i = 0;
        const std::string_view t = seg.text;
        while (i < t.size()) {
          while (i < t.size() && (t[i] == ' ' || t[i] == '\t')) ++i;
          std::size_t j = i;
          while (j < t.size() && t[j] != ' ' && t[j] != '\t') ++j;
          if (j > i) {
            const std::string_view word = t.substr(i, j - i);
            row.place(text_extent(ts.font ? ts.font : body_font(), body_size(), word).x);
            // The word's byte offset is its id: in "see the" the words get 0 and 4, so a repeated
            // word within the segment stays distinct.
            ImGui::PushID(static_cast<int>(i));
            label(word, ts);
            ImGui::PopID();
            row.placed();
          }
          i = j;
        }
        break;
      }
      case K::Code: {
        // Placed as one item and not split, so blanks inside code are kept.
        TextStyle ts = mono_style();
        ts.wrap = Wrap::None;
        ts.background = tt().code_bg;
        row.place(text_extent(mono_font(), ts.size, seg.text).x);
        label(seg.text, ts);
        row.placed();
        break;
      }
      case K::Link:
        if (seg.target.starts_with(kFileLinkScheme) || seg.target.starts_with(kMemLinkScheme)) {
          app_link_chip(seg, row);
        } else {
          hyperlink_item(seg, row);
        }
        break;
    }
  }
  ImGui::EndGroup();
  ImGui::PopID();
  style.ItemSpacing = old_spacing;
}

// Passes on marked hooks, at most one file and one memory per call. All marks are cleared,
// including those not chosen, so none is left to fire in a later frame.
void collect_link_hook_clicks(MarkdownState& state) {
  if (!state.hook_clicked) return;
  state.hook_clicked = false;
  std::optional<std::string> path;
  std::optional<std::string> memory;
  for (auto& [target, clicked] : state.hooks) {
    if (!clicked) continue;
    clicked = false;
    if (!path && target.starts_with(kFileLinkScheme)) path = target.substr(kFileLinkScheme.size());
    if (!memory && target.starts_with(kMemLinkScheme)) memory = target.substr(kMemLinkScheme.size());
  }
  if (path) store_pending_file_link(*path);
  if (memory) store_pending_memory_link(std::move(*memory));
}

// Draws a frame with the language and a copy button on top and the code in a selectable field
// below. The salt and number form the ids, so equal blocks keep separate scroll and selection.
void show_code_block(std::uint64_t id_salt, std::uint32_t n, std::string_view language,
                     std::string_view code) {
  const TranscriptTheme& th = tt();
  const float avail = std::max(avail_width(), 1.0f);
  push_salt(id_salt);
  ImGui::PushID("code");
  ImGui::PushID(static_cast<int>(n));
  FramedGroup frame(outlined_frame(th.widget_stroke, code_block_fill(), 8, 6, 4, avail));
  {
    const float iw = std::max(std::min(avail_width(), avail), 1.0f);
    const ImVec2 head = ImGui::GetCursorScreenPos();
    const std::string_view trimmed = trim_unicode(language);
    TextStyle caption = weak_style(true);
    caption.wrap = Wrap::None;
    label(trimmed.empty() ? std::string_view("code") : trimmed, caption);
    const std::string copy_label = icon(0xE1CA) + " Copy";
    // The button's width is worked out beforehand so that it can end at the right edge: a label of
    // 50 with padding 4 is 58 wide and starts at 342 in a row of 400.
    const float bw = ImGui::CalcTextSize(copy_label.c_str()).x + ImGui::GetStyle().FramePadding.x * 2;
    ImGui::SameLine();
    ImGui::SetCursorScreenPos(ImVec2(head.x + iw - bw, head.y));
    if (ImGui::SmallButton(copy_label.c_str()))
      ImGui::SetClipboardText(std::string(code_copy_text(code)).c_str());
    probe_last_item("Copy");
    if (ImGui::IsItemHovered()) show_tooltip("Copy code block");
    vspace(4);
    const ImVec2 p = ImGui::GetCursorScreenPos();
    ImGui::GetWindowDrawList()->AddLine(p, ImVec2(p.x + iw, p.y), im_colour(th.widget_stroke), 1);
    vspace(4);
    // A frameless read-only field: it scrolls past 320 points and lets the
    // text be selected and copied as written. The field cannot scroll
    // sideways, so it is as wide as its longest line inside a child that can.
    std::string shown(code_copy_text(code));
    // Height and width are worked out in this font, so it must be the one pushed around the field
    // below.
    ImFont* mono = mono_font();
    const ImVec2 pad = ImGui::GetStyle().FramePadding;
    const CodeMeasure measure = cached_code_measure(shown);
    // Ten lines at a font size of 14 with padding 3 give 140 + 6 + 2 = 148; thirty would give 428
    // and are held to 320.
    const float h = std::min(measure.lines * mono->FontSize + 2 * pad.y + 2, 320.0f);
    // Leaves room for the vertical scrollbar, which would otherwise cover the end of the longest
    // line.
    const float field_w = std::max(iw, measure.longest + 2 * pad.x + ImGui::GetStyle().ScrollbarSize + 4);
    const bool sideways = field_w > iw;
    ImGui::PushStyleColor(ImGuiCol_ChildBg, IM_COL32(0, 0, 0, 0));
    // Applies to the next window begun, so it has to come directly before BeginChild.
    if (sideways) ImGui::SetNextWindowContentSize(ImVec2(field_w, 0));
    // The child is taller by a scrollbar when it scrolls sideways, so the bar lies below the field
    // and not over its last row. Wheel movement over the child itself is left to the window around
    // it.
    ImGui::BeginChild(
        "code_scroll", ImVec2(iw, h + (sideways ? ImGui::GetStyle().ScrollbarSize : 0)), false,
        ImGuiWindowFlags_NoScrollWithMouse | (sideways ? ImGuiWindowFlags_HorizontalScrollbar : 0));
    ImGui::PushFont(mono);
    ImGui::PushStyleColor(ImGuiCol_FrameBg, IM_COL32(0, 0, 0, 0));
    ImGui::PushStyleColor(ImGuiCol_Text, im_colour(th.text));
    ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 0.0f);
    // ImGui wants a writable, NUL-terminated buffer even for a read-only field, hence the local
    // copy; the added 1 counts the terminator.
    ImGui::InputTextMultiline("##code_text", shown.data(), shown.size() + 1, ImVec2(field_w, h),
                              ImGuiInputTextFlags_ReadOnly);
    probe_last_item("code_text");
    ImGui::PopStyleVar();
    ImGui::PopStyleColor(2);
    ImGui::PopFont();
    ImGui::EndChild();
    // The child's background was pushed before BeginChild, so it is popped after EndChild; the
    // field's own style is popped inside.
    ImGui::PopStyleColor();
  }
  frame.end();
  ImGui::PopID();
  ImGui::PopID();
  ImGui::PopID();
  vspace(4);
}

namespace {

// Cells side by side in `count` equal columns of the available width.
void equal_columns(std::size_t count, float gap, const std::function<void(std::size_t)>& cell) {
  // Also keeps count - 1 below from wrapping round, as it is unsigned.
  if (count == 0) return;
  const float w = std::max(avail_width(), 1.0f);
  // Three columns in 316 with a gap of 8 leave 300, so each is 100 wide and they start at 0, 108
  // and 216.
  const float col = std::max((w - gap * static_cast<float>(count - 1)) / static_cast<float>(count), 1.0f);
  const ImVec2 origin = ImGui::GetCursorScreenPos();
  float bottom = origin.y;
  for (std::size_t j = 0; j < count; ++j) {
    ImGui::SetCursorScreenPos(ImVec2(origin.x + static_cast<float>(j) * (col + gap), origin.y));
    ImGui::PushID(static_cast<int>(j));
    ImGui::BeginGroup();
    {
      PinWidth pin(col);
      cell(j);
    }
    ImGui::EndGroup();
    ImGui::PopID();
    // The row is as tall as its tallest cell, which is known only once all are drawn.
    bottom = std::max(bottom, ImGui::GetItemRectMax().y);
  }
  ImGui::SetCursorScreenPos(origin);
  // The cells were placed by hand, so one item over the whole row tells ImGui its size and puts
  // the cursor below it.
  ImGui::Dummy(ImVec2(w, std::max(bottom - origin.y, 1.0f)));
}

}  // namespace

// Draws a heading row, a line and a framed row for each entry, all in equal columns. The heading
// sets the count: a shorter row is filled with empty cells, and cells beyond the count are not
// shown.
void label_with_chips(const std::vector<std::string>& header,
                      const std::vector<std::vector<std::string>>& rows) {
  const TranscriptTheme& th = tt();
  const std::size_t c = header.size();
  equal_columns(c, 8, [&](std::size_t j) { show_inline_markdown_label(header[j], true); });
  const ImVec2 p = ImGui::GetCursorScreenPos();
  ImGui::GetWindowDrawList()->AddLine(p, ImVec2(p.x + std::max(avail_width(), 1.0f), p.y),
                                      im_colour(th.widget_stroke), 1);
  vspace(4);
  for (std::size_t r = 0; r < rows.size(); ++r) {
    ImGui::PushID(static_cast<int>(r));
    {
      FramedGroup frame(outlined_frame(scale_color(th.widget_stroke, 0.7f),
                                       r % 2 == 0 ? scale_color(th.faint_bg, 0.55f) : Rgba{}, 6, 5, 4));
      equal_columns(c, 8, [&](std::size_t j) {
        show_inline_markdown_label(j < rows[r].size() ? std::string_view(rows[r][j]) : std::string_view(),
                                   false);
      });
    }
    ImGui::PopID();
  }
  vspace(4);
}

// Shows a row as heading and value pairs, one below the other, for tables laid out as cards. A
// value missing from a short row is shown empty, so its heading still appears.
void show_table_row_card(const std::vector<std::string>& header, const std::vector<std::string>& row) {
  for (std::size_t i = 0; i < header.size(); ++i) {
    if (i > 0) vspace(3);
    ImGui::PushID(static_cast<int>(i));
    TextStyle h = body_style(tt().weak_text);
    h.font = body_font();
    label(header[i], h);
    show_inline_markdown_label(i < row.size() ? std::string_view(row[i]) : std::string_view(), false);
    ImGui::PopID();
  }
}

// Draws a table in the layout its measure chose for the present width: cards, columns sharing the
// width, or columns in a child that scrolls sideways.
void show_markdown_table(std::uint64_t id_salt, std::uint32_t n, const std::vector<std::string>& header,
                         const std::vector<std::vector<std::string>>& rows) {
  const TranscriptTheme& th = tt();
  const float avail = std::max(avail_width(), 1.0f);
  // A copy, so it does not depend on the cache keeping its entry while the cells are drawn.
  const TableMeasure m = cached_measure(header, rows, avail);
  push_salt(id_salt);
  ImGui::PushID("table");
  ImGui::PushID(static_cast<int>(n));
  {
    FramedGroup frame(
        outlined_frame(scale_color(th.widget_stroke, 1.25f), Rgba{}, 8, 6, th.corner_radius, avail));
    const float w = std::max(std::min(avail_width(), avail), 1.0f);
    switch (m.layout) {
      case TableLayout::Stacked:
        for (std::size_t r = 0; r < rows.size(); ++r) {
          if (r > 0) vspace(6);
          ImGui::PushID(static_cast<int>(r));
          {
            FramedGroup group(outlined_frame(scale_color(th.widget_stroke, 0.85f),
                                             scale_color(th.faint_bg, 0.45f), 8, 6, 5));
            show_table_row_card(header, rows[r]);
          }
          ImGui::PopID();
        }
        break;
      case TableLayout::Grid: {
        PinWidth pin(w);
        label_with_chips(header, rows);
        break;
      }
      case TableLayout::Wide: {
        // Taken before BeginChild, because inside the child the same name would give another id.
        const ImGuiID height_key = ImGui::GetID("hscroll_height");
        const float* last = view_record<float>(height_key);
        // At least one point wider than the view, so this layout always has something to scroll.
        const float inner = std::max(m.total, w + 1);
        // The child needs a height before its rows exist, so it uses the one measured last time,
        // and 120 when there is none. The scrollbar is added here because the measured height
        // leaves it out.
        const float height = (last ? *last : 120.0f) + ImGui::GetStyle().ScrollbarSize;
        ImGui::SetNextWindowContentSize(ImVec2(inner, 0));
        ImGui::BeginChild("hscroll", ImVec2(w, height), false, ImGuiWindowFlags_HorizontalScrollbar);
        {
          PinWidth pin(inner);
          ImGui::BeginGroup();
          label_with_chips(header, rows);
          ImGui::EndGroup();
          // The group's real height, for the next time this table is drawn.
          view_memory_put(height_key, ImGui::GetItemRectSize().y);
        }
        ImGui::EndChild();
        break;
      }
    }
  }
  ImGui::PopID();
  ImGui::PopID();
  ImGui::PopID();
  vspace(4);
}

namespace {

// Turns the parsed segments into runs for a single label, starting each from the base look and
// changing only what its kind needs. Bold is shown by colour alone, so in a strong label it looks
// like the text around it.
std::vector<RichRun> inline_runs(std::string_view text, bool strong) {
  const TranscriptTheme& th = tt();
  const Rgba base = strong ? th.strong_text : th.text;
  std::vector<RichRun> runs;
  for (const InlineSegment& seg : *cached_segments(text)) {
    RichRun run;
    run.text = seg.text;
    run.font = body_font();
    run.colour = base;
    switch (seg.kind) {
      case InlineSegment::Kind::Text:
        break;
      case InlineSegment::Kind::Bold:
        run.colour = th.strong_text;
        break;
      case InlineSegment::Kind::Italic:
        run.font = italic_font();
        break;
      case InlineSegment::Kind::Code:
        run.font = mono_font();
        run.size = body_size() * 0.95f;
        run.background = th.code_bg;
        break;
      case InlineSegment::Kind::Link:
        // Shown as a link when it is one that opens; the label does not act on clicks.
        link_run(run, seg.target);
        break;
    }
    runs.push_back(std::move(run));
  }
  return runs;
}

}  // namespace

Rect show_inline_markdown_label(std::string_view text, bool strong) {
  // Runs carry the theme's colours and fonts: a new style builds them again.
  static std::unordered_map<std::uint64_t, InlineLabel> cache;
  // The strong flag is in the key because the base colour is stored in the runs: a heading and a
  // cell with the same words need separate entries.
  const std::uint64_t key = fnv1a64(text) ^ text_style_key() ^ (strong ? 0x5bd1e995ull : 0);
  auto it = cache.find(key);
  if (it == cache.end()) {
    bound(cache);
    it = cache.emplace(key, InlineLabel{inline_runs(text, strong), {}}).first;
  }
  // A reference, not a copy, so the layout made by rich_label is still there next frame.
  InlineLabel& entry = it->second;
  rich_label(entry.runs, &entry.layout);
  // The rectangle of the label just drawn; another item submitted before this line would be
  // reported instead.
  return rect_of(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
}

// Draws the body in a column of limited width with a vertical spacing of 5. Block heights include
// that spacing, so it must be set before the body is drawn and restored after.
void show_markdown_column(float max_width, MarkdownState& state, std::string_view text, std::uint64_t id_salt,
                          const FileNameIndex* file_index) {
  const float w = markdown_column_width(avail_width(), max_width);
  PinWidth pin(w);
  ImGuiStyle& style = ImGui::GetStyle();
  const float old = style.ItemSpacing.y;
  style.ItemSpacing.y = 5;
  show_markdown_body(state, text, id_salt, file_index);
  style.ItemSpacing.y = old;
}

// Puts the markdown column inside a message frame. The column may be up to 20 narrower than the
// frame's width but never below 1: a width of 400 allows 380, and one of 15 allows 1.
void show_chat_markdown(MarkdownState& state, std::string_view text, std::uint64_t id_salt,
                        const FileNameIndex* file_index, float width) {
  const TranscriptTheme& th = tt();
  chat_message_frame(
      [&] { show_markdown_column(std::max(width - 20.0f, 1.0f), state, text, id_salt, file_index); }, width,
      th.faint_bg, th.widget_stroke);
}

}  // namespace mossvane

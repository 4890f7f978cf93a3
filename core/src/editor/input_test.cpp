#include "editor/input.hpp"

#include <gtest/gtest.h>

#include "editor/completion.hpp"

namespace mossvane::editor {
namespace {

using Kind = EditorInputEvent::Kind;

struct RecordingClipboard : EditorClipboard {
  std::optional<std::string> text;
  void set_text(std::string t) override { text = std::move(t); }
};

EditorInputEvent text_event(std::string t) { return EditorInputEvent{Kind::Text, std::move(t)}; }
EditorInputEvent key(EditorKey k, bool ctrl = false, bool shift = false, bool alt = false) {
  EditorInputEvent e;
  e.kind = Kind::Key;
  e.key = k;
  e.modifiers = KeyModifiers{alt, shift, ctrl};
  return e;
}
EditorInputEvent event(Kind kind, std::string t = {}) { return EditorInputEvent{kind, std::move(t)}; }

// A source that offers fixed words, like the document-word source does.
struct WordsSource : CompletionSource {
  std::vector<std::string> words;
  std::vector<CompletionItem> complete(const CompletionContext& context) override {
    std::vector<CompletionItem> out;
    for (const auto& w : words) {
      if (w != context.prefix && w.rfind(context.prefix, 0) == 0)
        out.push_back(new_completion_item(w, CompletionKind::Text, 1));
    }
    return out;
  }
};

// "|" marks carets, "[" and "]" a selection with the head at "]".
struct Editor {
  EditorBuffer buffer;
  EditorViewCore view;
  RecordingClipboard clipboard;

  explicit Editor(std::string marked, std::string language = "rs") {
    std::string text;
    std::vector<Selection> selections;
    std::optional<std::size_t> open;
    std::size_t chars = 0;
    for (std::size_t i = 0; i < marked.size(); ++i) {
      const char c = marked[i];
      if (c == '|') {
        selections.push_back(caret_at(chars));
      } else if (c == '[') {
        open = chars;
      } else if (c == ']') {
        selections.push_back(Selection{*open, chars});
      } else {
        text += c;
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++chars;
      }
    }
    replace_buffer_text(buffer, text);
    view.cursors.clear();
    for (const Selection& s : selections) view.cursors.push_back(Cursor{s, {}});
    if (view.cursors.empty()) view.cursors.push_back(Cursor{});
    view.language = std::move(language);
    view.completion.extension = view.language;
  }

  void run(const std::vector<EditorInputEvent>& events) {
    handle_editor_input(view, events, clipboard, buffer);
  }

  // The text with the carets marked again.
  std::string marked() const {
    const std::string text = rope_to_string(buffer);
    std::string out;
    std::size_t chars = 0;
    const auto marks_at = [&](std::size_t at) {
      for (const Cursor& c : view.cursors) {
        if (c.selection.empty() && c.selection.head == at) out += '|';
        if (!c.selection.empty() && c.selection.start() == at) out += c.selection.head == at ? "]" : "[";
        if (!c.selection.empty() && c.selection.end() == at) out += c.selection.head == at ? "]" : "[";
      }
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
      if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) marks_at(chars++);
      out += text[i];
    }
    marks_at(chars);
    return out;
  }
};

// A read-only text: what would type, delete, cut or undo does nothing (the
// cursors stay where they were); moving, selecting and copying still work.
TEST(EditorInput, AReadOnlyTextOnlyMovesSelectsAndCopies) {
  Editor e("ab[cd]ef");
  e.buffer.read_only = true;
  const std::vector<EditorInputEvent> edits = {
      text_event("x"),         event(Kind::Paste, "pasted"),
      event(Kind::Cut),        key(EditorKey::Backspace),
      key(EditorKey::Delete),  key(EditorKey::Enter),
      key(EditorKey::Tab),     key(EditorKey::Slash, true),
      key(EditorKey::Z, true), event(Kind::ImeCommit, "ime"),
  };
  for (const EditorInputEvent& edit : edits) {
    e.run({edit});
    EXPECT_EQ(rope_to_string(e.buffer), "abcdef");
    EXPECT_EQ(e.view.cursors.front().selection, (Selection{2, 4}));
  }
  e.run({event(Kind::Copy)});
  EXPECT_EQ(e.clipboard.text, "cd");
  e.run({key(EditorKey::Right)});
  EXPECT_EQ(e.view.cursors.front().selection, caret_at(4));
  e.run({key(EditorKey::A, true)});
  EXPECT_EQ(e.view.cursors.front().selection, (Selection{0, 6}));
}

TEST(EditorInput, TypingWithPairsAndOvertype) {
  struct Row {
    const char* before;
    const char* language;
    std::vector<std::string> typed;
    const char* after;
  };
  const std::vector<Row> rows = {
      {"|", "rs", {"("}, "(|)"},
      {"|", "rs", {"(", ")"}, "()|"},
      {"[word]", "rs", {"("}, "(word)|"},
      {"a [b] c [d]", "rs", {"["}, "a [b]| c [d]|"},
      {"x = |;", "rs", {"'"}, "x = '|;"},
      {"dont|", "py", {"'"}, "dont'|"},
      {"x = | y", "py", {"'"}, "x = '|' y"},
      {"s = \"in | x\"", "rs", {"\""}, "s = \"in \"| x\""},
      {"s = \"in |\"", "rs", {"\""}, "s = \"in \"|"},
      {"|word", "rs", {"("}, "(|word"},
      {"// note |", "rs", {"{"}, "// note {|"},
      {"`a ${b|}`", "ts", {"("}, "`a ${b(|)}`"},
      {"|x|y", "rs", {"{"}, "{|x{|y"},
      {"| |", "rs", {"{"}, "{|} {|}"},
      {"|é", "rs", {"é"}, "é|é"},
  };
  for (const Row& row : rows) {
    Editor e(row.before, row.language);
    std::vector<EditorInputEvent> events;
    for (const auto& t : row.typed) events.push_back(text_event(t));
    e.run(events);
    EXPECT_EQ(e.marked(), row.after) << row.before << " in " << row.language;
  }
}

TEST(EditorInput, PairsOffAndBackspaceInsideAPair) {
  Editor off("f|");
  off.view.auto_pairs = false;
  off.run({text_event("(")});
  EXPECT_EQ(off.marked(), "f(|");
  Editor pair("(|)");
  pair.view.auto_pairs = false;
  pair.run({key(EditorKey::Backspace)});
  EXPECT_EQ(pair.marked(), "|");
  Editor word("foo bar|");
  word.run({key(EditorKey::Backspace, true)});
  EXPECT_EQ(word.marked(), "foo |");
  Editor flag("a🇫🇷|b");
  flag.run({key(EditorKey::Backspace)});
  EXPECT_EQ(flag.marked(), "a|b");
  Editor del("|ab cd");
  del.run({key(EditorKey::Delete, true), key(EditorKey::Delete)});
  EXPECT_EQ(del.marked(), "|cd");
  Editor start("|x");
  start.run({key(EditorKey::Backspace)});
  EXPECT_EQ(start.marked(), "|x");
}

TEST(EditorInput, EnterIndentsAndOpensBraces) {
  Editor braces("    fn f() {|}");
  braces.run({key(EditorKey::Enter)});
  EXPECT_EQ(braces.marked(), "    fn f() {\n        |\n    }");
  EXPECT_EQ(braces.view.typed_formatting_trigger, "\n");
  Editor crlf("a\r\n  b|");
  crlf.run({key(EditorKey::Enter)});
  EXPECT_EQ(crlf.marked(), "a\r\n  b\r\n  |");
  Editor in_string("s = \"{|}\"");
  in_string.run({key(EditorKey::Enter)});
  EXPECT_EQ(in_string.marked(), "s = \"{\n|}\"");
  Editor selection("a[bc]d");
  selection.run({key(EditorKey::Enter)});
  EXPECT_EQ(selection.marked(), "a\n|d");
}

TEST(EditorInput, TabAndShiftTabOnLines) {
  Editor carets("|a\n|b");
  carets.run({key(EditorKey::Tab)});
  EXPECT_EQ(carets.marked(), "    |a\n    |b");
  Editor lines("l1\nl2\nl[3\nl4\nl]5\nl6");
  lines.run({key(EditorKey::Tab)});
  EXPECT_EQ(lines.marked(), "l1\nl2\n[    l3\n    l4\n    l5]\nl6");
  EXPECT_EQ(lines.buffer.undo.size(), 1u);
  EXPECT_TRUE(lines.view.reveal_caret_horizontally);
  Editor out("      a|\n\tb\nc");
  out.view.cursors = {Cursor{Selection{0, 12}, {}}};
  out.run({key(EditorKey::Tab, false, true)});
  EXPECT_EQ(rope_to_string(out.buffer), "  a\nb\nc");
  Editor tabs("\t\tx|\n   y");
  tabs.view.indent_unit = "\t";
  tabs.view.cursors = {Cursor{Selection{0, 9}, {}}};
  tabs.run({key(EditorKey::Tab, false, true)});
  EXPECT_EQ(rope_to_string(tabs.buffer), "\tx\ny");
}

TEST(EditorInput, CommentToggleBothWays) {
  Editor e("  [a\n\n  // b\n  c]");
  e.run({key(EditorKey::Slash, true)});
  EXPECT_EQ(rope_to_string(e.buffer), "  // a\n// \n  // // b\n  // c");
  Editor again("  [// a\n  //b\n\n  // c]");
  again.run({key(EditorKey::Slash, true)});
  EXPECT_EQ(rope_to_string(again.buffer), "  a\n  b\n\n  c");
  Editor py("|x = 1", "py");
  py.run({key(EditorKey::Slash, true)});
  EXPECT_EQ(rope_to_string(py.buffer), "# x = 1");
  Editor none("|text", "txt");
  none.run({key(EditorKey::Slash, true)});
  EXPECT_EQ(rope_to_string(none.buffer), "text");
}

TEST(EditorInput, ClipboardCopyCutPaste) {
  Editor carets("a|b|c");
  carets.clipboard.text = "before";
  carets.run({event(Kind::Copy), event(Kind::Cut)});
  EXPECT_EQ(carets.clipboard.text, "before");
  EXPECT_EQ(carets.marked(), "a|b|c");
  EXPECT_TRUE(carets.buffer.undo.empty());

  Editor two("[ab] x [cd]");
  two.run({event(Kind::Cut)});
  EXPECT_EQ(two.clipboard.text, "ab\ncd");
  EXPECT_EQ(two.marked(), "| x |");

  Editor paste("|1|2|3");
  paste.run({event(Kind::Paste, "x")});
  EXPECT_EQ(paste.marked(), "x|1x|2x|3");
  EXPECT_EQ(paste.buffer.undo.size(), 1u);
  EXPECT_EQ(paste.view.pasted_range, (std::pair<std::size_t, std::size_t>(0, 1)));
  paste.run({key(EditorKey::Z, true)});
  EXPECT_EQ(paste.marked(), "|1|2|3");
  paste.run({key(EditorKey::Z, true, true)});
  EXPECT_EQ(paste.marked(), "x|1x|2x|3");
}

TEST(EditorInput, KeysForCursors) {
  Editor esc("|a|b|c");
  esc.run({key(EditorKey::Escape)});
  EXPECT_EQ(esc.marked(), "|abc");
  Editor all("a|bc");
  all.run({key(EditorKey::A, true)});
  EXPECT_EQ(all.marked(), "[abc]");
  Editor ends("ab\n|cd");
  ends.run({key(EditorKey::End, true, true)});
  EXPECT_EQ(ends.marked(), "ab\n[cd]");
  ends.run({key(EditorKey::Home, true)});
  EXPECT_EQ(ends.marked(), "|ab\ncd");
  Editor page("|1\n2\n3\n4\n5");
  page.view.visible_line_count = 3;
  page.run({key(EditorKey::PageDown)});
  EXPECT_EQ(page.marked(), "1\n2\n3\n|4\n5");
  Editor released("|ab");
  EditorInputEvent up = key(EditorKey::Right);
  up.pressed = false;
  released.run({up});
  EXPECT_EQ(released.marked(), "|ab");
}

TEST(EditorInput, CompletionTriggersAndPopupKeys) {
  Editor dot("x|", "ts");
  auto source = std::make_shared<WordsSource>();
  source->words = {"alpha", "alpine", "beta"};
  dot.view.completion.sources = {source};
  dot.run({text_event(".")});
  EXPECT_EQ(dot.view.trigger_character, ".");
  EXPECT_TRUE(dot.view.completion.open);
  EXPECT_TRUE(dot.view.completion.manual);
  EXPECT_EQ(dot.view.completion.typed_prefix, "");

  Editor word("|", "rs");
  word.view.completion.sources = {source};
  word.run({text_event("a")});
  ASSERT_TRUE(word.view.completion.open);
  EXPECT_EQ(word.view.completion.candidates.size(), 2u);
  word.run({text_event("l"), text_event("p"), text_event("h")});
  EXPECT_EQ(word.view.completion.candidates.size(), 1u);
  word.run({key(EditorKey::Down)});
  EXPECT_EQ(word.view.completion.selected, 0u);
  word.run({key(EditorKey::Enter)});
  ASSERT_TRUE(word.view.pending_accepted_item);
  EXPECT_EQ(word.view.pending_accepted_item->label, "alpha");
  EXPECT_EQ(word.marked(), "alph|");  // Enter went to the popup, not the text
  word.run({key(EditorKey::Escape)});
  EXPECT_FALSE(word.view.completion.open);

  Editor digit("|");
  digit.view.completion.sources = {source};
  digit.run({text_event("1")});
  EXPECT_FALSE(digit.view.completion.open);
  Editor nothing("|");
  nothing.view.completion.sources = {source};
  nothing.run({text_event("z")});
  EXPECT_FALSE(nothing.view.completion.open);

  Editor manual("|");
  manual.view.completion.sources = {source};
  manual.run({key(EditorKey::Space, true)});
  EXPECT_TRUE(manual.view.completion.open);
  EXPECT_TRUE(manual.view.completion.keep_open);

  Editor sig("f|");
  sig.view.signature_help = lsp::LspSignatureHelp{};
  sig.run({text_event("(")});
  EXPECT_EQ(sig.view.signature_trigger, "(");
  sig.run({text_event(")")});
  EXPECT_FALSE(sig.view.signature_help.has_value());

  Editor commit("|");
  commit.view.completion.open = true;
  CompletionItem item = new_completion_item("foo", CompletionKind::Function, 1);
  item.commit_characters = {"("};
  commit.view.completion.candidates = {item};
  commit.run({text_event("(")});
  ASSERT_TRUE(commit.view.pending_accepted_item);
  EXPECT_FALSE(commit.view.signature_trigger.has_value());
}

TEST(EditorInput, InputMethodPreeditThenCommit) {
  Editor e("a|");
  e.run({event(Kind::ImeEnabled), event(Kind::ImePreedit, "ni"), text_event("n")});
  EXPECT_EQ(e.view.ime_preedit, "ni");
  EXPECT_EQ(e.marked(), "a|");
  e.run({text_event("x")});  // still composing
  EXPECT_EQ(e.marked(), "a|");
  e.run({event(Kind::ImeCommit, "你"), text_event("你")});
  EXPECT_EQ(e.view.ime_preedit, "");
  EXPECT_EQ(e.marked(), "a你|");
  e.run({text_event("b")});
  EXPECT_EQ(e.marked(), "a你b|");
}

TEST(InStringOrComment, LexicalScan) {
  struct Row {
    const char* text;
    bool inside;
  };
  const std::vector<Row> rows = {
      {"x = \"ab", true}, {"x = \"ab\" ", false}, {"'a\\'b", true},     {"// c", true},
      {"// c\nx", false}, {"/* a ", true},        {"/* a */ b", false}, {"a / b", false},
      {"`t ${x", false},  {"`t ${ {x} ", false},  {"`t ${x} y", true},  {"`t ${x}`", false},
  };
  for (const Row& row : rows) {
    EditorBuffer b;
    replace_buffer_text(b, row.text);
    EXPECT_EQ(in_string_or_comment(b, len_chars(b)), row.inside) << row.text;
  }
  EXPECT_EQ(match_comment_token("  // x", "//"), (std::pair<bool, std::size_t>(true, 3)));
  EXPECT_EQ(match_comment_token("\t//x", "//"), (std::pair<bool, std::size_t>(true, 2)));
  EXPECT_EQ(match_comment_token("x // y", "//"), (std::pair<bool, std::size_t>(false, 0)));
}

}  // namespace
}  // namespace mossvane::editor

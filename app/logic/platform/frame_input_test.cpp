/*
 * Feeds key presses, text and compositions to a `FrameInputList` by hand and checks the events it
 * records. No window is needed: `key_down` takes the clipboard reader as a callable, and `clear`
 * plays the end of a frame. Much of this concerns the two flags that outlive `clear`, the open
 * composition and the pairing of a chord's press with its text. The order of calls within a test
 * is therefore part of what it checks.
 */
#include "platform/frame_input.hpp"

#include <gtest/gtest.h>

namespace mossvane {
namespace {

using Kind = FrameInputEvent::Kind;

InputMods ctrl() {
  InputMods m;
  m.ctrl = true;
  return m;
}
InputMods shift() {
  InputMods m;
  m.shift = true;
  return m;
}

// Alt is ruled out before Control is looked at, so Ctrl+Alt+C stays a key, while an extra Shift
// does not stop Ctrl+C from being Copy.
TEST(FrameInputList, ClipboardChordsBecomeCommandsAndOtherKeysStayKeys) {
  InputMods ctrl_shift = ctrl();
  ctrl_shift.shift = true;
  InputMods ctrl_alt = ctrl();
  ctrl_alt.alt = true;
  struct Row {
    InputKey key;
    InputMods mods;
    ClipboardCommand want;
  };
  const Row rows[] = {
      {InputKey::C, ctrl(), ClipboardCommand::Copy},
      {InputKey::C, ctrl_shift, ClipboardCommand::Copy},
      {InputKey::Insert, ctrl(), ClipboardCommand::Copy},
      {InputKey::X, ctrl(), ClipboardCommand::Cut},
      {InputKey::Delete, shift(), ClipboardCommand::Cut},
      {InputKey::V, ctrl(), ClipboardCommand::Paste},
      {InputKey::Insert, shift(), ClipboardCommand::Paste},
      // Alt chords and plain letters are keys a shell or an editor binds.
      {InputKey::C, ctrl_alt, ClipboardCommand::None},
      {InputKey::C, {}, ClipboardCommand::None},
      {InputKey::R, ctrl(), ClipboardCommand::None},
      {InputKey::Delete, {}, ClipboardCommand::None},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(clipboard_command(row.key, row.mods), row.want) << static_cast<int>(row.key);
  }
}

TEST(FrameInputList, KeepsTheOrderOfKeysTextAndCommandsAndReadsTheClipboardOnlyForAPaste) {
  FrameInputList input;
  // Counts clipboard reads; of the four presses below, only Ctrl+V may cause one.
  int reads = 0;
  auto clipboard = [&] {
    ++reads;
    return std::string("pasted");
  };
  input.key_down(InputKey::A, {}, false, clipboard);
  input.text("a");
  input.key_up(InputKey::A, {});
  input.key_down(InputKey::C, ctrl(), false, clipboard);
  // Passed as a repeat, but a Paste event does not carry the flag; F5 on the next line does.
  input.key_down(InputKey::V, ctrl(), true, clipboard);
  input.key_down(InputKey::F5, {}, true, clipboard);

  const auto& e = input.events();
  // Six calls give six events. The size is asserted first because the lines below index up to 5.
  ASSERT_EQ(e.size(), 6u);
  EXPECT_EQ(e[0].kind, Kind::KeyDown);
  EXPECT_EQ(e[1].kind, Kind::Text);
  EXPECT_EQ(e[1].text, "a");
  EXPECT_EQ(e[2].kind, Kind::KeyUp);
  EXPECT_EQ(e[3].kind, Kind::Copy);
  EXPECT_EQ(e[4].kind, Kind::Paste);
  EXPECT_EQ(e[4].text, "pasted");
  EXPECT_EQ(e[5].kind, Kind::KeyDown);
  EXPECT_EQ(e[5].key, InputKey::F5);
  EXPECT_TRUE(e[5].repeat);
  EXPECT_EQ(reads, 1);

  input.clear();
  EXPECT_TRUE(input.empty());
}

TEST(FrameInputList, TextEndingACompositionIsItsCommitEvenInALaterFrame) {
  FrameInputList input;
  input.preedit("", 0);  // no composition open: nothing to end
  EXPECT_TRUE(input.empty());
  input.preedit("ni", 2);
  // Drops the "ni" event but not the open composition, so the later text can still be its commit.
  input.clear();
  ASSERT_TRUE(input.composing());
  input.preedit("nih", 3);
  // Commits and closes the composition, which is why the "x" after it is ordinary text.
  input.text("你");
  input.text("x");
  input.preedit("k", 1);
  // An empty preedit is recorded this time because "k" left a composition open; it ends it without
  // a commit.
  input.preedit("", 0);

  const auto& e = input.events();
  // Five, not six: the first preedit went with the `clear`.
  ASSERT_EQ(e.size(), 5u);
  EXPECT_EQ(e[0].kind, Kind::Preedit);
  EXPECT_EQ(e[0].preedit_cursor, 3);
  EXPECT_EQ(e[1].kind, Kind::Commit);
  EXPECT_EQ(e[1].text, "你");
  EXPECT_EQ(e[2].kind, Kind::Text);
  EXPECT_EQ(e[3].kind, Kind::Preedit);
  EXPECT_EQ(e[4].kind, Kind::Preedit);
  EXPECT_TRUE(e[4].text.empty());
  EXPECT_FALSE(input.composing());
}

// The text a key types right after its press belongs to the press's chord
// when Control, the left Alt or the logo key is held; AltGr and Shift type.
// The pairing holds into the next frame (the window may hand a press and
// its text to different frames) and ends with a release or the next text.
TEST(FrameInputList, TextAfterAChordsPressIsTheChordsAndAltGrTextStaysText) {
  // An empty clipboard; no press in this test is a paste, so it is never called.
  const auto none = [] { return std::string(); };
  struct Row {
    const char* what;
    InputMods mods;
    const char* text;
    bool chord;
  };
  // In the AltGr rows `alt` is set as well, and once `ctrl` too, yet `chord` is false because
  // `chord_mods` looks at `alt_gr` first.
  const Row rows[] = {
      {"Ctrl+.", {.ctrl = true}, ".", true},
      {"Shift+Alt+F", {.shift = true, .alt = true}, "F", true},
      {"Alt+R", {.alt = true}, "r", true},
      {"Super+e", {.super = true}, "e", true},
      {"AltGr+Q", {.alt = true, .alt_gr = true}, "@", false},
      {"Ctrl+AltGr+E", {.ctrl = true, .alt = true, .alt_gr = true}, "\xE2\x82\xAC", false},
      {"Shift+F", {.shift = true}, "F", false},
      {"a", {}, "a", false},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(chord_mods(row.mods), row.chord) << row.what;
    // A fresh list for each row, so no flag carries over from the one before.
    FrameInputList input;
    // The same key serves every row: F is no clipboard key, so the press is always a KeyDown and
    // only the modifiers vary.
    input.key_down(InputKey::F, row.mods, false, none);
    input.text(row.text);
    ASSERT_EQ(input.events().size(), 2u) << row.what;
    EXPECT_EQ(input.events()[1].chord, row.chord) << row.what;
    EXPECT_EQ(input.last_is_chord_text(), row.chord) << row.what;
    EXPECT_EQ(input.events()[1].text, row.text) << row.what;
  }

  FrameInputList input;
  input.key_down(InputKey::Period, InputMods{.ctrl = true}, false, none);
  // Empties the events but keeps the chord flag for the text still to come.
  input.clear();
  input.text(".");
  EXPECT_TRUE(input.last_is_chord_text()) << "the text came in the frame after its press";
  input.text("x");
  EXPECT_FALSE(input.last_is_chord_text()) << "only the first text after the press is the chord's";
  input.key_down(InputKey::R, InputMods{.alt = true}, false, none);
  // Alt is still held in this release, but any `key_up` ends the pairing whatever its modifiers.
  input.key_up(InputKey::R, InputMods{.alt = true});
  input.text("r");
  EXPECT_FALSE(input.last_is_chord_text()) << "a release ends the pairing";
  input.key_down(InputKey::R, InputMods{.alt = true}, false, none);
  // `plain_text` clears the flag the Alt press has just set, then records the text as usual.
  input.plain_text("r");
  EXPECT_FALSE(input.last_is_chord_text());
  // A composition's commit is the input method's text, whatever was held.
  input.preedit("ni", 2);
  // This press sets the chord flag in the middle of a composition; the commit ignores the flag and
  // resets it.
  input.key_down(InputKey::Space, InputMods{.ctrl = true}, false, none);
  input.text("你");
  EXPECT_EQ(input.events().back().kind, Kind::Commit);
  EXPECT_FALSE(input.events().back().chord);
}

}  // namespace
}  // namespace mossvane

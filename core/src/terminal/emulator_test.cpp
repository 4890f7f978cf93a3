/*
 * Drives the terminal emulator from outside: bytes go in through feed, and the tests read back
 * screen text, style runs, cursor, reply events, history lines and selections. The tests build
 * their own terminals, so modes and colours set by one case do not reach another. The table of
 * golden rows serves two tests, one against written results and one that compares whole input with
 * the same bytes fed singly. Further tests feed on in stages, because a held update, a resize or a
 * scrolled view depends on what came before. Positions inside escape sequences count from 1, while
 * the accessors count from 0 and give history lines negative numbers.
 */
#include "terminal/emulator.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <random>
#include <string>
#include <utility>

namespace mossvane {
namespace {

// One rule with its input and the two dumps expected afterwards. Rows are independent, so a new
// one can go anywhere in the table.
struct Golden {
  // Printed with a failed check to name the row; it plays no part in the comparison.
  const char* rule;
  // Some literals in the table are split, as in "\x1b" "7", because a hex escape takes in all hex
  // digits that follow it; written together, the 7 would become part of the escape.
  std::string input;
  // Rows joined by line feeds, without trailing blanks or trailing empty rows: "ab\ncd" stands for
  // a full grid of 4 rows by 10 columns.
  std::string text;
  // One line for a run of cells with the same style, as row:first-last and then the attributes,
  // counted from 0 with the last column included. "0:0-1 fg=1 bg=2" covers two cells. Default
  // cells are left out, but an erased cell with a background is listed, even where the text is
  // empty.
  std::string styles;
};

// Bytes in, screen text and style dump out: one row per rule, on a 10 x 4 grid.
const Golden kGolden[] = {
    {"plain text and CRLF", "ab\r\ncd", "ab\ncd", ""},
    {"LF alone keeps the column", "ab\ncd", "ab\n  cd", ""},
    {"autowrap at the last column", "0123456789xy", "0123456789\nxy", ""},
    {"pending wrap then CR stays on the line", "0123456789\rZ", "Z123456789", ""},
    {"no autowrap overwrites the last column", "\x1b[?7l0123456789xyz", "012345678z", ""},
    {"scrolling pushes the top line out", "1\r\n2\r\n3\r\n4\r\n5", "2\n3\n4\n5", ""},
    {"cursor position", "\x1b[2;3HX", "\n  X", ""},
    {"cursor movement", "\x1b[3;3H\x1b[AX\x1b[2CY\x1b[BZ\x1b[5DW", "\n  X  Y\n  W   Z", ""},
    {"erase to end of line", "abcdef\x1b[3D\x1b[K", "abc", ""},
    {"erase to start of line", "abcdef\x1b[3D\x1b[1K", "    ef", ""},
    {"erase display below", "aa\r\nbb\r\ncc\x1b[2;2H\x1b[J", "aa\nb", ""},
    {"erase display above", "aa\r\nbb\r\ncc\x1b[2;1H\x1b[1J", "\n b\ncc", ""},
    {"insert characters", "abcd\x1b[1;2H\x1b[2@", "a  bcd", ""},
    {"delete characters", "abcdef\x1b[1;2H\x1b[2P", "adef", ""},
    {"erase characters", "abcdef\x1b[1;2H\x1b[3X", "a   ef", ""},
    {"insert and delete lines", "1\r\n2\r\n3\x1b[2;1H\x1b[L", "1\n\n2\n3", ""},
    {"delete line", "1\r\n2\r\n3\x1b[1;1H\x1b[M", "2\n3", ""},
    {"scroll region", "\x1b[2;3r\x1b[2;1Ha\r\nb\r\nc\r\nd", "\nc\nd", ""},
    {"reverse index at the top scrolls down", "a\x1b[H\x1bMb", "b\na", ""},
    {"tabs stop at the last column", "a\tb\tc", "a       bc", ""},
    {"back tab", "\x1b[1;10H\x1b[ZX", "        X", ""},
    {"forward tabs by count", "\x1b[1Ia\x1b[2Ib", "        ab", ""},
    {"a huge forward tab count stops at the last column", "a\x1b[65535I\x1b[65535Ib", "a        b", ""},
    {"backspace", "abc\b\bX", "aXc", ""},
    {"repeat", "x\x1b[3b", "xxxx", ""},
    {"save and restore cursor",
     "ab\x1b"
     "7\x1b[3;3Hcd\x1b"
     "8X",
     "abX\n\n  cd", ""},
    {"insert mode", "abc\r\x1b[4hX\x1b[4lY", "XYbc", ""},
    {"line drawing charset", "\x1b(0qx\x1b(Bq", "\u2500\u2502q", ""},
    {"wide character takes two cells",
     "\xe4\xb8\xad"
     "a",
     "\xe4\xb8\xad"
     "a",
     ""},
    {"wide character wraps at the last column", "012345678\xe4\xb8\xad", "012345678\n\xe4\xb8\xad", ""},
    {"overwriting half a wide character blanks it", "\xe4\xb8\xad\x1b[1;2Hx", " x", ""},
    {"combining mark joins the cell", "e\xcc\x81x", "e\xcc\x81x", ""},
    {"bad UTF-8 becomes U+FFFD",
     "a\xff"
     "b\xc3(",
     "a\xef\xbf\xbd"
     "b\xef\xbf\xbd(",
     ""},
    {"surrogates and overlongs are bad", "\xed\xa0\x80|\xc0\xaf", "\xef\xbf\xbd|\xef\xbf\xbd\xef\xbf\xbd",
     ""},
    {"alternate screen keeps the primary", "main\x1b[?1049h\x1b[Halt", "alt", ""},
    {"leaving the alternate screen restores", "main\x1b[?1049halt\x1b[?1049l!", "main!", ""},
    {"DEC screen alignment", "\x1b#8", "EEEEEEEEEE\nEEEEEEEEEE\nEEEEEEEEEE\nEEEEEEEEEE", ""},
    {"reset",
     "abc\x1b[31m\x1b"
     "cx",
     "x", ""},
    {"OSC title is swallowed",
     "a\x1b]0;title\x07"
     "b\x1b]2;t\x1b\\c",
     "abc", ""},
    {"DCS is swallowed", "a\x1bPq#0;1\x1b\\b", "ab", ""},
    {"unknown CSI is ignored", "a\x1b[?1;2;3zb\x1b[>5Xc", "abc", ""},
    {"CAN aborts a sequence",
     "a\x1b[3\x18"
     "b",
     "ab", ""},
    {"SGR basic colours", "\x1b[31;42mab\x1b[0mc", "abc", "0:0-1 fg=1 bg=2\n"},
    {"SGR bright colours", "\x1b[91;102mx", "x", "0:0-0 fg=9 bg=10\n"},
    {"SGR 256 colours", "\x1b[38;5;196;48;5;21mx", "x", "0:0-0 fg=196 bg=21\n"},
    {"SGR truecolour", "\x1b[38;2;1;2;3mx", "x", "0:0-0 fg=#010203\n"},
    {"SGR colon truecolour with colour space", "\x1b[38:2::10:20:30mx", "x", "0:0-0 fg=#0a141e\n"},
    {"SGR attributes", "\x1b[1;2;3;5;7;8;9mx", "x", "0:0-0 bold dim italic blink inverse hidden strike\n"},
    {"SGR curly underline with colour", "\x1b[4:3;58;5;1mx", "x", "0:0-0 underline=3 ul=1\n"},
    {"SGR resets one by one", "\x1b[1;4;7mx\x1b[22;24;27my", "xy", "0:0-0 bold underline=1 inverse\n"},
    {"erase takes the background", "\x1b[44m\x1b[K", "", "0:0-9 bg=4\n"},
};

// Compares both dumps with the written results. The cursor movement row shows how to work one out:
// 3;3H goes to row 2, column 2 counted from 0, A goes up and X lands at 1,2; 2C moves from column
// 3 to 5 for Y; B goes down and Z lands at 2,6; 5D moves from 7 back to 2 for W.
TEST(TerminalEmulatorGolden, EachRule) {
  for (const Golden& g : kGolden) {
    // The arguments are rows, columns and history lines. The expected texts rely on this size:
    // wrapping at 10 columns, scrolling after 4 rows.
    TerminalEmulator term(4, 10, 100);
    term.feed(g.input);
    // EXPECT lets the loop go on, so one run reports all the rows that fail.
    EXPECT_EQ(term.screen_text(), g.text) << g.rule;
    EXPECT_EQ(term.style_dump(), g.styles) << g.rule;
  }
}

// The reference is the emulator's own result for the whole input, not the written text, so this
// test finds differences between the two ways of feeding, while EachRule checks that the result
// itself is right.
TEST(TerminalEmulatorGolden, SplitFeedsGiveTheSameScreen) {
  // Every sequence and character may be cut at any byte by the pipe.
  for (const Golden& g : kGolden) {
    TerminalEmulator whole(4, 10, 100);
    whole.feed(g.input);
    TerminalEmulator bytewise(4, 10, 100);
    // The view points at the loop variable and holds for this call alone, so a half-read sequence
    // or UTF-8 character has to be kept inside the emulator until the next byte comes.
    for (const char c : g.input) bytewise.feed(std::string_view(&c, 1));
    EXPECT_EQ(bytewise.screen_text(), whole.screen_text()) << g.rule;
    EXPECT_EQ(bytewise.style_dump(), whole.style_dump()) << g.rule;
  }
}

// The cases are odd on purpose: too many parameters, numbers too large, colon forms, empty
// parameters, private markers, and control characters in the middle of a sequence. No expected
// screen is written down; the two ways of reading only have to agree.
TEST(TerminalEmulatorGolden, WholeSequencesReadAsTheirBytesDo) {
  // A sequence that arrives whole is read in one pass; fed a byte at a time
  // it goes through the state machine. Both must leave the same grid.
  const std::string params40 = [] {
    std::string s;
    // Gives 31;1;31;1; and so on, forty parameters in all, so the 44 that the first case appends
    // is the forty-first.
    for (int i = 0; i < 40; ++i) s += (i % 2 ? "1;" : "31;");
    return s;
  }();
  const std::string cases[] = {
      "\x1b[" + params40 + "44mA\x1b[0mB",
      "\x1b[99999999999;1mA\x1b[38;5;99999mB\x1b[48;2;1;2;300mC",
      "\x1b[4:3;58:2::10:20:30mA\x1b[4:0m\x1b[38:2:1:2:3mB",
      "\x1b[;;1;;mA\x1b[mB\x1b[1;;3mC",
      "\x1b[?25l\x1b[?7lAB\x1b[>0cC\x1b[1 qD\x1b[1?mE",
      "\x1b[1\r;31mA\x1b[3\x08;4mB",
      "\x1b[2;3H\x1b[31mX\x1b[5D\x1b[1;44mY\x1b[K",
  };
  for (const std::string& input : cases) {
    TerminalEmulator whole(4, 10, 100);
    whole.feed(input);
    TerminalEmulator bytewise(4, 10, 100);
    for (const char c : input) bytewise.feed(std::string_view(&c, 1));
    EXPECT_EQ(whole.screen_text(), bytewise.screen_text()) << input;
    EXPECT_EQ(whole.style_dump(), bytewise.style_dump()) << input;
    // The column is compared as well because a carriage return or backspace inside a sequence can
    // move the cursor without changing the text.
    EXPECT_EQ(whole.cursor_column(), bytewise.cursor_column()) << input;
  }
}

TEST(TerminalEmulatorGolden, ColourStreamsCutAnywhereReadAsTheirBytesDo) {
  // Seeded streams of colour changes between single characters, the way a
  // colourful program writes them: parameters of every length (empty, one to
  // three digits, longer, past the cap), palette and truecolour forms with
  // ';' and ':', too many parameters, and the odd other sequence. Fed whole,
  // cut at random places (so a sequence may end a read, or start the next
  // one with only its first bytes), and a byte at a time through the state
  // machine, the grids must agree.
  std::mt19937 rng(20261230);
  // Gives 0 to bound - 1. The bound must be above zero, since a remainder by zero is undefined.
  // All random choices, the cut lengths included, draw from the one generator, so an added or
  // removed call changes everything after it.
  const auto pick = [&rng](int bound) { return static_cast<int>(rng() % static_cast<unsigned>(bound)); };
  // Makes one parameter as text. Of eight equal chances, one gives an empty parameter, one a
  // number up to 9999, one a number up to 99999999, and the other five a value that fits a colour
  // byte.
  const auto number = [&]() -> std::string {
    switch (pick(8)) {
      case 0:
        return "";
      case 1:
        return std::to_string(pick(10000));
      case 2:
        return std::to_string(pick(100000000));
      default:
        // The inner pick makes the bound 1 or 256: half the time the result is certain to be 0,
        // otherwise it is anything from 0 to 255. This makes resets and zero components frequent.
        return std::to_string(pick(1 + pick(2) * 255));
    }
  };
  for (int run = 0; run < 60; ++run) {
    std::string input;
    for (int piece = 0; piece < 150; ++piece) {
      input += "\x1b[";
      // Writes the parameter list between the introducer and the final byte. Values 0 to 7 choose
      // a form; 8 falls to the default and leaves the list empty, which gives a bare sequence such
      // as ESC [ m.
      switch (pick(9)) {
        case 0:
          input += std::to_string(pick(10)) + ";38;5;" + number() + ";48;5;" + number();
          break;
        case 1:
          input += "38:2::" + number() + ":" + number() + ":" + number();
          break;
        case 2:
          input += "48;2;" + number() + ";" + number() + ";" + number();
          break;
        case 3:
          input += "4:" + std::to_string(pick(7)) + ";58;5;" + number();
          break;
        case 4:
          // Up to 39 parameters, with a separator after each one, so a list that is not empty ends
          // in an empty parameter.
          for (int k = pick(40); k > 0; --k) input += number() + (pick(4) == 0 ? ":" : ";");
          break;
        case 5:
          input += std::to_string(pick(110)) + ";" + number();
          break;
        case 6:
          // The middle number runs from 20 to 29, among the codes that switch attributes off, and
          // the last from 90 to 107, around the bright colours.
          input += number() + ";" + std::to_string(20 + pick(10)) + ";" + std::to_string(90 + pick(18));
          break;
        case 7:
          input += "?" + number();
          break;
        default:
          break;
      }
      // About one sequence in twelve ends in K instead, so parameters written for colours also
      // reach an erase, which fills with the background in force.
      input += pick(12) == 0 ? "K" : "m";
      // The letter takes the style just set and so makes it visible in the style dump; without it,
      // a wrongly read sequence could be hidden by the next one.
      input += static_cast<char>('a' + pick(26));
      if (pick(15) == 0) input += "\r\n";
      // Moves back into the top 4 rows and first 10 columns, so later letters overwrite cells that
      // already have a style.
      if (pick(30) == 0)
        input += "\x1b[" + std::to_string(1 + pick(4)) + ";" + std::to_string(1 + pick(10)) + "H";
    }
    TerminalEmulator whole(24, 80, 100);
    whole.feed(input);
    TerminalEmulator cut(24, 80, 100);
    for (std::size_t at = 0; at < input.size();) {
      // Takes 1 to 24 bytes, limited to what is left: with 10 bytes remaining and a draw of 24, n
      // is 10. The minimum of 1 guarantees that the loop ends.
      const std::size_t n = std::min<std::size_t>(1 + static_cast<std::size_t>(pick(24)), input.size() - at);
      cut.feed(std::string_view(input).substr(at, n));
      at += n;
    }
    TerminalEmulator bytewise(24, 80, 100);
    for (const char c : input) bytewise.feed(std::string_view(&c, 1));
    // Both other terminals are compared with the bytewise one. ASSERT stops at the first run that
    // differs, and since the seed is fixed, the printed run number is enough to find it again.
    ASSERT_EQ(whole.screen_text(), bytewise.screen_text()) << "run " << run;
    ASSERT_EQ(whole.style_dump(), bytewise.style_dump()) << "run " << run;
    ASSERT_EQ(whole.cursor_column(), bytewise.cursor_column()) << "run " << run;
    ASSERT_EQ(cut.screen_text(), bytewise.screen_text()) << "run " << run;
    ASSERT_EQ(cut.style_dump(), bytewise.style_dump()) << "run " << run;
    ASSERT_EQ(cut.cursor_column(), bytewise.cursor_column()) << "run " << run;
  }
}

TEST(TerminalEmulatorColours, EqualStylesShareOneIdWhateverTheirSpelling) {
  // The painter joins cells into runs by style id, so one style must have
  // one id, whether it is a palette style or one from the table.
  const std::pair<std::string, std::string> same[] = {
      {"\x1b[31m", "\x1b[38;5;1m"},
      {"\x1b[1;3;4;44m", "\x1b[44;4;3;1m"},
      {"\x1b[91;100m", "\x1b[38:5:9;48:5:8m"},
      {"\x1b[38;2;1;2;3m", "\x1b[38:2::1:2:3m"},
      {"\x1b[1;31m\x1b[0m", "\x1b[m"},
  };
  for (const auto& [a, b] : same) {
    TerminalEmulator term(2, 10, 0);
    // The reset between the two letters makes the second spelling start from the default style
    // too; otherwise y would carry attributes left over from the first.
    term.feed(a + "x\x1b[0m" + b + "y");
    const TermRow& row = *term.line(0);
    EXPECT_EQ(row.cells[0].style, row.cells[1].style) << a << " / " << b;
    EXPECT_EQ(term.style(row.cells[0].style), term.style(row.cells[1].style)) << a << " / " << b;
  }
  TerminalEmulator term(2, 10, 0);
  // Attributes add up until a reset: C is bold and red, D keeps the bold and takes true black, E
  // is back to the default and F is inverse alone.
  term.feed("\x1b[31mA\x1b[32mB\x1b[1;31mC\x1b[38;2;0;0;0mD\x1b[0mE\x1b[7mF");
  const TermRow& row = *term.line(0);
  // Compares all 15 pairs of the six cells, so no two of these styles may share an id.
  for (std::size_t i = 0; i < 6; ++i) {
    for (std::size_t j = i + 1; j < 6; ++j)
      EXPECT_NE(row.cells[i].style, row.cells[j].style) << i << "," << j;
  }
  // Id 0 is the default style, which a cell written after a reset must get back.
  EXPECT_EQ(row.cells[4].style, 0u);
  EXPECT_TRUE(term.style(row.cells[2].style).bold);
  // Bold leaves the colour index at 1; it is not turned into the bright colour 9 here.
  EXPECT_EQ(term.style(row.cells[2].style).fg, (TermColor{TermColor::Kind::Indexed, 1}));
  // True black is a colour of its own kind and must not be taken for an unset colour, though its
  // components are all zero.
  EXPECT_EQ(term.style(row.cells[3].style).fg, (TermColor{TermColor::Kind::Rgb, 0, 0, 0, 0}));
}

// Joins the waiting reply texts in order and puts a marker for an event of any other kind. Taking
// the events also removes them, so a later call sees just what was queued since the previous one.
std::string replies(TerminalEmulator& term) {
  std::string out;
  for (const TermEvent& e : term.take_events()) {
    out += e.kind == TermEvent::Kind::WriteBack ? e.text : "<pixels>";
  }
  return out;
}

TEST(TerminalEmulatorReplies, StatusAndSizeQueries) {
  TerminalEmulator term(24, 80);
  term.feed("\x1b[5;7H\x1b[6n");
  EXPECT_EQ(replies(term), "\x1b[5;7R");
  term.feed("\x1b[?6n");
  EXPECT_EQ(replies(term), "\x1b[?5;7R");
  term.feed("\x1b[5n");
  EXPECT_EQ(replies(term), "\x1b[0n");
  // The query for the size in pixels comes out as an event rather than finished bytes, hence the
  // marker. text_area_reply formats the answer from a size given to it, and zero sizes still make
  // a complete reply.
  term.feed("\x1b[14t");
  EXPECT_EQ(replies(term), "<pixels>");
  EXPECT_EQ(text_area_reply(0, 0), "\x1b[4;0;0t");
  term.feed("\x1b[18t");
  EXPECT_EQ(replies(term), "\x1b[8;24;80t");
  // Two queries in one feed give two replies, in the order in which they were asked.
  term.feed("\x1b[c\x1b[>c");
  EXPECT_EQ(replies(term), "\x1b[?62;22c\x1b[>0;10;1c");
}

TEST(TerminalEmulatorReplies, CursorReportFollowsOriginMode) {
  TerminalEmulator term(24, 80);
  // With origin mode on, positions count from the top of the scroll region. The region starts at
  // row 5, so 2;3 is screen row 6, or 5 counted from 0, while the report still says 2;3.
  term.feed("\x1b[5;10r\x1b[?6h\x1b[2;3H\x1b[6n");
  EXPECT_EQ(replies(term), "\x1b[2;3R");
  EXPECT_EQ(term.cursor_row(), 5u);
}

TEST(TerminalEmulatorReplies, TitleClipboardAndColourQueriesGiveNothing) {
  TerminalEmulator term(24, 80);
  // Mixes both endings of an OSC string, BEL and ESC \. The empty screen shows that no part of a
  // string leaked out as text.
  term.feed("\x1b]0;x\x07\x1b]52;c;?\x07\x1b]10;?\x07\x1b]11;?\x1b\\\x1b]4;1;?\x07");
  EXPECT_EQ(replies(term), "");
  EXPECT_EQ(term.screen_text(), "");
}

TEST(TerminalEmulatorColours, OverridesSetAndReset) {
  TerminalEmulator term(4, 10);
  // One OSC 4 can carry several pairs of index and colour, here for 1 and 2. Components of four
  // hex digits are brought down to eight bits: 8080 becomes 128.
  term.feed("\x1b]4;1;rgb:ff/80/00;2;#102030\x07\x1b]11;rgb:0000/ffff/8080\x07");
  EXPECT_EQ(term.color_overrides()[1], (Rgb{255, 128, 0}));
  EXPECT_EQ(term.color_overrides()[2], (Rgb{16, 32, 48}));
  EXPECT_EQ(term.color_overrides()[kColorBackground], (Rgb{0, 255, 128}));
  // Naming an index resets that entry alone, so the override for 2 has to survive.
  term.feed("\x1b]104;1\x07\x1b]111\x07");
  EXPECT_FALSE(term.color_overrides()[1]);
  EXPECT_TRUE(term.color_overrides()[2]);
  EXPECT_FALSE(term.color_overrides()[kColorBackground]);
}

TEST(TerminalEmulatorColours, StyleTableStaysBoundedAndCellsKeepTheirColours) {
  TerminalEmulator term(4, 10);
  // Writes 70,000 different colours, more than 16 bits can number, one to a cell. The screen keeps
  // the last 40: its first cell comes from i = 69,960, or 0x011148, its bottom row starts at
  // 69,990, or 0x011166, and the last cell is 69,999, or 0x01116f.
  for (int i = 0; i < 70'000; ++i) {
    term.feed("\x1b[38;2;" + std::to_string(i >> 16) + ";" + std::to_string((i >> 8) & 255) + ";" +
              std::to_string(i & 255) + "mx");
  }
  const std::string dump = term.style_dump();
  // The 0-0 range matters as much as the colour: it shows that neighbours with nearly equal
  // colours were not merged into one run.
  EXPECT_NE(dump.find("3:0-0 fg=#011166\n"), std::string::npos) << dump;
  EXPECT_NE(dump.find("3:9-9 fg=#01116f\n"), std::string::npos) << dump;
  EXPECT_NE(dump.find("0:0-0 fg=#011148\n"), std::string::npos) << dump;
}

TEST(TerminalEmulatorModes, ModesThatInputConsults) {
  TerminalEmulator term(4, 10);
  term.feed(
      "\x1b[?1h\x1b[?1000h\x1b[?1002h\x1b[?1006h\x1b[?1005h\x1b[?1007h\x1b[?2004h\x1b[?1049h\x1b[?25l\x1b[5 "
      "q");
  const TermModes& m = term.modes();
  EXPECT_TRUE(m.app_cursor && m.mouse_click && m.mouse_drag && m.mouse_sgr && m.mouse_utf8);
  EXPECT_TRUE(m.alternate_scroll && m.bracketed_paste && m.alt_screen && m.mouse_mode());
  // Hiding wins over the shape, but the beam chosen by "5 q" is remembered and appears once mode
  // 25 is set again.
  EXPECT_EQ(term.cursor_shape(), CursorShape::Hidden);
  term.feed("\x1b[?25h");
  EXPECT_EQ(term.cursor_shape(), CursorShape::Beam);
  // Modes 1005 and 1006 stay set here, yet mouse_mode turns false: they choose how reports are
  // encoded and do not by themselves ask for any.
  term.feed("\x1b[?1000l\x1b[?1002l\x1b[?1049l\x1b[4 q");
  EXPECT_FALSE(term.modes().mouse_mode());
  EXPECT_FALSE(term.modes().alt_screen);
  EXPECT_EQ(term.cursor_shape(), CursorShape::Underline);
}

TEST(TerminalEmulatorSync, UpdateIsHeldToItsEnd) {
  TerminalEmulator term(4, 10);
  term.feed("a\x1b[?2026hb");
  EXPECT_EQ(term.screen_text(), "a");
  // The end sequence is cut between two reads, so it has to be recognised across feeds while the
  // bytes are still being held.
  term.feed("c\x1b[?20");
  EXPECT_EQ(term.screen_text(), "a");
  term.feed("26ld");
  // The held b and c are applied first and then d, which followed the end sequence in the same
  // feed, so the order of the stream is kept.
  EXPECT_EQ(term.screen_text(), "abcd");
  EXPECT_EQ(term.sync_pending(), 0u);
  EXPECT_FALSE(term.modes().sync_update);
}

TEST(TerminalEmulatorSync, UpdateIsHeldToItsCap) {
  TerminalEmulator term(4, 10);
  term.feed("\x1b[?2026h");
  // Two halves fill the limit exactly only while it is an even number.
  const std::string block(kSyncUpdateLimit / 2, 'x');
  term.feed(block);
  term.feed(block);
  EXPECT_EQ(term.screen_text(), "");
  // Exactly at the limit the update is still held, and the bytes that opened it are not counted.
  // The next byte goes past the limit and releases everything.
  EXPECT_EQ(term.sync_pending(), kSyncUpdateLimit);
  term.feed("y");
  EXPECT_EQ(term.sync_pending(), 0u);
  // The last row depends on the limit: its remainder by the 10 columns is 2, hence two x and then
  // the y. A changed limit can need another last row here.
  EXPECT_EQ(term.screen_text(), "xxxxxxxxxx\nxxxxxxxxxx\nxxxxxxxxxx\nxxy");
}

TEST(TerminalEmulatorHistory, RingKeepsTheNewestLines) {
  TerminalEmulator term(3, 10, 5);
  // The final line break leaves the cursor on an empty third row, so the screen holds 18, 19 and a
  // blank row, and the five history lines are 13 to 17.
  for (int i = 0; i < 20; ++i) term.feed(std::to_string(i) + "\r\n");
  EXPECT_EQ(term.history_size(), 5u);
  EXPECT_EQ(term.total_lines(), 8u);
  std::string history;
  // History runs from -5, the oldest, to -1, the line just above the screen. Two cells are enough
  // because the numbers kept have two digits.
  for (std::int64_t l = -5; l < 0; ++l) {
    history += term.cell_text(term.line(l)->cells[0]) + term.cell_text(term.line(l)->cells[1]) + ",";
  }
  EXPECT_EQ(history, "13,14,15,16,17,");
  // One line past the oldest gives a null pointer, so callers have to check before they follow it.
  EXPECT_EQ(term.line(-6), nullptr);
  EXPECT_EQ(term.screen_text(), "18\n19");
}

TEST(TerminalEmulatorHistory, ScrolledBackViewStaysOnItsLines) {
  TerminalEmulator term(3, 10, 100);
  for (int i = 0; i < 10; ++i) term.feed("L" + std::to_string(i) + "\r\n");
  // The screen starts at L8 here, so two lines back puts L6 at the top of the view.
  term.scroll_display(2);
  // Cell 1 holds the digit; cell 0 is an L on all ten lines and would prove nothing.
  const std::string before = term.cell_text(term.view_line(0).cells[1]);
  term.feed("more\r\nand more\r\n");
  // The two new lines push two rows into history, so the offset has to grow from 2 to 4 for the
  // view to stay on L6.
  EXPECT_EQ(term.display_offset(), 4u);
  EXPECT_EQ(term.cell_text(term.view_line(0).cells[1]), before);
  // Steps far too large are limited to the oldest line in one direction and to the live screen in
  // the other.
  term.scroll_display(1000);
  EXPECT_EQ(term.display_offset(), term.history_size());
  term.scroll_display(-1000);
  EXPECT_EQ(term.display_offset(), 0u);
}

TEST(TerminalEmulatorHistory, ClearHistoryKeepsTheScreen) {
  TerminalEmulator term(2, 10, 100);
  term.feed("a\r\nb\r\nc\r\nd");
  term.scroll_display(1);
  term.clear_history();
  EXPECT_EQ(term.history_size(), 0u);
  EXPECT_EQ(term.display_offset(), 0u);
  EXPECT_EQ(term.screen_text(), "c\nd");
}

TEST(TerminalEmulatorResize, ShrinkMovesLinesToHistoryAndGrowBringsThemBack) {
  TerminalEmulator term(4, 10, 100);
  term.feed("1\r\n2\r\n3\r\n4");
  term.resize(2, 10);
  EXPECT_EQ(term.screen_text(), "3\n4");
  EXPECT_EQ(term.history_size(), 2u);
  // Height and width change in one call: the two rows come back from history while the grid
  // narrows to 5 columns, and the cursor stays with its text, now on row 3.
  term.resize(4, 5);
  EXPECT_EQ(term.screen_text(), "1\n2\n3\n4");
  EXPECT_EQ(term.columns(), 5u);
  EXPECT_EQ(term.cursor_row(), 3u);
}

// A narrower grid sets the cells past its width aside: widening again gives
// them back, in the history too, unless the row was rewritten to its end
// meanwhile.
TEST(TerminalEmulatorResize, NarrowingKeepsTheCellsPastTheWidth) {
  struct Case {
    const char* name;
    // Bytes fed while the grid is 6 columns wide. The edits end by putting the cursor back behind
    // the $, where the untouched case has it.
    const char* while_narrow;
    // Screen after widening. Erasing to the end also drops the cells set aside, leaving "se".
    // Deleting a character shifts the row, so the "123" set aside would no longer line up and is
    // dropped too.
    const char* after;
  };
  const Case cases[] = {
      {"untouched", "", "copyme123\nsecond line\n$"},
      {"a character written inside the width", "\x1b[2;1HS\x1b[3;2H", "copyme123\nSecond line\n$"},
      {"the row erased to its end", "\x1b[2;3H\x1b[K\x1b[3;2H", "copyme123\nse\n$"},
      {"characters deleted", "\x1b[1;1H\x1b[P\x1b[3;2H", "opyme\nsecond line\n$"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TerminalEmulator term(3, 20, 100);
    term.feed("copyme123\r\nsecond line\r\n$");
    term.resize(3, 6);
    EXPECT_EQ(term.screen_text(), "copyme\nsecond\n$");
    term.feed(c.while_narrow);
    term.resize(3, 20);
    EXPECT_EQ(term.screen_text(), c.after);
  }
  TerminalEmulator term(2, 20, 100);
  term.feed("copyme123\r\nb\r\nc");
  term.resize(2, 3);
  // Pushes b into history while the grid is narrow, so both lines read back below have been
  // through the resize, and the first of them was in history from before it.
  term.feed("\r\nd");
  term.resize(2, 20);
  term.scroll_display(10);
  // The lines scrolled back to, as shown.
  std::string shown;
  for (std::size_t r = 0; r < term.rows(); ++r) {
    std::string line;
    for (const Cell& cell : term.view_line(r).cells) {
      // The second cell of a wide character is a spacer; adding its text as well would put
      // something extra after the character.
      if (!cell.spacer()) line += term.cell_text(cell);
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    shown += (r > 0 ? "\n" : "") + line;
  }
  EXPECT_EQ(shown, "copyme123\nb");
  // A wide character cut in half by the edge is blanked, and what followed
  // it is not brought back out of line.
  TerminalEmulator wide(1, 10, 100);
  wide.feed(
      "a\xE4\xB8\xAD"
      "bc");
  wide.resize(1, 2);
  wide.resize(1, 10);
  EXPECT_EQ(wide.screen_text(), "a");
}

TEST(TerminalEmulatorSelection, KindsGiveTheirText) {
  TerminalEmulator term(3, 20, 100);
  term.feed("hello world foo\r\n  second line  \r\nthird");
  struct Case {
    SelectionKind kind;
    // Line, column and side of the cell. For a simple selection the side decides whether the end
    // cell belongs: from the left of 0 to the right of 4 gives five cells, while the left of 3 to
    // the left of 3 gives none.
    GridPoint from, to;
    // Empty when nothing is selected, which is different from an empty string.
    std::optional<std::string> text;
  };
  // Blanks at the end of a line are left out of the text, and a line selection ends in a line
  // feed. The block from column 2 to 4 includes both columns, though its end point is on the left
  // side of 4.
  const Case cases[] = {
      {SelectionKind::Simple, {0, 0, CellSide::Left}, {0, 4, CellSide::Right}, "hello"},
      {SelectionKind::Simple, {0, 3, CellSide::Left}, {0, 3, CellSide::Left}, std::nullopt},
      {SelectionKind::Simple, {0, 12, CellSide::Left}, {1, 7, CellSide::Right}, "foo\n  second"},
      {SelectionKind::Word, {0, 7, CellSide::Left}, {0, 7, CellSide::Left}, "world"},
      {SelectionKind::Line, {1, 3, CellSide::Left}, {1, 3, CellSide::Left}, "  second line\n"},
      {SelectionKind::Block, {0, 2, CellSide::Left}, {2, 4, CellSide::Left}, "llo\nsec\nird"},
  };
  for (const Case& c : cases) {
    term.start_selection(c.kind, c.from);
    term.update_selection(c.to);
    EXPECT_EQ(term.selection_text(), c.text) << static_cast<int>(c.kind) << " " << c.from.column;
  }
}

TEST(TerminalEmulatorSelection, TheSpanCoversTheCellsItsTextHolds) {
  TerminalEmulator term(3, 20, 100);
  term.feed("hello world foo\r\n  second line  \r\nthird");
  struct Case {
    SelectionKind kind;
    GridPoint from, to;
    // first line, first column, last line, last column; -1: no span
    std::array<int, 4> span;
  };
  // Points may come in either order and the span is sorted. From the right of the last column to
  // the left of the next line's first there is no cell, so there is no span. A line selection
  // spans the full width, up to column 19, though its text drops the trailing blanks.
  const Case cases[] = {
      {SelectionKind::Simple, {0, 0, CellSide::Left}, {0, 4, CellSide::Right}, {0, 0, 0, 4}},
      {SelectionKind::Simple, {0, 3, CellSide::Left}, {0, 3, CellSide::Left}, {-1, 0, 0, 0}},
      {SelectionKind::Simple, {1, 7, CellSide::Right}, {0, 12, CellSide::Left}, {0, 12, 1, 7}},
      {SelectionKind::Simple, {0, 19, CellSide::Right}, {1, 0, CellSide::Left}, {-1, 0, 0, 0}},
      {SelectionKind::Word, {0, 7, CellSide::Left}, {0, 7, CellSide::Left}, {0, 6, 0, 10}},
      {SelectionKind::Line, {1, 3, CellSide::Left}, {1, 3, CellSide::Left}, {1, 0, 1, 19}},
      {SelectionKind::Block, {2, 4, CellSide::Left}, {0, 2, CellSide::Left}, {0, 2, 2, 4}},
  };
  for (const Case& c : cases) {
    term.start_selection(c.kind, c.from);
    term.update_selection(c.to);
    const auto span = term.selection_span();
    if (c.span[0] < 0) {
      EXPECT_FALSE(span.has_value()) << static_cast<int>(c.kind) << " " << c.from.column;
      // Without a span there is nothing more to compare, and the checks below would read an empty
      // optional.
      continue;
    }
    ASSERT_TRUE(span.has_value()) << static_cast<int>(c.kind) << " " << c.from.column;
    EXPECT_EQ(span->first.line, c.span[0]);
    EXPECT_EQ(span->first.column, static_cast<std::size_t>(c.span[1]));
    EXPECT_EQ(span->last.line, c.span[2]);
    EXPECT_EQ(span->last.column, static_cast<std::size_t>(c.span[3]));
  }
  // A block covers only its columns on the lines between.
  term.start_selection(SelectionKind::Block, {0, 2, CellSide::Left});
  term.update_selection({2, 4, CellSide::Left});
  EXPECT_TRUE(term.selection_span()->contains(1, 3));
  EXPECT_FALSE(term.selection_span()->contains(1, 5));
  term.start_selection(SelectionKind::Simple, {0, 2, CellSide::Left});
  term.update_selection({2, 4, CellSide::Left});
  // A simple selection takes the lines between in full, so column 15 is inside although the text
  // of that line ends before it. On the last line it stops at the left side of column 4, which
  // leaves that cell out.
  EXPECT_TRUE(term.selection_span()->contains(1, 15));
  EXPECT_FALSE(term.selection_span()->contains(2, 4));
}

TEST(TerminalEmulatorSelection, FollowsLinesIntoHistory) {
  TerminalEmulator term(2, 10, 100);
  term.feed("keep\r\nx");
  term.start_selection(SelectionKind::Line, {0, 0, CellSide::Left});
  // Two line breaks on a grid of two rows scroll twice, so the selected line moves from 0 to -2
  // and the anchor has to move with it.
  term.feed("\r\ny\r\nz");
  EXPECT_EQ(term.selection()->anchor.line, -2);
  EXPECT_EQ(term.selection_text(), "keep\n");
}

}  // namespace
}  // namespace mossvane

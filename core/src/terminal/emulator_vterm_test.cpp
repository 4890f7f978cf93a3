// Differential run: the same seeded random streams through our emulator and
// through libvterm (linked into the test only), over the sequences both
// implement alike; the screens' characters must agree cell by cell. Edits,
// erases and tabs are sent after a step left: with a wrap pending at the
// last column we follow xterm (they cancel it) where libvterm keeps it.
#include <gtest/gtest.h>
#include <vterm.h>

#include <random>
#include <string>

#include "base/utf8.hpp"
#include "terminal/emulator.hpp"

namespace mossvane {
namespace {

constexpr int kRows = 12;
constexpr int kCols = 30;

std::string random_stream(std::mt19937& rng, int pieces) {
  std::uniform_int_distribution<int> pick(0, 15);
  std::uniform_int_distribution<int> small(0, 6);
  std::uniform_int_distribution<int> row(1, kRows);
  std::uniform_int_distribution<int> col(1, kCols);
  std::uniform_int_distribution<int> letter('a', 'z');
  const auto csi = [](int n, char final) { return "\x1b[" + std::to_string(n) + final; };
  std::string out;
  for (int i = 0; i < pieces; ++i) {
    switch (pick(rng)) {
      case 0:
      case 1:
      case 2:
      case 3: {
        for (int k = small(rng) * 3 + 1; k > 0; --k) out += static_cast<char>(letter(rng));
        break;
      }
      case 4:
        out += "\r\n";
        break;
      case 5:
        out += "\x1b[" + std::to_string(row(rng)) + ";" + std::to_string(col(rng)) + "H";
        break;
      case 6:
        out += "\x1b[D" + csi(small(rng) % 3, 'K');
        break;
      case 7:
        out += "\x1b[D" + csi(small(rng) % 3, 'J');
        break;
      case 8:
        out += "\x1b[D" + csi(small(rng) + 1, "@PX"[small(rng) % 3]);
        break;
      case 9:
        // Insert and delete line, at the first column: where the cursor goes
        // afterwards is where the references part ways.
        out += "\r" + csi(small(rng) + 1, "LM"[small(rng) % 2]);
        break;
      case 10:
        out += csi(small(rng) + 1, "ABCD"[small(rng) % 4]);
        break;
      case 11:
        out += "\x1b[" + std::to_string(30 + small(rng)) + ";" + std::to_string(40 + small(rng)) + "m";
        break;
      case 12:
        out += "\x1b[0m";
        break;
      case 13:
        out += "\r";
        break;
      case 14:
        out += "\xc3\xa9\xe2\x94\x80";  // two narrow non-ASCII characters
        break;
      default:
        out += "\x1b[D\t";
        break;
    }
  }
  return out;
}

std::string vterm_screen_text(VTermScreen* screen) {
  std::string out;
  for (int r = 0; r < kRows; ++r) {
    std::string line;
    for (int c = 0; c < kCols; ++c) {
      VTermScreenCell cell{};
      vterm_screen_get_cell(screen, VTermPos{r, c}, &cell);
      utf8_append(line, cell.chars[0] == 0 ? U' ' : static_cast<char32_t>(cell.chars[0]));
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    out += line;
    out += '\n';
  }
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

TEST(TerminalEmulatorDifferential, AgreesWithLibvtermOnASeededCorpus) {
  std::mt19937 rng(20261217);
  for (int run = 0; run < 300; ++run) {
    const std::string stream = random_stream(rng, 60);
    TerminalEmulator ours(kRows, kCols, 100);
    ours.feed(stream);
    VTerm* vt = vterm_new(kRows, kCols);
    vterm_set_utf8(vt, 1);
    VTermScreen* screen = vterm_obtain_screen(vt);
    vterm_screen_reset(screen, 1);
    vterm_input_write(vt, stream.data(), stream.size());
    const std::string theirs = vterm_screen_text(screen);
    vterm_free(vt);
    ASSERT_EQ(ours.screen_text(), theirs) << "run " << run;
  }
}

}  // namespace
}  // namespace mossvane

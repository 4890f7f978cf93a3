// The real window at its default size (1200 x 800) and at its least size
// (720 x 540), judged from its list of labelled items: after a prompt the
// reply is read from the screen and the conversation keeps at least half
// of the agent column at the default size and a third at the least; the
// communicator strip, the project start card, the prompt box and the
// composer's toolbar stand apart, inside the window; the Account Manager
// and the Add a capability window fit the window, their Done and close
// controls inside it and clicked there; Change Review's card keeps its side
// word inside its frame. Scrolled up in a long answer, the jump to the
// latest message stands clear of every text of the conversation. At every
// moment kept (the chat, the scrolled chat, those windows, Settings, Change
// Review and each tab of the rail) the window's runs of text, listed by the
// probe, stand apart and inside their frames, a control's label inside the
// control.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "window_fixture.hpp"

namespace {

namespace fs = std::filesystem;
using namespace mossvane::window_tests;

std::string small_window_box(const std::string& label, const ProbeBox& b) {
  std::ostringstream s;
  s << '"' << label << "\" (" << b.x0 << ", " << b.y0 << ")-(" << b.x1 << ", " << b.y1 << ")";
  return s.str();
}

// The moments the script keeps the window's items at, at each size.
constexpr const char* kSmallWindowMoments[] = {
    "chat",       "scrolled",   "accounts",   "capability",    "settings",   "review",       "tab-Files",
    "tab-Search", "tab-Memory", "tab-Artifacts", "tab-Agents", "tab-Missions", "tab-Extensions"};

bool small_window_apart(const ProbeBox& a, const ProbeBox& b) {
  return a.x1 <= b.x0 || b.x1 <= a.x0 || a.y1 <= b.y0 || b.y1 <= a.y0;
}

// Every item of `labels` is listed, inside the window `w` x `h`, and no
// two of them overlap.
void small_window_expect_apart_inside(const std::map<std::string, ProbeBox>& items,
                                      const std::vector<std::string>& labels, int w, int h,
                                      const std::string& where) {
  for (std::size_t i = 0; i < labels.size(); ++i) {
    const auto it = items.find(labels[i]);
    ASSERT_NE(it, items.end()) << where << ": no \"" << labels[i] << "\"";
    const ProbeBox& a = it->second;
    EXPECT_TRUE(a.x0 >= 0 && a.y0 >= 0 && a.x1 <= w && a.y1 <= h)
        << where << ": " << small_window_box(labels[i], a) << " runs past the " << w << "x" << h << " window";
    for (std::size_t j = i + 1; j < labels.size(); ++j) {
      const auto other = items.find(labels[j]);
      if (other == items.end()) continue;
      EXPECT_TRUE(small_window_apart(a, other->second))
          << where << ": " << small_window_box(labels[i], a) << " is drawn over "
          << small_window_box(labels[j], other->second);
    }
  }
}

TEST(SmallWindow, TheConversationTheComposerAndTheDialogsFitAtTheDefaultAndTheLeastSize) {
  MOSSVANE_WINDOW_TOOLS("xvfb-run", "xdotool", "import", "convert", "tesseract", "python3", "git");
  WindowFixture window;
  ScriptedModelServer& server = window.model();
  // Each size's reply, the long answer, then whatever wrap-up a run asks
  // for after them.
  std::string long_answer;
  for (int i = 1; i <= 40; ++i)
    long_answer += "Step " + std::to_string(i) +
                   " of the plan: read the notes, write the change and check it against the tests.\n\n";
  const std::string long_last = "That is the whole plan.";
  long_answer += long_last;
  server.push(ChatStream().text("Hello ").text("again.").finish("stop").done());
  server.push(ChatStream().text("Hello ").text("there.").finish("stop").done());
  server.push(ChatStream().text(long_answer).finish("stop").done());
  for (int i = 0; i < 4; ++i) server.push(ChatStream().text("Done.").finish("stop").done());
  window.connect_model();
  window.project().write("notes.txt", "a note\n");
  window.timeout(std::chrono::seconds(240));

  ASSERT_NO_FATAL_FAILURE(window.run("small_window_window_script.sh",
                                     {"Say hello", "Hello again.", "Hello there.", "Write the plan down", long_last}));
  const std::string& log = window.log();
  const fs::path out = window.out();

  struct Size {
    const char* name;
    double band;  // the least share of the agent column the conversation keeps
  };
  for (const Size& size : {Size{"default", 0.5}, Size{"least", 1.0 / 3.0}}) {
    int w = 0, h = 0;
    std::istringstream(file_contents(out / (std::string("size-") + size.name + ".txt"))) >> w >> h;
    ASSERT_GT(w, 0) << size.name << log;
    if (std::string(size.name) == "least") {
      EXPECT_EQ(w, 720);
      EXPECT_EQ(h, 540);
    }
    const std::string at = std::string(" at the ") + size.name + " size";

    const auto chat = read_probe_boxes(out / (std::string("chat-") + size.name + ".txt"));
    ASSERT_TRUE(chat.contains("transcript area")) << at << log;
    ASSERT_TRUE(chat.contains("Agent column edge")) << at << log;
    const ProbeBox& band = chat.at("transcript area");
    const ProbeBox& column = chat.at("Agent column edge");
    EXPECT_GE(band.y1 - band.y0, size.band * (column.y1 - column.y0) - 1)
        << "the conversation's band " << small_window_box("transcript area", band) << " in the column "
        << small_window_box("Agent column edge", column) << at;
    // What stands in the column, top to bottom, and the rows of the
    // project start card and of the toolbar.
    small_window_expect_apart_inside(chat,
                                     {"vexil strip", "transcript area", "project start card", "prompt box"},
                                     w, h, "the column" + at);
    // The card's words follow whether the folder looks new.
    const bool new_folder = chat.contains("Start this project");
    small_window_expect_apart_inside(
        chat,
        new_folder
            ? std::vector<std::string>{"Start this project", "tell the agent what you're building", "Start"}
            : std::vector<std::string>{"Initialize this project", "so agents know how to build and launch",
                                       "Initialize"},
        w, h, "the project start card" + at);
    small_window_expect_apart_inside(
        chat, {"Attach", "model chip", "chat display button", "prompt queue button", "run isolated", "Send"},
        w, h, "the composer's toolbar" + at);

    // Scrolled up, the jump button stands in the column, and no text of the
    // window's own layer shows under it.
    const fs::path scrolled_file = out / (std::string("scrolled-") + size.name + ".txt");
    const auto scrolled = read_probe_boxes(scrolled_file);
    ASSERT_TRUE(scrolled.contains("Jump to the latest message")) << at << log;
    small_window_expect_apart_inside(scrolled, {"Jump to the latest message", "prompt box"}, w, h,
                                     "the scrolled chat" + at);
    {
      const ProbeBox& jump = scrolled.at("Jump to the latest message");
      std::size_t conversation_texts = 0;
      for (const ProbeText& t : read_probe_texts(scrolled_file)) {
        // The button's own glyph is drawn in its own area; a hover text
        // stands over everything by design.
        if (t.layer == "agent_jump_to_latest" || t.layer.rfind("##Tooltip", 0) == 0) continue;
        const ProbeBox shown{std::max(t.box.x0, t.clip.x0), std::max(t.box.y0, t.clip.y0),
                             std::min(t.box.x1, t.clip.x1), std::min(t.box.y1, t.clip.y1)};
        if (shown.x1 - shown.x0 <= 1 || shown.y1 - shown.y0 <= 1) continue;
        conversation_texts += t.words.find("plan") != std::string::npos;
        EXPECT_TRUE(small_window_apart(shown, jump))
            << "\"" << t.words.substr(0, 60) << "\" " << small_window_box("shown", shown) << " is under "
            << small_window_box("Jump to the latest message", jump) << at;
      }
      EXPECT_GT(conversation_texts, 0u) << "the scrolled chat shows none of the long answer" << at;
    }

    const auto accounts = read_probe_boxes(out / (std::string("accounts-") + size.name + ".txt"));
    small_window_expect_apart_inside(accounts, {"Done", "Close", "Overview"}, w, h,
                                     "the Account Manager" + at);

    const auto capability = read_probe_boxes(out / (std::string("capability-") + size.name + ".txt"));
    small_window_expect_apart_inside(capability, {"Add a capability window"}, w, h, "Add a capability" + at);
    small_window_expect_apart_inside(capability, {"1 \xC2\xB7 Paste a source", "Capability source"}, w, h,
                                     "Add a capability" + at);

    // Change Review's card stands inside the window apart from the review's
    // own buttons; its side word, shown when the column leaves the file
    // name room for it (always at the default size), inside the card.
    const auto review = read_probe_boxes(out / (std::string("review-") + size.name + ".txt"));
    small_window_expect_apart_inside(review, {"Card worktree notes.txt", "Close Change Review"}, w, h,
                                     "Change Review" + at);
    const bool side_shown = review.contains("Card side working tree");
    if (std::string(size.name) == "default") {
      EXPECT_TRUE(side_shown) << at;
    }
    if (side_shown && review.contains("Card worktree notes.txt")) {
      const ProbeBox& card = review.at("Card worktree notes.txt");
      const ProbeBox& side = review.at("Card side working tree");
      EXPECT_TRUE(side.x0 >= card.x0 && side.x1 <= card.x1)
          << small_window_box("Card side working tree", side) << " runs past its card "
          << small_window_box("Card worktree notes.txt", card) << at;
    }

    // At every moment kept, no text stands over another and none is cut
    // at its frame.
    for (const char* moment : kSmallWindowMoments) {
      const fs::path file = out / (std::string(moment) + "-" + size.name + ".txt");
      const std::vector<ProbeText> texts = read_probe_texts(file);
      EXPECT_FALSE(texts.empty()) << moment << at << ": the probe listed no texts";
      for (const std::string& fault : probe_text_faults(texts))
        ADD_FAILURE() << moment << at << ": " << fault;
    }
  }
  if (::testing::Test::HasFailure()) std::cout << log;
}

}  // namespace

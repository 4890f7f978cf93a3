// The composer end to end in the real window, with a scripted model server
// on loopback: a slash suggestion picked from the list completes its
// command and, sent, it runs; a plain turn is answered; a scripted run
// edits a file; "+" -> "Rewind..." -> "Rewind conversation here" puts the
// file back, cuts the transcript and says so, and the model is no longer
// told of the rewound turn; a 6,000-character clipboard pasted with Ctrl+V
// becomes the document "pasted-text.txt" and goes out with the next
// prompt.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "window_fixture.hpp"

namespace {

using namespace mossvane::window_tests;

TEST(ComposerWindow, RewindUndoesARunsEditForTheFilesAndTheModelAndALongPasteBecomesADocument) {
  MOSSVANE_WINDOW_TOOLS("xvfb-run", "xdotool", "import", "git", "xclip");
  WindowFixture window;
  ScriptedModelServer& server = window.model();
  server.push(ChatStream().text("Noted turn ALPHA.").finish("stop").done());
  server.push(ChatStream()
                  .tool_call(0, "call_write", "Write",
                             R"({"file_path":"notes.txt","content":"changed by the agent\n"})")
                  .finish("tool_calls")
                  .done());
  for (int i = 0; i < 8; ++i) server.push(ChatStream().text("Updated the notes.").finish("stop").done());
  const std::string original = "original notes";
  window.project().write("notes.txt", original + "\n");
  window.connect_model();

  const std::string prompt = "Update the notes file";
  // Words that ask for edits and commands: the chat goes to an agent that
  // may do both, as the rewound prompt needs.
  const std::string alpha = "turn ALPHA: fix nothing, build nothing yet";
  ASSERT_NO_FATAL_FAILURE(window.run("composer_window_script.sh", {prompt, original, alpha}));

  // The request of the prompt sent after the rewind: the model still hears
  // the turn before it and its reply, and nothing of the rewound turn (its
  // prompt, its edit, its tool result, its reply).
  const auto requests = server.requests_to(ScriptedModelServer::kChatPath);
  ASSERT_GE(requests.size(), 4u) << window.log();
  std::string heard;
  const Json last = requests.back().json();
  ASSERT_TRUE(last.is_object() && last.contains("messages")) << requests.back().body;
  for (const Json& m : last["messages"]) {
    if (m.value("role", std::string()) == "system") continue;
    heard += m.dump() + "\n";
  }
  for (const char* kept : {"turn ALPHA: fix nothing", "Noted turn ALPHA.", "pasted-text.txt"})
    EXPECT_NE(heard.find(kept), std::string::npos) << kept << " missing from: " << heard;
  for (const std::string& gone : {prompt, std::string("changed by the agent"), std::string("call_write"),
                                  std::string("Updated the notes.")})
    EXPECT_EQ(heard.find(gone), std::string::npos) << gone << " still sent: " << heard;
  EXPECT_EQ(file_contents(window.out() / "edited.txt"), "changed by the agent\n") << window.log();
  EXPECT_EQ(file_contents(window.project_path() / "notes.txt"), original + "\n") << window.log();

  // The saved chat: the rewound prompt is gone, the note says what was
  // rewound, and the next prompt carries the pasted document.
  const std::vector<Json> chats = window.saved_chats();
  ASSERT_EQ(chats.size(), 1u) << window.log();
  ASSERT_TRUE(chats[0].is_object() && chats[0].contains("turns")) << window.log();
  std::vector<std::string> users;
  std::string rewound;
  std::vector<std::string> documents;
  for (const Json& turn : chats[0]["turns"]) {
    const std::string text = turn.value("text", std::string());
    if (turn["role"] == "user") {
      users.push_back(text);
      if (turn.contains("documents")) {
        for (const Json& doc : turn["documents"]) documents.push_back(doc.value("name", std::string()));
      }
    }
    if (turn["role"] == "note" && text.starts_with("Conversation rewound to before: \"" + prompt + "\"."))
      rewound = text;
  }
  EXPECT_EQ(users.size(), 2u) << chats[0].dump(2);
  for (const std::string& u : users) EXPECT_NE(u, prompt) << chats[0].dump(2);
  EXPECT_NE(rewound.find("Rewound 1 file to conversation checkpoint #"), std::string::npos) << rewound;
  EXPECT_EQ(documents, std::vector<std::string>{"pasted-text.txt"}) << chats[0].dump(2);
}

}  // namespace

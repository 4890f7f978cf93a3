// The composer region at the bottom of the agent panel: the queue strip,
// files dropped on the window, the composer notice, the slash and @ menus,
// the picked-skill chip, the attachment chips, the prompt box
// ("agent_prompt_input"; Enter is a line break, Ctrl+Enter sends, queues or
// steers) and its toolbar (attach menu, model chip with the run settings
// popup, Grok usage button, the run's model note, the sandbox badge,
// session statistics and context gauge, and the send controls), then the
// requests of the frame in their fixed order.
//
// Interface thread, inside an ImGui frame. Nothing fails: what goes wrong
// is a transcript note or the composer notice.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "agent_panel/agent_ui.hpp"
#include "agent_panel/attachments.hpp"
#include "agent_panel/composer.hpp"
#include "git/status.hpp"
#include "platform/frame_input.hpp"
#include "widgets/change_row_painters.hpp"

namespace mossvane {

struct ComposerEnv {
  std::optional<std::filesystem::path> root;
  // The window's xAI model text (the popup may change it) and the model
  // text the next run takes.
  std::string* grok_model = nullptr;
  std::string model_text;
  PermissionMode* permission_mode = nullptr;
  // Files dropped on the window since the last frame (taken here).
  std::vector<std::filesystem::path>* dropped_files = nullptr;
  std::string grok_usage_setting;
  // Opens an address with the desktop's default application, off this
  // thread.
  std::function<void(std::string)> open_url;
  float window_height = 800;
  bool suppress_chrome = false;
  SendServices services;
  FilesPicker picker;
  // The desktop clipboard's image (empty: the display's own clipboard).
  ClipboardReader clipboard;
  // The frame's ordered input (its pastes are read), and whether the
  // window has the keyboard.
  const FrameInputList* input = nullptr;
  bool window_focused = true;
  // "Plan a campaign..." opens something only once the planner is there.
  bool campaign_planner_available = false;
  // The workspace's latest Git status (none while the first read is on its
  // way) and Source Control's painters that the changes drawer draws with.
  std::shared_ptr<const GitStatusSnapshot> git_status;
  const ChangeRowPainters* change_painters = nullptr;
  // The column's bottom edge on the screen while the composer fits in it
  // (none: no edge to keep to). The prompt box stays above it in a frame
  // where the rows over the box grew: a box pushed out of sight drops the
  // keys typed in that frame.
  std::optional<float> column_bottom;
  // The column's top edge under the header (none: not known), so the
  // rows over the prompt box never reach over the conversation.
  std::optional<float> column_top;
  // The room the cards at the composer's top may take (none: all they
  // need); past it they scroll, so the conversation keeps its band.
  std::optional<float> cards_room;
  // The room there is for those cards, whatever they need now.
  std::optional<float> cards_room_whole;
  // The least band of the conversation the slash list and the changes
  // drawer leave above them.
  float conversation_kept = 96.0f;
};

ComposerFrame draw_composer_area(AgentPanel& panel, const PanelGui& gui, const ComposerEnv& env);

}  // namespace mossvane

// The requests a panel leaves for the host, which carries them out in the
// frame's logic pass: a transcript item to bring into view, a file to
// review or open (with the sidebar's slots), a dock change, a campaign
// action, and the panel actions' one-shot slots. A panel fills a request;
// only the host reads and resets it, so no panel reaches another.
//
// Interface thread only. Plain values; nothing here fails.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>

#include "settings/settings.hpp"

namespace mossvane {

// A request to bring one transcript item into view: the tool call id, or
// a hint its command text contains.
struct FocusItemRequest {
  std::optional<std::string> item_id;
  std::string hint;
};

struct ReviewFileRequest {
  std::filesystem::path path;
  bool staged = false;
};

struct DockAttach {
  bool attached = true;
  float anchor_y = 0;
};
struct TerminalDockRequest {
  bool attached = true;
  float width = 0;
  float height = 0;
  float anchor_y = 0;
};

// One optional value per dock change, applied and saved by the pump.
struct DockRequests {
  std::optional<std::uint8_t> console_page;
  std::optional<DockAttach> debug_dock;
  std::optional<FabPos> debug_fab;
  std::optional<std::string> guided_tour;
  std::optional<DockAttach> learning_dock;
  std::optional<FabPos> learning_fab;
  std::optional<float> terminal_font_size;
  std::optional<std::optional<std::string>> terminal_default_shell;
  std::optional<TerminalDockRequest> terminal_dock;
  std::optional<FabPos> terminal_fab;
};

// A campaign action posted by the rail, the agent column or the board.
enum class CampaignActionKind : std::uint8_t {
  Start,
  Abort,
  OpenArtifact,
  LaunchTest,
  Ship,
  Delete,
  FillPrompt
};
struct CampaignAction {
  CampaignActionKind kind = CampaignActionKind::Start;
  std::string value;  // the id, title or text the action carries
};

// A file the sidebar asked to open this frame.
struct SidebarFileOpen {
  std::filesystem::path path;
  std::optional<std::uint32_t> line;
  std::optional<std::uint32_t> column;
  std::optional<std::uint32_t> selection_end;
  std::optional<std::string> highlight;  // text to select (a search match)
  // Asked by the file tree: a failure to open lands on the tree's error line.
  bool from_file_tree = false;
  // The file finder's choice: the operator goes on typing in the file, so
  // its text takes the keyboard as soon as it is shown.
  bool take_keys = false;
};

// The slots a frame lends the sidebar's tabs: what a row asks to open, and
// the editor's active file for the tabs to mark.
struct SidebarRequests {
  std::optional<std::filesystem::path> open_file;
  std::optional<std::filesystem::path> open_markdown;
  std::optional<std::uint32_t> open_line;
  std::optional<std::string> open_highlight;
  bool open_from_file_tree = false;
  std::optional<std::filesystem::path> active_editor_path;
};

// The request slots the panels fill and the panel actions apply.
struct PanelActionSlots {
  bool change_review_open = false;
  bool change_review_close = false;
  std::optional<SidebarFileOpen> sidebar_open_file;
  std::optional<std::filesystem::path> sidebar_open_markdown;
  bool review_memory = false;
  bool initialize_project = false;
  std::optional<std::pair<std::string, std::string>> prompt_request;  // (prompt, display)
  // The prompt's run starts in plan mode (read-only review requests).
  bool prompt_request_plan = false;
  std::optional<std::string> resume_mission;
  std::optional<CampaignAction> campaign_action;
  std::optional<std::pair<bool, std::string>> board_focus;  // (is mission, id)
};

}  // namespace mossvane

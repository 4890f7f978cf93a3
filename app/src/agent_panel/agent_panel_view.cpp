#include "agent_panel/agent_panel_view.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <utility>

#include "agent_panel/ask_user_card.hpp"
#include "agent_panel/campaign_results.hpp"
#include "agent_panel/campaign_scheduler.hpp"
#include "agent_panel/campaign_ships.hpp"
#include "agent_panel/campaign_start.hpp"
#include "agent_panel/channel_rail.hpp"
#include "agent_panel/column_fit.hpp"
#include "agent_panel/dispatches.hpp"
#include "agent_panel/drafts.hpp"
#include "agent_panel/panel_bubbles_view.hpp"
#include "agent_panel/panel_notices.hpp"
#include "agent_panel/phones/phone_mirror.hpp"
#include "agent_panel/phones/phone_mirror_board.hpp"
#include "agent_panel/phones/phone_requests.hpp"
#include "agent_panel/prompt_queue.hpp"
#include "agent_panel/transcript/transcript_area.hpp"
#include "agent_panel/upkeep.hpp"
#include "agent_panel/vexil_strip.hpp"
#include "agent_panel/waiting_runs.hpp"
#include "widgets/activity_paint.hpp"
#include "widgets/modal.hpp"

namespace mossvane {

namespace {

constexpr float kGap = 6.0f;

}  // namespace

AgentUiPasses agent_panel_passes(const PanelGui& gui, const ComposerEnv& env, float width, float height,
                                 std::function<void()> transcript_body, const AgentPanel* header_of) {
  const ImVec2 origin = ImGui::GetCursorScreenPos();
  ImGuiStorage* storage = ImGui::GetStateStorage();
  const ImGuiID height_key = ImGui::GetID("agent_composer_height");
  // The communicator strip's height, set by its pass (0 without one).
  const ImGuiID header_key = ImGui::GetID("agent_header_height");
  // The claimed mission's card over the conversation, set by its pass.
  const ImGuiID card_key = ImGui::GetID("agent_mission_card_height");
  // The conversation keeps its band of the column: what stands around it
  // gives way, judged by the heights drawn last frame.
  const ImGuiID cards_key = ImGui::GetID("agent_composer_cards_height");
  const ImGuiID cards_shown_key = ImGui::GetID("agent_composer_cards_shown");
  const ImGuiID card_shown_key = ImGui::GetID("agent_mission_card_shown");
  ColumnParts parts;
  parts.column = height;
  parts.mission_card = storage->GetFloat(card_key, 0.0f);
  parts.composer_cards = storage->GetFloat(cards_key, 0.0f);
  const ImGuiID list_rows_key = ImGui::GetID("agent_composer_list_rows");
  parts.composer_rest =
      std::max(storage->GetFloat(height_key, 150.0f) - storage->GetFloat(cards_shown_key, 0.0f) -
                   storage->GetFloat(list_rows_key, 0.0f),
               0.0f) +
      kGap;
  if (header_of) {
    parts.header_chosen = vexil_header_height(*header_of, width, HeaderFit::AsChosen) + kGap;
    parts.header_compact = vexil_header_height(*header_of, width, HeaderFit::Compact) + kGap;
    parts.header_folded = vexil_header_height(*header_of, width, HeaderFit::Folded) + kGap;
  }
  const ColumnFit fit = fit_agent_column(parts);
  // The strip's pass is the host's; it reads the fit from here.
  storage->SetInt(ImGui::GetID("agent_header_fit"), static_cast<int>(fit.header_fit));
  AgentUiPasses passes;
  passes.upkeep = [gui, root = env.root, suppress = env.suppress_chrome](AgentPanel& panel) {
    panel_upkeep(panel, gui, root);
    start_file_index(panel, gui, root);
    set_chrome_suppression(suppress);
  };
  // What paired phones asked since the last frame.
  passes.phone_requests = [gui, root = env.root, grok = env.grok_model](AgentPanel& panel) {
    PhoneRequestsEnv requests;
    requests.root = root;
    requests.gui = gui;
    requests.grok_model = grok;
    // A stopped job is told to phones at once rather than at the mirror's
    // next look.
    requests.job_list_changed = [](AgentPanel& p, const std::filesystem::path& r) {
      publish_phone_jobs(p, phone_job_list(p, r));
    };
    run_phone_requests(panel, requests);
  };
  // Draft pull requests, ships and automation runs report through the drain.
  passes.drain = panel_result_hooks(gui);
  // Finished specialists and isolated chats bring their work home.
  add_dispatch_hooks(passes.drain, gui);
  // The drafts are the window's and the phones': read once per workspace.
  passes.drain.load_prompt_drafts = [gui](AgentPanel& panel, const std::filesystem::path& root) {
    load_prompt_drafts(panel, gui, root);
  };
  passes.waiting_runs = [gui, root = env.root, model = env.model_text,
                         mode = env.permission_mode](AgentPanel& panel) {
    WaitingRunsInputs in;
    in.root = root;
    in.model_text = model;
    in.permission_mode = mode ? *mode : panel.permission_mode;
    return launch_waiting_runs(panel, gui, in);
  };
  // Moves a campaign started from the chat (or elsewhere) forward.
  passes.campaign_conductor = [gui, root = env.root, model = env.model_text](AgentPanel& panel) {
    conduct_campaigns(panel, root, gui, model);
  };
  passes.composer = [=](AgentPanel& panel) {
    const float composer_h = storage->GetFloat(height_key, 150.0f);
    ImGui::SetCursorScreenPos(ImVec2(origin.x, origin.y + std::max(0.0f, height - composer_h)));
    ImGui::BeginGroup();
    ImGui::PushItemWidth(width);
    // The composer is placed by last frame's height; a taller one this
    // frame would push the prompt box under the column's edge.
    ComposerEnv placed = env;
    if (composer_h <= height) placed.column_bottom = origin.y + height;
    // The conversation's band starts under the claimed mission's card.
    placed.column_top =
        origin.y + storage->GetFloat(header_key, 0.0f) + storage->GetFloat(card_shown_key, 0.0f);
    placed.cards_room = fit.composer_cards;
    placed.cards_room_whole = fit.composer_cards_room;
    placed.conversation_kept = conversation_band_least(height);
    const ComposerFrame frame = draw_composer_area(panel, gui, placed);
    storage->SetFloat(list_rows_key, frame.list_rows);
    if (std::fabs(storage->GetFloat(cards_key, 0.0f) - frame.cards_height) > 0.5f ||
        std::fabs(storage->GetFloat(cards_shown_key, 0.0f) - frame.cards_shown) > 0.5f) {
      storage->SetFloat(cards_key, frame.cards_height);
      storage->SetFloat(cards_shown_key, frame.cards_shown);
      gui.request_repaint();
    }
    ImGui::PopItemWidth();
    ImGui::EndGroup();
    const float measured = ImGui::GetItemRectSize().y;
    if (std::fabs(measured - composer_h) > 0.5f) {
      storage->SetFloat(height_key, measured);
      gui.request_repaint();
    }
    return frame;
  };
  const ImGuiID rail_key = ImGui::GetID("agent_rail_width");
  // The bubbles hang from the header strip over the top of the panel.
  passes.bubbles = [=, suppress = env.suppress_chrome](AgentPanel& panel) {
    BubblesEnv bubbles;
    bubbles.panel = Rect{origin.x, origin.y, origin.x + width, origin.y + height};
    bubbles.available = width;
    bubbles.screen_height = ImGui::GetMainViewport()->Size.y;
    bubbles.suppressed = suppress;
    bubbles.now = gui.now();
    bubbles.rail = storage->GetFloat(rail_key, 0.0f);
    draw_panel_bubbles(panel, bubbles);
  };
  // The tab rail on the right edge between the header and the composer
  // (with a workspace open), the claimed mission's card above the
  // conversation, and the close confirmation.
  passes.channel_tabs = [=, root = env.root](AgentPanel& panel) {
    const float composer_h = storage->GetFloat(height_key, 150.0f);
    const float header_h = storage->GetFloat(header_key, 0.0f);
    const float rail = root ? kChannelRailWidth : 0.0f;
    storage->SetFloat(rail_key, rail);
    const float body_h = std::max(40.0f, height - composer_h - kGap - header_h);
    if (root) {
      draw_channel_rail(panel, Rect{origin.x + width - rail, origin.y + header_h, origin.x + width,
                                    origin.y + header_h + body_h});
    }
    ImGui::SetCursorScreenPos(ImVec2(origin.x, origin.y + header_h));
    // Taller than the room the column leaves it, the card scrolls inside
    // that room rather than reaching over the conversation.
    const float card_w = std::max(width - rail - 4, 1.0f);
    const bool card_scrolls = fit.mission_card + 0.5f < storage->GetFloat(card_key, 0.0f);
    if (card_scrolls)
      ImGui::BeginChild("##mission_card_room", ImVec2(card_w + 4, std::max(fit.mission_card, 1.0f)));
    const float card_h = draw_mission_card(panel, gui, root, card_w);
    if (card_scrolls) ImGui::EndChild();
    const float shown = card_scrolls ? std::max(fit.mission_card, 1.0f) : card_h;
    if (std::fabs(storage->GetFloat(card_key, 0.0f) - card_h) > 0.5f ||
        std::fabs(storage->GetFloat(card_shown_key, 0.0f) - shown) > 0.5f) {
      storage->SetFloat(card_key, card_h);
      storage->SetFloat(card_shown_key, shown);
      gui.request_repaint();
    }
    draw_close_chat_confirm(panel);
    draw_consult_report(panel);
  };
  passes.transcript = [=, body = std::move(transcript_body)](AgentPanel&) {
    const float composer_h = storage->GetFloat(height_key, 150.0f);
    const float header_h = storage->GetFloat(header_key, 0.0f);
    const float rail = storage->GetFloat(rail_key, 0.0f);
    const float card_h = storage->GetFloat(card_shown_key, 0.0f);
    ImGui::SetCursorScreenPos(ImVec2(origin.x, origin.y + header_h + card_h));
    ImGui::BeginChild("##agent_transcript",
                      ImVec2(std::max(width - rail, 40.0f),
                             std::max(40.0f, height - composer_h - kGap - header_h - card_h)));
    if (body) body();
    ImGui::EndChild();
  };
  return passes;
}

bool draw_agent_panel(AgentPanel& panel, const AgentPanelFrame& frame, AgentPanelRequests& requests,
                      const ChangeRowPainters* change_painters) {
  PanelGui gui;
  gui.waker = frame.waker;
  const std::shared_ptr<const Settings> settings =
      frame.settings ? frame.settings : std::make_shared<const Settings>();
  ComposerEnv env;
  env.root = frame.workspace;
  env.grok_model = &frame.agent_model;
  env.model_text = next_run_model_text(panel, frame.agent_model);
  env.permission_mode = &frame.permission_mode;
  env.dropped_files = &frame.dropped_files;
  env.grok_usage_setting = settings->grok_usage_url;
  env.open_url = frame.open_url;
  env.window_height = ImGui::GetMainViewport()->Size.y;
  env.suppress_chrome = frame.suppress_chrome;
  env.services.slash = chat_campaign_services(gui);
  env.input = frame.input;
  env.window_focused = frame.window_focused;
  env.campaign_planner_available = frame.campaign_planner_available;
  env.git_status = frame.git_status;
  env.change_painters = change_painters;
  if (!panel.chat_display_loaded) {
    // The chat display choices start from the settings; the popup keeps
    // them from then on and the window saves what it changes.
    panel.chat_display_loaded = true;
    panel.chat_font = settings->chat_font;
    panel.chat_font_size = settings->chat_font_size;
    panel.transcript_view.focus_view = settings->chat_focus_mode;
  }

  AgentUiInputs inputs;
  inputs.root = env.root;
  inputs.model_text = frame.agent_model;
  inputs.permission_mode = &frame.permission_mode;
  inputs.window_focused = frame.window_focused;
  set_window_has_focus(frame.window_focused);
  const TranscriptAreaEnv transcript{frame.workspace, frame.settings, frame.waker, frame.git_status};
  const ImVec2 avail = ImGui::GetContentRegionAvail();
  AgentUiPasses passes = agent_panel_passes(
      gui, env, avail.x, avail.y, [&] { draw_transcript_area(panel, transcript, requests, false); }, &panel);
  const ImVec2 origin = ImGui::GetCursorScreenPos();
  ImGuiStorage* storage = ImGui::GetStateStorage();
  const ImGuiID header_key = ImGui::GetID("agent_header_height");
  const ImGuiID fit_key = ImGui::GetID("agent_header_fit");
  passes.vexil_header = [&, origin, storage, header_key, fit_key](AgentPanel& p) {
    VexilHeaderEnv header;
    header.workspace = frame.workspace;
    header.gui = gui;
    header.portraits = frame.portraits;
    header.agent_avatar = frame.agent_avatar;
    header.suppress_effects = frame.suppress_chrome;
    header.fit = static_cast<HeaderFit>(storage->GetInt(fit_key, 0));
    ImGui::SetCursorScreenPos(origin);
    ImGui::PushItemWidth(avail.x);
    const float h = show_vexil_header(p, header);
    ImGui::PopItemWidth();
    if (std::fabs(storage->GetFloat(header_key, 0.0f) - (h + kGap)) > 0.5f) {
      storage->SetFloat(header_key, h + kGap);
      gui.request_repaint();
    }
  };
  // Phones see the panel's state after their requests were taken.
  passes.phone_mirror = [&frame, gui](AgentPanel& p) {
    mirror_to_phones(p, gui, PhoneMirrorEnv{frame.workspace, frame.agent_model, frame.git_status});
  };
  const bool sent = agent_ui(panel, gui, inputs, passes);
  // Esc that no menu, popup, bubble or dialog took stops the foreground
  // run, as the Stop button does (while it streams or waits for approval).
  if (panel.session.running && frame.window_focused && !panel.in_mind_open && escape_pending() &&
      !modal_shown_last_frame() &&
      !ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel) &&
      ImGui::IsWindowFocused(ImGuiFocusedFlags_RootAndChildWindows)) {
    consume_escape();
    stop_running_agents(panel);
  }
  // The composer's "Remember..." opens the window's Remember dialog.
  if (std::exchange(panel.remember_requested, false)) requests.open_remember = true;
  return sent;
}

}  // namespace mossvane

/*
 * Draws the trust prompt from its state in each frame: a tick is written straight into its row,
 * and the two buttons hand the whole prompt to trust_and_run or run_without_servers.
 */
#include "agent_panel/mcp_trust_window.hpp"

#include <imgui.h>

#include "widgets/item_probe.hpp"
#include "widgets/paint.hpp"
#include "widgets/widgets.hpp"

namespace mossvane {

void show_mcp_trust_window(McpTrustPrompt& prompt, const McpTrustSpawn& spawn) {
  if (!prompt.open) return;
  ImGui::TextWrapped("This project's MCP servers run programs on this computer. Start the ones you trust?");
  ImGui::Spacing();
  for (McpTrustRow& row : prompt.rows) {
    ImGui::PushID(row.server.name.c_str());
    ImGui::Checkbox(row.server.name.c_str(), &row.ticked);
    probe_last_item(row.server.name);
    ImGui::PushStyleColor(ImGuiCol_Text, im_colour(widget_colours().weak_text));
    // The command line is passed through "%s" because a percent sign in it would otherwise be read
    // as a format.
    ImGui::TextWrapped("%s", mcp_command_line(row.server).c_str());
    ImGui::PopStyleColor();
    ImGui::PopID();
  }
  if (prompt.error) {
    ImGui::PushStyleColor(ImGuiCol_Text, im_colour(kStatusAmber));
    ImGui::TextWrapped("%s", prompt.error->c_str());
    ImGui::PopStyleColor();
  }
  ImGui::Spacing();
  // Copied before the buttons so that BeginDisabled and EndDisabled stay paired even if a click
  // changes `recording` in between.
  const bool busy = prompt.recording;
  if (busy) ImGui::BeginDisabled();
  if (ImGui::Button("Trust and run")) trust_and_run(prompt, spawn);
  probe_last_item("Trust and run");
  ImGui::SameLine();
  if (ImGui::Button("Run without them")) run_without_servers(prompt);
  probe_last_item("Run without them");
  if (busy) ImGui::EndDisabled();
}

}  // namespace mossvane

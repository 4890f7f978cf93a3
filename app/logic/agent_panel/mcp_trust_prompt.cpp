/*
 * Holds back a run while enabled stdio servers lack a trust record, moving one prompt through
 * checking, open and recording until `decided` is set. The blocking work on the store sits in jobs
 * handed to `spawn`; a job holds its own copies and a sender, not the prompt, so it answers only
 * through the channel. `drain_mcp_trust` takes those answers and makes the state changes they call
 * for. It has to be called again until `decided` has a value.
 */
#include "agent_panel/mcp_trust_prompt.hpp"

#include "mcp/trust.hpp"

namespace mossvane {

std::vector<McpServerConfig> untrusted_stdio_servers(const std::filesystem::path& brain_root) {
  std::vector<McpServerConfig> out;
  auto servers = load_mcp_config(brain_root);
  if (!servers) return out;
  for (McpServerConfig& s : *servers) {
    if (s.enabled && s.transport == McpTransport::Stdio && !mcp_server_is_trusted(brain_root, s)) {
      // The loaded list belongs to this call, so its entries can be moved out.
      out.push_back(std::move(s));
    }
  }
  return out;
}

std::string mcp_command_line(const McpServerConfig& server) {
  // Arguments are joined without quoting, so this is text to show, not to hand to a shell.
  std::string line = server.command.value_or("");
  for (const std::string& a : server.args) line += " " + a;
  return line;
}

void start_mcp_trust_check(McpTrustPrompt& prompt, const std::filesystem::path& brain_root,
                           const McpTrustSpawn& spawn) {
  prompt.brain_root = brain_root;
  prompt.decided.reset();
  prompt.error.reset();
  prompt.rows.clear();
  // A spawn that runs the job at once is fine: the result waits in the channel, so `checking` is
  // set before a drain clears it.
  prompt.checking = spawn && spawn([sender = prompt.results.sender, brain_root]() mutable {
                      McpTrustPrompt::Result found;
                      found.servers = untrusted_stdio_servers(brain_root);
                      (void)sender.send(std::move(found));
                    });
  // Without a job nothing can be read; the run goes ahead as before.
  if (!prompt.checking) prompt.decided = McpTrustChoice::TrustAndRun;
}

void trust_and_run(McpTrustPrompt& prompt, const McpTrustSpawn& spawn) {
  // One recording job at a time: a second press while one runs does nothing.
  if (prompt.recording) return;
  // The ticked servers are copied, so the rows are still there to show if recording fails.
  std::vector<McpServerConfig> ticked;
  for (const McpTrustRow& row : prompt.rows) {
    if (row.ticked) ticked.push_back(row.server);
  }
  prompt.error.reset();
  prompt.recording = spawn && spawn([sender = prompt.results.sender, root = prompt.brain_root,
                                     ticked = std::move(ticked)]() mutable {
                       McpTrustPrompt::Result recorded;
                       recorded.kind = McpTrustPrompt::Result::Kind::Recorded;
                       for (const McpServerConfig& s : ticked) {
                         if (Status st = trust_mcp_server(root, s); !st)
                           recorded.failed.push_back(s.name + ": " + st.error().text());
                       }
                       (void)sender.send(std::move(recorded));
                     });
  // The prompt stays open and undecided, so the user can press again or run without the servers.
  if (!prompt.recording) prompt.error = "Could not record trust: the program is closing";
}

void run_without_servers(McpTrustPrompt& prompt) {
  prompt.open = false;
  prompt.decided = McpTrustChoice::RunWithout;
}

bool drain_mcp_trust(McpTrustPrompt& prompt) {
  bool any = false;
  while (true) {
    auto got = prompt.results.receiver.try_recv();
    if (!got.has_message()) break;
    any = true;
    McpTrustPrompt::Result& r = *got.value;
    if (r.kind == McpTrustPrompt::Result::Kind::Found) {
      prompt.checking = false;
      // Each row starts ticked, so servers are left out by unticking.
      for (McpServerConfig& s : r.servers) prompt.rows.push_back({std::move(s), true});
      prompt.open = !prompt.rows.empty();
      if (!prompt.open) prompt.decided = McpTrustChoice::TrustAndRun;
      continue;
    }
    prompt.recording = false;
    // One failure is enough to hold the run back, even when the other servers were recorded.
    if (!r.failed.empty()) {
      std::string text = "Could not record trust for ";
      for (std::size_t i = 0; i < r.failed.size(); ++i) text += (i ? "; " : "") + r.failed[i];
      prompt.error = std::move(text);
      continue;
    }
    prompt.open = false;
    prompt.decided = McpTrustChoice::TrustAndRun;
  }
  return any;
}

}  // namespace mossvane

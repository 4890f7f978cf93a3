/*
 * Holds two complete JSON manifests for sample extensions as constant text; nothing here parses
 * them. Hello shows fixed text in a tab and a status-bar chip and adds one command, while Pulse
 * mostly names sources for its values. The views point at string literals, which last for the
 * whole program, so they can be copied freely. Each constant needs an `extern` declaration seen
 * before it, because a const at namespace scope is otherwise private to its source file.
 */
#include "hub/extensions_tab.hpp"

namespace mossvane {

// Fixed texts rather than serialised values: the blocks' one-line entries
// are meant to be read and edited by hand.
const std::string_view kHelloSampleManifest = R"json({
  "id": "dev.mossvane.hello",
  "name": "Hello Mossvane",
  "version": "0.1.0",
  "author": "you",
  "description": "A starter extension. It adds a Hello tab on the activity bar and a status-bar chip. Disable it from the Extensions panel to hide both.",
  "views": [
    {
      "id": "hello",
      "title": "Hello",
      "icon": "lightning",
      "body": "This panel is contributed by the Hello Mossvane extension. Open Extensions (puzzle piece) and uncheck it to hide this tab and the status-bar chip."
    }
  ],
  "statusBar": {
    "text": "Hello",
    "icon": "lightning"
  },
  "commands": [
    {
      "title": "Open Phosphor Icons",
      "category": "Sample",
      "action": { "type": "open-url", "url": "https://phosphoricons.com" }
    }
  ]
}
)json";

// Values here are mostly named by source keys such as `git.branch`, so a key has to be spelled the
// same wherever it recurs: `git.dirty` serves one entry as its source, its tone source and its
// `when`. The raw string needs no escaped quotes, but it ends at the first closing parenthesis
// followed by the `json` delimiter and a quote, so the text must not contain that sequence.
const std::string_view kPulseSampleManifest = R"json({
  "id": "dev.mossvane.pulse",
  "name": "Pulse",
  "version": "0.2.0",
  "author": "you",
  "description": "Live workbench pulse: git, missions, and memory Mossvane already knows.",
  "views": [
    {
      "id": "pulse",
      "title": "Pulse",
      "icon": "heartbeat",
      "body": "Live facts from {workspace.name}. Disable Pulse from Extensions to hide this tab.",
      "kv": [
        { "label": "Workspace", "source": "workspace.name", "icon": "folder" },
        { "label": "Branch", "source": "git.branch", "icon": "git-branch", "tone": "cyan" },
        { "label": "Dirty", "source": "git.dirty", "icon": "warning", "tone": "amber", "toneSource": "git.dirty", "when": "git.dirty", "action": { "type": "show-panel", "panel": "source-control" } },
        { "label": "Open missions", "source": "missions.open", "icon": "flag", "tone": "amber", "toneSource": "missions.open", "action": { "type": "show-panel", "panel": "missions" } },
        { "label": "Memories", "source": "memory.count", "icon": "brain", "tone": "violet" }
      ],
      "meters": [
        { "label": "Missions done", "source": "missions.done_ratio", "tone": "green" },
        { "label": "Working tree", "source": "git.dirty_ratio", "tone": "amber" }
      ],
      "lists": [
        { "title": "Open missions", "source": "missions.open", "empty": "No open missions" },
        { "title": "Dirty files", "source": "git.changes", "empty": "Working tree clean" }
      ],
      "actions": [
        { "title": "Open AGENTS.md", "action": { "type": "open-path", "path": "AGENTS.md" } },
        { "title": "Open missions", "action": { "type": "show-panel", "panel": "missions" } }
      ]
    }
  ],
  "statusBar": {
    "icon": "heartbeat",
    "source": "missions.summary",
    "action": { "type": "show-panel", "panel": "missions" }
  }
}
)json";

}  // namespace mossvane

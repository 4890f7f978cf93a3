/*
 * Installs a python3 program named gh whose answers come from rules kept in this object and
 * mirrored to rules.json. Each run of the program appends its arguments to calls.jsonl, searches
 * the rules from the last to the first, and counts the use of the matching one in state.json. The
 * counts are keyed by a rule's position in the list, so rules are only ever appended.
 */
#include "fake_gh.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "base/json.hpp"

namespace mossvane::testing {
namespace {

// Debian's interpreter by its path: a version-manager shim found first on
// PATH can take seconds to start, which turned probes into time-outs.
constexpr const char* kFakeGhScript = R"PY(#!/usr/bin/python3
import json, os, signal, sys
here = os.path.dirname(os.path.abspath(__file__))
args = sys.argv[1:]
with open(os.path.join(here, "calls.jsonl"), "a") as f:
    f.write(json.dumps(args) + "\n")
with open(os.path.join(here, "rules.json")) as f:
    rules = json.load(f)
state_path = os.path.join(here, "state.json")
try:
    with open(state_path) as f:
        state = json.load(f)
except Exception:
    state = {}
for index in range(len(rules) - 1, -1, -1):
    rule = rules[index]
    prefix = rule["prefix"]
    if args[:len(prefix)] != prefix:
        continue
    used = state.get(str(index), 0)
    answers = rule["answers"]
    answer = answers[min(used, len(answers) - 1)]
    state[str(index)] = used + 1
    with open(state_path, "w") as f:
        json.dump(state, f)
    sys.stdout.write(answer["out"])
    sys.stderr.write(answer["err"])
    sys.stdout.flush()
    sys.stderr.flush()
    if answer["signal"]:
        os.kill(os.getpid(), answer["signal"])
    sys.exit(answer["code"])
sys.stderr.write("fake gh: no rule for " + " ".join(args) + "\n")
sys.exit(2)
)PY";

}  // namespace

// The default rules go in first, so a rule a test adds later for the same arguments wins over
// them.
FakeGh::FakeGh() {
  dir_.write("gh", kFakeGhScript);
  ::chmod(program().c_str(), 0755);
  on({"--version"}, GhAnswer{"gh version 2.23.0 (2023-02-27)\n", "", 0, 0});
  on({"auth", "status"},
     GhAnswer{"", "github.com\n  \u2713 Logged in to github.com account octo (keyring)\n", 0, 0});
}

// Needs at least one answer: the script picks the entry at the smaller of the use count and the
// last index.
void FakeGh::on(std::vector<std::string> prefix, std::vector<GhAnswer> answers) {
  rules_.push_back(Rule{std::move(prefix), std::move(answers)});
  save_rules();
}

void FakeGh::save_rules() const {
  Json rules = Json::array();
  for (const auto& rule : rules_) {
    Json r;
    r["prefix"] = rule.prefix;
    Json answers = Json::array();
    for (const auto& a : rule.answers) {
      answers.push_back(Json{{"out", a.out}, {"err", a.err}, {"code", a.code}, {"signal", a.signal}});
    }
    r["answers"] = answers;
    rules.push_back(r);
  }
  dir_.write("rules.json", rules.dump());
  // Restarts every rule at its first answer, not just the new one: a rule already used twice
  // answers with its first entry again. Removing a file that is not there is no error, as on the
  // first save.
  std::filesystem::remove(dir_ / "state.json");
}

// Empty until the program has run once. Adding rules does not clear this log.
std::vector<std::vector<std::string>> FakeGh::calls() const {
  std::vector<std::vector<std::string>> out;
  std::ifstream in(dir_ / "calls.jsonl");
  std::string line;
  while (std::getline(in, line)) {
    auto parsed = parse_json(line);
    if (!parsed || !parsed->is_array()) continue;
    std::vector<std::string> args;
    for (const auto& a : *parsed) args.push_back(a.get<std::string>());
    out.push_back(std::move(args));
  }
  return out;
}

// The size check must come first, because std::equal reads as many arguments as the prefix has.
// The prefix "pr list" matches the call "pr list --json" but not "pr"; an empty prefix matches
// every call.
std::vector<std::vector<std::string>> FakeGh::calls_of(const std::vector<std::string>& prefix) const {
  std::vector<std::vector<std::string>> out;
  for (auto& call : calls()) {
    if (call.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), call.begin())) {
      out.push_back(call);
    }
  }
  return out;
}

}  // namespace mossvane::testing

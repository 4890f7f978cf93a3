/*
 * Writes a python3 program and its scenario into a temp folder and reads back what that program
 * logged. The two sides share only files: scenario.json goes in, received.jsonl comes out. A test
 * sets the scenario first, has the code under test start the program, then asks for the messages.
 * The script answers from a single loop, so during a turn it takes in new messages only at a step
 * that waits for them.
 */
#include "fake_copilot.hpp"

#include <sys/stat.h>

#include <fstream>
#include <sstream>

namespace mossvane::testing {
namespace {

// Debian's interpreter by its path, as for the fake gh: a version-manager
// shim first on PATH can be slow to start.
constexpr const char* kFakeCopilotScript = R"PY(#!/usr/bin/python3
import json, os, sys, time
here = os.path.dirname(os.path.abspath(__file__))
with open(os.path.join(here, "scenario.json")) as f:
    scenario = json.load(f)
stdin = sys.stdin.buffer
stdout = sys.stdout.buffer
log = open(os.path.join(here, "received.jsonl"), "a")
state = {"turn": 0, "aborted": False, "next_id": 1000}

def read_message():
    length = None
    while True:
        line = stdin.readline()
        if not line:
            sys.exit(0)
        line = line.rstrip(b"\r\n")
        if line == b"":
            break
        name, _, value = line.partition(b":")
        if name.strip().lower() == b"content-length":
            length = int(value.strip())
    body = stdin.read(length)
    if len(body) < length:
        sys.exit(0)
    message = json.loads(body)
    log.write(json.dumps(message) + "\n")
    log.flush()
    return message

def write_raw(data):
    stdout.write(data)
    stdout.flush()

def send(message):
    body = json.dumps(message).encode()
    write_raw(b"Content-Length: " + str(len(body)).encode() + b"\r\n\r\n" + body)

def result(message, value):
    send({"jsonrpc": "2.0", "id": message["id"], "result": value})

def error(message, text):
    send({"jsonrpc": "2.0", "id": message["id"], "error": {"code": -32000, "message": text}})

def event(kind, data):
    send({"jsonrpc": "2.0", "method": "session.event",
          "params": {"sessionId": "sess-1", "event": {"type": kind, "data": data}}})

def play(steps, in_abort=False):
    for step in steps:
        if state["aborted"] and not in_abort:
            return
        if "event" in step:
            event(step["event"], step.get("data", {}))
        elif "idle" in step:
            event("session.idle", {})
        elif "raw" in step:
            write_raw(step["raw"].encode())
        elif "stderr" in step:
            sys.stderr.write(step["stderr"])
            sys.stderr.flush()
        elif "exit" in step:
            sys.stdout.flush()
            os._exit(step["exit"])
        elif "permission" in step:
            state["next_id"] += 1
            pid = state["next_id"]
            send({"jsonrpc": "2.0", "id": pid, "method": "permission.request",
                  "params": {"sessionId": "sess-1", "permissionRequest": step["permission"]}})
            while True:
                message = read_message()
                if "method" not in message and message.get("id") == pid:
                    break
                handle(message)
                if state["aborted"]:
                    return
        elif "wait_abort" in step:
            while not state["aborted"]:
                handle(read_message())
            return

def handle(message):
    method = message.get("method")
    if method is None:
        return
    if method == "ping":
        mode = scenario.get("ping", "ok")
        if mode == "exit":
            sys.stderr.write("copilot: not signed in\n")
            sys.stderr.flush()
            os._exit(3)
        if mode == "silent":
            return
        result(message, {"ok": True})
    elif method == "session.create":
        if scenario.get("create_error"):
            error(message, scenario["create_error"])
        else:
            result(message, {"sessionId": "sess-1"})
    elif method == "session.send":
        result(message, {"messageId": "msg-1"})
        turns = scenario.get("turns", [])
        index = state["turn"]
        state["turn"] += 1
        if index < len(turns):
            play(turns[index])
        else:
            event("session.idle", {})
    elif method == "session.abort":
        state["aborted"] = True
        play(scenario.get("abort", []), in_abort=True)
        result(message, {})
    elif method == "session.destroy":
        result(message, {})
    elif method == "models.list":
        if scenario.get("models_error"):
            error(message, scenario["models_error"])
        else:
            result(message, {"models": scenario.get("models", [])})
    elif "id" in message:
        error(message, "unknown method " + method)

while True:
    handle(read_message())
)PY";

// Parses one JSON value per line, in file order. A file that does not exist yet gives an empty
// list, because the first getline fails. Lines that do not parse are dropped, so a message the
// running fake has written only in part is left out.
std::vector<Json> read_lines(const std::filesystem::path& file) {
  std::vector<Json> out;
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty()) continue;
    Result<Json> parsed = parse_json(line);
    if (parsed) out.push_back(std::move(*parsed));
  }
  return out;
}

}  // namespace

// The program is started by its path, so it needs the execute bit as well as the interpreter line.
FakeCopilot::FakeCopilot() {
  dir_.write("copilot", kFakeCopilotScript);
  ::chmod(program().c_str(), 0755);
  // The script opens scenario.json before it reads a message and would end with an error without
  // it. The empty object selects the defaults.
  set_scenario(Json::object());
}

// Takes effect at the next start of the program, since the script loads the scenario once. The
// turn counter lives in that process too, so a new start begins again at the first turn.
void FakeCopilot::set_scenario(const Json& scenario) const { dir_.write("scenario.json", scenario.dump()); }

// Reads the log anew on each call. The script opens it for appending, so messages from several
// runs in this folder add up.
std::vector<Json> FakeCopilot::received() const { return read_lines(dir_ / "received.jsonl"); }

std::vector<Json> FakeCopilot::received_of(std::string_view method) const {
  std::vector<Json> out;
  for (Json& message : received()) {
    // A response has no method, and a method that is not a string cannot match, so both are passed
    // over.
    const auto it = message.find("method");
    if (it != message.end() && it->is_string() && it->get<std::string>() == method) out.push_back(message);
  }
  return out;
}

// A JSON-RPC response carries an id but no method, which is the test used here. The script raises
// its id counter from 1000 before using it, so the answer to a run's first permission request has
// id 1001.
std::vector<Json> FakeCopilot::responses() const {
  std::vector<Json> out;
  for (Json& message : received()) {
    if (!message.contains("method")) out.push_back(message);
  }
  return out;
}

// The script wraps this step in a session.event notification. For example, delta("Hi") yields the
// event "assistant.message_delta" with the data {"deltaContent": "Hi"}.
Json FakeCopilot::event(std::string_view type, Json data) {
  return Json{{"event", type}, {"data", std::move(data)}};
}

}  // namespace mossvane::testing

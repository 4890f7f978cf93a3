/*
 * Writes a small Python language server and its JSON script into a directory, then reads back what
 * that program logged there. No process is started here: the caller launches program() with
 * arguments(), and everything after that passes through files. The child appends to them, and the
 * reading methods open them afresh on each call, so results cover all launches so far that used
 * these arguments.
 */
#include "scripted_lsp_server.hpp"

#include <fstream>
#include <sstream>

namespace mossvane::testing {

namespace {

// Each message is logged before it is answered, so whoever holds a reply will find its request in
// received(). A request listed under neither "replies" nor "errors" gets no answer at all. In
// subst, a placeholder that is a whole string takes the value's own type: with version 3,
// "$VERSION" becomes the number 3, while "v$VERSION" becomes "v3".
constexpr const char* kProgram = R"PY(
import json, os, sys
script = json.load(open(sys.argv[1]))
log_path = sys.argv[2]
with open(sys.argv[3], "a") as f:
    f.write("start\n")
inp = sys.stdin.buffer
out = sys.stdout.buffer

def send(msg):
    body = json.dumps(msg).encode()
    out.write(b"Content-Length: " + str(len(body)).encode() + b"\r\n\r\n" + body)
    out.flush()

def read():
    length = 0
    while True:
        line = inp.readline()
        if not line:
            return None
        line = line.strip()
        if not line:
            if length:
                return json.loads(inp.read(length))
            continue
        if line.lower().startswith(b"content-length:"):
            length = int(line.split(b":")[1])

def subst(value, mapping):
    text = json.dumps(value)
    for k, v in mapping.items():
        text = text.replace('"' + k + '"', json.dumps(v)).replace(k, str(v))
    return json.loads(text)

opened = False
while True:
    msg = read()
    if msg is None:
        sys.exit(0)
    with open(log_path, "a") as f:
        f.write(json.dumps(msg) + "\n")
    method = msg.get("method")
    if method == "initialize":
        mode = script.get("initialize", "reply")
        if mode == "reply":
            result = {"capabilities": {}}
            if "server_info" in script:
                result["serverInfo"] = script["server_info"]
            send({"jsonrpc": "2.0", "id": msg["id"], "result": result})
        elif mode == "error":
            send({"jsonrpc": "2.0", "id": msg["id"], "error": {"code": -32603, "message": "no"}})
        continue
    if method == "initialized":
        for m in script.get("after_initialized", []):
            send(m)
        continue
    if method == "exit":
        if script.get("ignore_exit"):
            continue
        sys.exit(0)
    if method == "textDocument/didOpen":
        doc = msg["params"]["textDocument"]
        for m in script.get("on_open", []):
            send(subst(m, {"$URI": doc["uri"], "$VERSION": doc["version"]}))
        if script.get("exit_after_open"):
            sys.exit(3)
        continue
    if "id" in msg and method is not None:
        if method in script.get("replies", {}):
            send({"jsonrpc": "2.0", "id": msg["id"], "result": subst(script["replies"][method], {"$ID": msg["id"]})})
        elif method in script.get("errors", {}):
            send({"jsonrpc": "2.0", "id": msg["id"], "error": script["errors"][method]})
)PY";

std::vector<std::string> text_lines(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

}  // namespace

ScriptedLspServer::ScriptedLspServer(const nlohmann::ordered_json& script) {
  dir_.write("server.py", kProgram);
  dir_.write("script.json", script.dump());
  dir_.write("received.jsonl", "");
  dir_.write("starts.txt", "");
}

std::filesystem::path ScriptedLspServer::program() const { return "/usr/bin/env"; }

std::vector<std::string> ScriptedLspServer::arguments() const {
  // The order is fixed by the Python program, which reads script, message log and start log as
  // sys.argv[1] to [3].
  return {"python3", (dir_ / "server.py").string(), (dir_ / "script.json").string(),
          (dir_ / "received.jsonl").string(), (dir_ / "starts.txt").string()};
}

std::vector<nlohmann::ordered_json> ScriptedLspServer::received() const {
  std::vector<nlohmann::ordered_json> out;
  for (const auto& line : text_lines(dir_ / "received.jsonl")) {
    // Parsing without exceptions turns a bad line, such as one still being written by the child,
    // into a discarded value that is skipped.
    auto value = nlohmann::ordered_json::parse(line, nullptr, false);
    if (!value.is_discarded()) out.push_back(std::move(value));
  }
  return out;
}

std::vector<std::string> ScriptedLspServer::received_methods() const {
  std::vector<std::string> out;
  for (const auto& m : received()) {
    // Messages without a method, such as responses, give an empty string, which keeps the indexes
    // equal to those of received(). The contains() test must come first, since [] on a const
    // object requires the key to exist.
    out.push_back(m.contains("method") && m["method"].is_string() ? m["method"].get<std::string>() : "");
  }
  return out;
}

// The program appends one line per launch before it reads any input, so a launch counts even if no
// message follows.
int ScriptedLspServer::starts() const { return static_cast<int>(text_lines(dir_ / "starts.txt").size()); }

}  // namespace mossvane::testing

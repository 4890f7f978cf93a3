// The JavaScript reference of the stream-decoding benchmark: a widely used
// SSE parser (eventsource-parser, pinned in third_party/bench-peers) plus
// JSON.parse of every event's data, fed the same stream file in the same
// 16 KiB pieces as the C++ side. The bytes are turned into text with a
// streaming TextDecoder first, as a JavaScript client reading a socket must.
// Prints one JSON line: {"seconds_per_pass":…,"bytes":…,"events":…}.
//
// node bench/sse_reference.mjs STREAM_FILE [MIN_SECONDS]
import { readFileSync } from "node:fs";
import { createRequire } from "node:module";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";

const here = dirname(fileURLToPath(import.meta.url));
const require = createRequire(join(here, "..", "third_party", "bench-peers", "package.json"));
const { createParser } = require("eventsource-parser");

const file = process.argv[2];
const minSeconds = Number(process.argv[3] ?? "2");
const bytes = readFileSync(file);
const piece = 16 * 1024;

function pass() {
  let events = 0;
  let textBytes = 0;
  const decoder = new TextDecoder("utf-8");
  const parser = createParser({
    onEvent(event) {
      ++events;
      if (event.data === "[DONE]") return;
      const value = JSON.parse(event.data);
      const delta = value.delta ?? value.choices?.[0]?.delta?.content;
      if (typeof delta === "string") textBytes += delta.length;
    },
  });
  for (let at = 0; at < bytes.length; at += piece) {
    parser.feed(decoder.decode(bytes.subarray(at, at + piece), { stream: true }));
  }
  parser.feed(decoder.decode());
  return { events, textBytes };
}

// Warm up the JIT, then time whole passes for at least minSeconds.
for (let i = 0; i < 3; ++i) pass();
let passes = 0;
let events = 0;
const start = process.hrtime.bigint();
let elapsed = 0;
while (elapsed < minSeconds || passes < 5) {
  events = pass().events;
  ++passes;
  elapsed = Number(process.hrtime.bigint() - start) / 1e9;
}
console.log(JSON.stringify({ seconds_per_pass: elapsed / passes, bytes: bytes.length, events }));

// The outside reference of the palette ranking benchmark: fuzzysort
// (pinned in third_party/bench-peers), a widely used fuzzy file finder, over
// the same paths and the same keystrokes, its targets prepared once (a snapshot) as
// its documentation advises, 240 results per keystroke. Prints one JSON line:
// {"seconds_per_keystroke":…,"keystrokes":…,"paths":…}.
//
// node bench/palette_fuzzysort.mjs PATHS_FILE KEYSTROKES_FILE [MIN_SECONDS]
import { readFileSync } from "node:fs";
import { createRequire } from "node:module";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";

const here = dirname(fileURLToPath(import.meta.url));
const require = createRequire(join(here, "..", "third_party", "bench-peers", "package.json"));
const fuzzysort = require("fuzzysort");

const lines = (file) => readFileSync(file, "utf8").split("\n").filter((l) => l.length > 0);
const paths = lines(process.argv[2]);
const keystrokes = lines(process.argv[3]);
const minSeconds = Number(process.argv[4] ?? "2");
// An immutable snapshot is its fastest form for targets that do not change.
const targets = fuzzysort.snapshot ? fuzzysort.snapshot(paths) : paths.map((p) => fuzzysort.prepare(p));

let found = 0;
const pass = () => {
  for (const k of keystrokes) found += fuzzysort.go(k, targets, { limit: 240 }).length;
};
pass(); // warm-up
let passes = 0;
const start = process.hrtime.bigint();
let elapsed = 0;
while (elapsed < minSeconds) {
  pass();
  ++passes;
  elapsed = Number(process.hrtime.bigint() - start) / 1e9;
}
console.log(
  JSON.stringify({ seconds_per_keystroke: elapsed / (passes * keystrokes.length), keystrokes: keystrokes.length, paths: paths.length, found }),
);

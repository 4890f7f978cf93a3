'use strict';
// The phone web app's markdown subset over 2,000 mixed assistant messages
// (prose, lists, tables, code, links, quotes), as the build assembled the
// page script. Goal: under 0.2 ms per message on average.
const path = require('node:path');
const {performance} = require('node:perf_hooks');

const webDir = process.env.MOSSVANE_WEB_DIR;
if (!webDir) {
  console.error('MOSSVANE_WEB_DIR is not set');
  process.exit(2);
}
const {renderMarkdown} = require(path.join(webDir, 'js', 'rules.js'));

// A fixed pseudo-random sequence, so every run renders the same texts.
let seed = 20261219;
const rand = (n) => {
  seed = (seed * 1103515245 + 12345) % 2147483648;
  return seed % n;
};
const words = ['build', 'test', '`src/main.rs`', '**fixed**', '*now*', 'the', 'failing', '~~old~~', 'module', 'a < b',
               '&', 'cargo', '[docs](https://example.com/a_b)', 'parser', 'x*y', 'queue'];
const sentence = (n) => Array.from({length: n}, () => words[rand(words.length)]).join(' ');
const blocks = [
  () => sentence(12 + rand(30)),
  () => '## ' + sentence(4),
  () => Array.from({length: 2 + rand(5)}, () => '- ' + sentence(6)).join('\n'),
  () => Array.from({length: 2 + rand(4)}, (_, i) => i + 1 + '. ' + sentence(5)).join('\n'),
  () => '| file | lines | state |\n|:---|---:|:---:|\n' +
      Array.from({length: 2 + rand(8)}, () => '| ' + sentence(1) + ' | ' + rand(999) + ' | ' + sentence(2) + ' |').join('\n'),
  () => '```rust\n' + Array.from({length: 3 + rand(12)}, () => 'let x = ' + sentence(3) + ';').join('\n') + '\n```',
  () => '> ' + sentence(10) + '\n> ' + sentence(8),
  () => '---',
];
const messages = Array.from({length: 2000}, () =>
    Array.from({length: 1 + rand(6)}, () => blocks[rand(blocks.length)]()).join('\n\n'));

let sink = 0;
for (const m of messages.slice(0, 200)) sink += renderMarkdown(m).length;
const rounds = 5;
const started = performance.now();
for (let r = 0; r < rounds; r++) {
  for (const m of messages) sink += renderMarkdown(m).length;
}
const perMessage = (performance.now() - started) / (rounds * messages.length);
const chars = messages.reduce((s, m) => s + m.length, 0) / messages.length;
console.log('phone_markdown_bench: ' + perMessage.toFixed(4) + ' ms per message (mean ' + Math.round(chars) +
            ' chars, ' + messages.length + ' messages x ' + rounds + ' rounds; goal 0.2 ms) ' +
            (perMessage < 0.2 ? 'within goal' : 'OVER GOAL') + (sink ? '' : ' '));

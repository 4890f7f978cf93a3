'use strict';
// The page's pure rules, loaded as the build assembled them.
const test = require('node:test');
const assert = require('node:assert/strict');
const {webFile} = require('./host.js');

const r = require(webFile('js/rules.js'));

test('markdown: tables without leading pipes, continued rows and alignment', () => {
  const html = r.renderMarkdown('name | size | kind\n:--- | ---: | :---:\nmap.txt | 7 | text\n| main.rs | 11 | long\ncode |\nafter');
  assert.equal(
      html,
      '<table><thead><tr><th style="text-align:left">name</th><th style="text-align:right">size</th>' +
          '<th style="text-align:center">kind</th></tr></thead><tbody>' +
          '<tr><td style="text-align:left">map.txt</td><td style="text-align:right">7</td><td style="text-align:center">text</td></tr>' +
          '<tr><td style="text-align:left">main.rs</td><td style="text-align:right">11</td>' +
          '<td style="text-align:center">long code</td></tr></tbody></table><p>after</p>');
});

test('markdown: the text is escaped before any markup is added', () => {
  const cases = [
    ['<img src=x onerror=alert(1)> & co', '<p>&lt;img src=x onerror=alert(1)&gt; &amp; co</p>'],
    ['[go](https://a.example/x"onmouseover="evil)',
     '<p><a href="https://a.example/x&quot;onmouseover=&quot;evil" target="_blank" rel="noopener noreferrer">go</a></p>'],
    ['[bad](javascript:alert(1))', '<p>[bad](javascript:alert(1))</p>'],
    ['```js\nif (a < b) x();\n```', '<pre><code data-lang="js">if (a &lt; b) x();</code></pre>'],
    ['```\n**not bold**\n```\n**bold**', '<pre><code>**not bold**</code></pre><p><strong>bold</strong></p>'],
    ['`*code*` *em* **strong** ~~gone~~', '<p><code>*code*</code> <em>em</em> <strong>strong</strong> <del>gone</del></p>'],
    ['# One\n## Two\n### Three', '<h1>One</h1><h2>Two</h2><h3>Three</h3>'],
    ['> a\n> b\n\n---\n- x\n* y\n1. z\n2. w', '<blockquote>a<br>b</blockquote><hr><ul><li>x</li><li>y</li></ul><ol><li>z</li><li>w</li></ol>'],
    ['line one\nline two\n\n\npara', '<p>line one<br>line two</p><p>para</p>'],
  ];
  for (const [source, html] of cases) assert.equal(r.renderMarkdown(source), html, source);
});

test('bash cards: tail preview, exit badges and failures', () => {
  const five = r.parseBashResult('$ ls\nstdout:\na\nb\nc\nd\ne\nexit 0', true);
  assert.equal(five.command, 'ls');
  assert.equal(five.exit, 'exit 0');
  assert.equal(five.failed, false);
  assert.equal(five.countText, '5 lines');
  assert.deepEqual(five.tail.map((l) => l.text), ['b', 'c', 'd', 'e']);
  assert.equal(five.tailNote, '... showing last 4 of 5 output lines');
  assert.equal(five.expanded, false);

  const failed = r.parseBashResult('$ make\nstdout:\nbuilding\nstderr:\nerror: no rule\nstop\n[exit 2]', true);
  assert.equal(failed.exit, 'exit 2');
  assert.equal(failed.failed, true);
  assert.equal(failed.count, 3);
  assert.equal(failed.expanded, true);
  assert.deepEqual(failed.lines.map((l) => l.red), [false, true, true]);

  const cases = [
    ['$ true\n(no stdout)\nexit 0', false, '0 lines'],
    ['$ x\nstdout:\none\nexit code 0', false, '1 line'],
    ['$ x\nstdout:\nok\n[killed after 30s]', true, '1 line'],
    ['$ x\nstdout:\nfine', false, '1 line'],
  ];
  for (const [result, fails, count] of cases) {
    const c = r.parseBashResult(result, true);
    assert.equal(c.failed, fails, result);
    assert.equal(c.countText, count, result);
  }
  assert.equal(r.parseBashResult('$ x\nstdout:\nfine', false).failed, true);
});

test('tool groups, previews and durations', () => {
  assert.equal(r.toolCategory('Grep'), 'discovery');
  assert.equal(r.toolCategory('MemoryRecall'), 'recall');
  assert.equal(r.toolCategory('Bash'), null);
  assert.equal(r.toolGroupLabel('discovery', ['Read', 'Read', 'Grep', 'Read'], true, '1.2s'),
               'Searched workspace · 3 reads · 1 grep · 1.2s');
  assert.equal(r.toolGroupLabel('discovery', ['Read'], false, ''), 'Searching workspace · 1 read');
  const previews = [
    ['Read', 'Read src/main.rs', 'src/main.rs'],
    ['Read', 'Read', 'Read'],
    ['Grep', 'pattern pattern in src', 'pattern in src'],
    ['Bash', 'Bash (background) $ npm test', '$ npm test'],
    ['Bash', 'Bash ' + 'x'.repeat(80), '$ ' + 'x'.repeat(69) + '…'],
    ['Bash', '$ ' + 'y'.repeat(72), '$ ' + 'y'.repeat(72)],
  ];
  for (const [name, summary, preview] of previews) assert.equal(r.toolPreview(name, summary), preview, summary);
  assert.equal(r.delegateName('Delegate → Scout: map the repo'), 'Scout');
  assert.equal(r.delegateName('Delegate -> Ada Lovelace: x'), 'Ada Lovelace');
  assert.equal(r.delegateName('Delegate something'), 'specialist');
  assert.equal(r.touchedPath('Edit', 'Edit src/a.rs (3 lines)'), 'src/a.rs');
  assert.equal(r.touchedPath('Write', 'Write (new file)'), '');
  const durations = [[undefined, ''], [0, '0ms'], [949, '949ms'], [950, '1.0s'], [9449, '9.4s'], [9500, '10s'],
                     [59400, '59s'], [60000, '1m0s'], [125400, '2m5s'], [119700, '2m0s']];
  for (const [ms, text] of durations) assert.equal(r.formatDuration(ms), text, String(ms));
});

test('focus families and headlines', () => {
  const family = (name) => r.focusFamily(name).key;
  assert.deepEqual(['Read', 'Edit', 'BrainSearch', 'Verify', 'CampaignDraft', 'MissionUpdate', 'Delegate', 'Foo'].map(family),
                   ['files', 'edits', 'context', 'checks', 'planning', 'plan', 'specialist', 'task']);
  assert.equal(r.focusFamily('Edit').running, 'Updating project files…');
  const items = (...fs) => fs.map(([f, ok]) => ({family: f, ok}));
  const cases = [
    [items(['files', true], ['files', true], ['checks', false]), 'An action needs attention'],
    [items(['files', true], ['edits', true]), 'Read and updated files'],
    [items(['checks', true]), 'Ran verification checks'],
    [items(['planning', true], ['plan', true]), 'Updated the work plan'],
    [items(['files', true], ['checks', true]), 'Read files and ran commands'],
    [items(['task', true], ['files', true], ['context', true], ['checks', true]), 'Worked on the task, read files and reviewed context'],
  ];
  for (const [list, headline] of cases) assert.equal(r.focusHeadline(list), headline);
  assert.equal(r.focusCountText(3, true), '3 actions · needs attention');
  assert.equal(r.focusCountText(1, false), '1 action');
  assert.equal(r.specialistsWaitLabel(['Scout']), 'Waiting on Scout…');
  assert.equal(r.specialistsWaitLabel(['Scout', 'Scribe']), 'Waiting on specialists…');
  for (const hidden of ['∑ ↑1 ↓2 Σ3', '◫ context ~90 tok · tap for buckets', 'used ↑10 ↓4 Σ14 today', '◎ recalled 2 memories',
                        'Mission card is stale — x', 'Mission complete: done\nLesson recorded.']) {
    assert.equal(r.isFocusHiddenNote(hidden), true, hidden);
  }
  assert.equal(r.isFocusHiddenNote('◎ recalled 2 memories and more'), false);
  assert.equal(r.isFocusHiddenHook('SessionStart', 'skipped', 'No SessionStart hooks configured.'), true);
  assert.equal(r.isFocusHiddenHook('RunFinished', 'ok', 'Ran 2 RunFinished hook(s).'), true);
  assert.equal(r.isFocusHiddenHook('RunFinished', 'failed', 'exit 1'), false);
});

test('harness prompts, same prompts and bookkeeping', () => {
  for (const t of ['', '   ', '[system] x', 'Before we wrap up, tell me', 'You are running the mission m1', 'Harness: go']) {
    assert.equal(r.isHarnessPrompt(t), true, t);
  }
  assert.equal(r.isHarnessPrompt('fix the build'), false);
  assert.equal(r.samePrompt('Phone:  fix it [2 images]', 'fix it'), true);
  assert.equal(r.samePrompt('phone: fix it', 'fix it [1 image]'), true);
  assert.equal(r.samePrompt('fix it', 'fix that'), false);
  assert.equal(r.isBookkeeping('Mission completed.\n\nlesson recorded: x'), true);
  assert.equal(r.isBookkeeping('Missions completed'), false);
  assert.equal(r.stripBookkeeping('Done the work.\n\nMission complete.'), 'Done the work.');
});

test('palettes: slash and file scores', () => {
  assert.equal(r.slashQuery('/clear now'), 'clear');
  assert.equal(r.slashQuery('/cl'), 'cl');
  assert.equal(r.slashQuery('/x\ny'), null);
  assert.equal(r.slashQuery('clear'), null);
  assert.deepEqual(r.rankSlash(r.BUILTIN_SLASH, r.slashQuery('/clear now')).map((c) => c.trigger), ['clear']);
  assert.deepEqual(r.rankSlash(r.BUILTIN_SLASH, 'c').map((c) => c.trigger), ['clear', 'compact']);
  assert.deepEqual(r.rankSlash(r.BUILTIN_SLASH, 'a').map((c) => c.trigger), ['clear', 'compact']);
  assert.deepEqual(r.rankSlash(r.BUILTIN_SLASH, '').length, 3);
  assert.equal(r.slashScore('clear', 'CLEAR'), 100);
  assert.equal(r.slashEmptyText(''), 'Type a command');
  assert.equal(r.slashEmptyText('zz'), 'No matching commands');

  assert.equal(r.fileScore('map.txt', 'ma'), 793);
  assert.equal(r.fileScore('src/main.rs', 'ma'), 639);
  assert.deepEqual(r.rankFiles(['src/main.rs', 'map.txt', 'docs/readme.md'], 'ma'), ['map.txt', 'src/main.rs']);
  assert.equal(r.fileScore('src\\main.rs'.replace(/\\/g, '/'), 'src\\ma'), 800 - 11);
  assert.equal(r.fileScore('a/b', 'a/b'), 997);
  assert.equal(r.fileScore('lib/xmap.rs', 'map'), 400 - 11);
  assert.equal(r.fileScore('x'.repeat(200), ''), 1 - 120);
  assert.deepEqual(r.fileMention('look at @src/ma'), {start: 8, query: 'src/ma'});
  assert.equal(r.fileMention('mail me@host'), null);
  assert.deepEqual(r.fileMention('@'), {start: 0, query: ''});
  assert.equal(r.fileEmptyText(true, false), 'Loading project files…');
  assert.equal(r.fileEmptyText(false, true), 'No matching files');
  assert.equal(r.fileEmptyText(false, false), 'Waiting for project files…');
});

test('retry delays, help texts and socket paths', () => {
  assert.deepEqual([1, 2, 3, 4, 5, 6, 7, 8].map(r.retryDelay), [1750, 2500, 3250, 4000, 4750, 5500, 6000, 6000]);
  const help = (facts) => r.linkHelpText(Object.assign({phoneToken: '', relayTicket: '', room: '', key: '', token: ''}, facts));
  assert.match(help({phoneToken: 'p', relayTicket: 't'}), /^Mossvane desktop is unavailable/);
  assert.match(help({relayTicket: 't', room: 'cloud'}), /^This managed relay pairing link expired/);
  assert.match(help({room: 'r', key: 'k'}), /^Relay connection closed/);
  assert.match(help({room: 'r'}), /^Relay link is missing its access key/);
  assert.match(help({}), /^Mossvane may require pairing/);
  assert.match(help({token: 'd'}), /^Could not reach the desktop/);
  assert.equal(r.socketPath({token: 'a b'}), '/watch?token=a%20b');
  assert.equal(r.socketPath({}), '/watch');
  assert.equal(r.socketPath({room: 'r/1', key: 'k&'}), '/relay/phone/r%2F1?key=k%26');
  assert.equal(r.socketPath({room: 'r1'}), '/relay/phone/r1');
  assert.equal(r.socketPath({room: 'cloud', phoneToken: 'p', ticket: 'T+1'}), '/relay/cloud/phone?ticket=T%2B1');
  assert.equal(r.installQuery(true, 'Desk 1'), '?via=relay&host=Desk%201');
  assert.equal(r.installQuery(false, ''), '?via=tailscale');
  assert.equal(r.validRelayTicket(r.RELAY_TICKET_PREFIX + 'x'.repeat(41)), true);
  assert.equal(r.validRelayTicket(r.RELAY_TICKET_PREFIX + 'x'.repeat(40 - r.RELAY_TICKET_PREFIX.length)), false);
  assert.equal(r.validPhoneToken('p'.repeat(40)), true);
  assert.equal(r.validPhoneToken('p'.repeat(39)), false);
});

test('transcript cache keys are normalised', () => {
  assert.equal(r.transcriptKey('\\\\?\\C:\\Work\\Repo', 3), 'c:\\work\\repo::3');
  assert.equal(r.transcriptKey('C:/Work/Repo', 3), 'c:\\work\\repo::3');
  assert.equal(r.transcriptKey('/home/Ada/p', 0), '\\home\\ada\\p::0');
});

test('settings chip, efforts and the short text', () => {
  assert.equal(r.settingsChipText('grok-4-fast-reasoning', 'Extra high', true, 'Full access', false), 'grok-4-fast-rea… · Extra high · Full');
  assert.equal(r.settingsChipText('grok-4-fast-reasoning', 'Extra high', true, 'Accept edits', true), 'grok-4-fa… · Extra… · Accept');
  assert.equal(r.settingsChipText('gpt', 'High', false, 'Plan', false), 'gpt · Plan');
  assert.equal(r.shortMode('Custom sandbox mode'), 'Custom sa…');
  assert.deepEqual(r.readEffort({effort: 'HIGH', options: ['low', 'medium'], supported: true}),
                   {options: ['low', 'medium'], supported: true, effort: 'low', label: 'Light'});
  assert.deepEqual(r.readEffort({effort: 'xhigh', supported: true, label: ' '}).label, 'Extra high');
  assert.equal(r.readEffort({}).options.length, 8);
  assert.equal(r.effortLabel('turbo'), 'turbo');
  assert.equal(r.short('  ', 5), '—');
  assert.equal(r.short('abcdef', 5), 'abcd…');
  assert.equal(r.short('abcde', 5), 'abcde');
  assert.equal(r.imageCountSuffix(2), ' [2 images]');
  assert.equal(r.unseenText(1), '1 new update · Jump to latest');
  assert.equal(r.unseenText(3), '3 new updates · Jump to latest');
  assert.equal(r.keepImageAsIs('image/jpeg', 1280, 900, 400 * 1024), true);
  assert.equal(r.keepImageAsIs('image/png', 800, 600, 1000), false);
  assert.deepEqual(r.scaledSize(2560, 1440, 1280), {width: 1280, height: 720});
});

test('image sources and colours from events', () => {
  const sources = [
    ['data:image/png;base64,iVBO', true], ['data:image/webp;base64,UklG', true], ['DATA:IMAGE/JPEG;base64,/9j', true],
    ['data:image/svg+xml;base64,PHN2', false], ['javascript:alert(1)', false], ['https://evil.example/x.png', false],
    ['//evil.example/x.png', false], ['/avatar/agt_lead', true], ['/\\evil', false], ['', false], [42, false],
  ];
  for (const [src, kept] of sources) assert.equal(r.safeImageSrc(src), kept ? String(src).trim() : '', String(src));
  const colours = [['#5ad1e6', true], ['#abc', true], ['#ABCDEF', true], ['red;x', false], ['red', false],
                   ['#abcd', false], ['#5ad1e6;background:url(x)', false], [null, false]];
  for (const [c, kept] of colours) assert.equal(r.safeColor(c), kept ? c : '', String(c));
});

test('the frames the page may send are the desktop\'s commands, the keep-alive and the push frames', () => {
  assert.equal(r.PAGE_FRAME_TYPES.size, 39);
  for (const never of ['AddMcpServer', 'Pong', 'Hello', 'Event']) assert.equal(r.PAGE_FRAME_TYPES.has(never), false, never);
  for (const kind of ['Prompt', 'Cancel', 'SetMode', 'SetModel', 'SetReasoningEffort', 'Reauthenticate', 'Ping']) {
    assert.equal(r.PAGE_FRAME_TYPES.has(kind), true, kind);
  }
});

// Plain BigInt arithmetic, written from the definitions, to check the
// page's 32-bit versions against.
function fnvReference(text) {
  let h = 2166136261n;
  for (const c of text) h = ((h ^ BigInt(c.charCodeAt(0))) * 16777619n) % (1n << 32n);
  return h;
}
function hashReference(n) {
  const M = 1n << 32n;
  let x = (BigInt(n) * 747796405n + 2891336453n) % M;
  const shift = (x >> 28n) + 4n;
  x = (((x >> shift) ^ x) * 277803737n) % M;
  x ^= x >> 22n;
  return Number(x & 0xffffffn) / 0xffffff;
}

test('deck: the frequency of an agent and of the operator', () => {
  assert.equal(fnvReference('agt_182') % 450n, 449n);
  assert.equal(r.agentFrequency('agt_182'), '144.49');
  assert.equal(r.agentFrequency('operator'), (140 + Number(fnvReference('operator') % 450n) / 100).toFixed(2));
  assert.equal(r.agentFrequency(''), r.agentFrequency('operator'));
  assert.equal(r.agentFrequency(undefined), r.agentFrequency('operator'));
  // A character outside the basic plane counts by its first unit only.
  assert.equal(r.fnv1a('a😀'), Number(fnvReference('a\ud83d')));
  for (const id of ['Lead', 'agt_lead', 'ünïcode', 'x'.repeat(300)]) {
    const f = Number(r.agentFrequency(id));
    assert.ok(f >= 140 && f <= 144.49, id + ' gives ' + f);
  }
});

test('deck: the integer hash and what is drawn from it', () => {
  for (const n of [0, 1, 2, 3, 4, 5, 1000, 0x51ed2a9f, 0xffffffff]) assert.equal(r.intHash(n), hashReference(n), String(n));
  const readout = r.dialReadout(12.34);
  assert.match(readout, /^\d{3}\.\d{2}$/);
  const base = Math.floor(15 * 12.34);
  const digits = [1, 2, 3, 4, 5].map((i) => String(Math.floor(hashReference(base + i) * 10) % 10)).join('');
  assert.equal(readout, digits.slice(0, 3) + '.' + digits.slice(3));
  const {bands, tear} = r.glitchBands(3.5, 100, 0.8);
  const seed = Math.floor(120 * 3.5);
  assert.equal(bands.length, 2 + Math.floor(3 * hashReference(seed)));
  for (const b of bands) {
    assert.ok(b.top >= 0 && b.top <= 0.85 && b.bottom > b.top && b.bottom <= 1, JSON.stringify(b));
    assert.ok(Math.abs(b.offset) <= 100 * 0.22 * 0.8 / 2);
    assert.equal(b.tint, 110 * 0.8 / 255);
  }
  assert.equal(tear !== null, hashReference(seed ^ 0x7777) > 0.5);
  assert.deepEqual(r.glitchBands(3.5, 100, 0.02), {bands: [], tear: null});
  // Bursts only in windows whose hash reaches 0.86, fading within them.
  let bursts = 0;
  for (let w = 0; w < 400; w++) {
    const s = r.burstStrength(w * 0.6 + 0.001);
    assert.equal(s > 0, hashReference((w ^ 0x51ed2a9f) >>> 0) >= 0.86, 'window ' + w);
    if (s > 0) bursts++;
    assert.equal(r.burstStrength(w * 0.6 + 0.27), 0);
  }
  assert.ok(bursts > 0);
});

test('deck: the decoding text and its glyphs', () => {
  assert.equal(r.KATAKANA.length, 56);
  assert.equal(r.KATAKANA[0], '\uff66');
  assert.equal(r.KATAKANA[55], '\uff9d');
  const text = 'Connecting to mainframe';
  const half = r.decodeFrame(text, (0.055 * text.length) / 2, 10, 11);
  assert.equal(half.text, text.slice(0, Math.floor(text.length / 2)));
  assert.equal(half.tail.length, 8);
  assert.equal(half.tail[0].opacity, 1);
  assert.ok(Math.abs(half.tail[7].opacity - 0.45) < 1e-9);
  assert.ok(half.tail.every((g) => r.KATAKANA.includes(g.glyph)));
  const done = r.decodeFrame(text, 5, 0.1, 11);
  assert.deepEqual([done.text, done.tail, done.caret], [text, [], true]);
  assert.equal(r.decodeFrame(text, 5, 0.6, 11).caret, false);
  const sum = (48 * 2 + 11 * 40503 + 97 * 3 + 13 * 8) >>> 0;
  assert.equal(r.tailGlyph(2, 11, 3, 8), r.KATAKANA[Number((BigInt(sum) * 2654435761n) % (1n << 32n) % 56n)]);
});

test('deck: questions, answers, memory lights and faces', () => {
  const approvals = [['approve-1', true], ['setting-x', true], ['hook-approval-2', true], ['review-1', true],
                     ['ask-9', false], ['reviewer', false], ['', false]];
  for (const [id, yes] of approvals) assert.equal(r.isApprovalId(id), yes, id);
  const answers = [
    [true, ['A', 'C'], 'x', 'A, C, x'], [true, ['A'], '  ', 'A'], [true, [], 'only', 'only'],
    [false, ['Yes'], '', 'Yes'], [false, ['Yes'], 'mine', 'mine'], [false, [], '', ''],
  ];
  for (const [multi, selected, typed, want] of answers) assert.equal(r.answerText(multi, selected, typed), want);
  const lights = [['FernvalePrepareContext', 'ledDb'], ['memory_search', 'ledDb'], ['ProjectMap', 'ledDb'], ['WIKI', 'ledDb'],
                  ['Skills', 'ledDb'], ['RecallX', 'ledDb'], ['brain', 'ledDb'], ['Read', 'ledFs'], ['Bash', 'ledFs'],
                  ['MyMemory', 'ledFs']];
  for (const [name, led] of lights) assert.equal(r.memoryLight(name), led, name);
  assert.deepEqual([0.4, {strength: 2}, {strength: -1}, 'x', null].map(r.memoryStrength), [0.4, 1, 0, 0, 0]);
  assert.deepEqual([0, 1, 99, 100, 500].map(r.recalledBadge), ['', '1', '99', '99', '99']);
  const faces = [['failed run', true, true, 'error'], ['blocked', false, false, 'error'], ['tool', true, true, 'execute'],
                 ['dialing', true, false, 'idle'], ['idle', false, true, 'idle']];
  for (const [phase, running, connected, want] of faces) assert.equal(r.faceExpression(phase, running, connected), want, phase);
  const groups = r.groupMemories([{kind: 'fact', text: '\n  first line\nmore'}, {kind: 'skill', summary: 's'},
                                  {kind: 'fact', text: 'y'.repeat(100)}]);
  assert.deepEqual(groups.map((g) => [g.kind, g.items.length]), [['fact', 2], ['skill', 1]]);
  assert.equal(groups[0].items[0].title, 'first line');
  assert.equal(Array.from(groups[0].items[1].title).length, 72);
  assert.equal(r.groupMemories(Array.from({length: 30}, () => ({kind: 'k', text: 't'})))[0].items.length, 24);
  assert.equal(r.specialistsText(['Ada', 'Bo', 'Cy', 'Di']), 'Ada · Bo +2');
  assert.equal(r.specialistsText(['Ada']), 'Ada');
});

test('queue: the dot, the button texts, the event and what saving sends', () => {
  assert.deepEqual([0, 1, 9, 10, 12].map(r.queueDotText), ['', '1', '9', '9+', '9+']);
  assert.equal(r.queueTitle(true), 'Queue manager - paused (will not auto-run)');
  assert.equal(r.queueTitle(false), 'Queue manager - live');
  assert.deepEqual([0, 3].map(r.queueLabel), ['Open queue manager', 'Open queue manager, 3 items']);
  assert.deepEqual(r.readQueue(null), {paused: false, running: [], drafts: []});
  assert.deepEqual(r.readQueue([1]), {paused: false, running: [], drafts: []});
  assert.deepEqual(r.readQueue({paused: true, running: [{id: 1, text: 'a'}, 'junk'], drafts: 'x'}),
                   {paused: true, running: [{id: 1, text: 'a'}], drafts: []});
  const saves = [[null, 'text', 0, 'add'], [null, '  ', 1, 'add'], [null, '  ', 0, 'none'], [5, '', 0, 'remove'],
                 [5, ' x ', 0, 'edit'], [5, '', 2, 'edit'], [0, '', 0, 'remove']];
  for (const [id, text, images, want] of saves) assert.equal(r.draftSaveKind(id, text, images), want, JSON.stringify([id, text]));
  assert.equal(r.runningNote(''), '▶ running · (image)');
  assert.equal(r.runningNote('fix it'), '▶ running · fix it');
  assert.equal(Array.from(r.runningNote('y'.repeat(100))).length, '▶ running · '.length + 60);
});

test('push: the stored rules and the subscription body', () => {
  const defaults = {asks: true, failures: true, attention: true, completion: false};
  const cases = [
    [null, defaults], ['', defaults], ['not json', defaults], ['[1]', defaults],
    ['{"asks":false}', {asks: false, failures: true, attention: true, completion: false}],
    ['{"completion":true,"failures":0}', {asks: true, failures: true, attention: true, completion: true}],
    ['{"completion":"yes","attention":false}', {asks: true, failures: true, attention: false, completion: false}],
  ];
  for (const [stored, want] of cases) assert.deepEqual(r.readAwayRules(stored), want, String(stored));
  assert.deepEqual(r.AWAY_RULES.map((x) => x[0]), ['asks', 'failures', 'attention', 'completion']);
  const sub = {endpoint: 'https://push.example/x', expirationTime: null, keys: {p256dh: 'p', auth: 'a'}};
  // The first body carries the rules the sheet shows, before any are stored.
  assert.deepEqual(r.subscriptionBody(sub, null), Object.assign({}, sub, {away: defaults}));
  assert.deepEqual(r.subscriptionBody(sub, '{"asks":false}').away, {asks: false, failures: true, attention: true, completion: false});
  assert.equal(sub.away, undefined);
  assert.deepEqual(Array.from(r.base64UrlBytes('-_8')), [0xfb, 0xff]);
  assert.equal(r.pushSubscribePath(''), '/push/subscribe');
  assert.equal(r.pushSubscribePath('a b&c'), '/push/subscribe?token=a%20b%26c');
});

test('tasks: elapsed times and job states', () => {
  const now = 1_700_000_000_000;
  assert.equal(r.jobElapsedSecs({running: true, elapsed_secs: 5, started_unix_ms: now - 3725_000}, now), 3725);
  assert.equal(r.jobElapsedSecs({running: true, elapsed_secs: 90, started_unix_ms: now - 10_000}, now), 90);
  assert.equal(r.jobElapsedSecs({running: false, elapsed_secs: 7, started_unix_ms: now - 99_000}, now), 7);
  assert.deepEqual([0, 59, 60, 3599, 3725, 7200].map(r.elapsedText), ['0s', '59s', '1m', '59m', '1h 2m', '2h 0m']);
  assert.equal(r.jobStateText({running: true, elapsed_secs: 3725}, now), '1h 2m');
  assert.equal(r.jobStateText({running: false, exit: 0}, now), 'done');
  assert.equal(r.jobStateText({running: false, exit: 2}, now), 'exit 2');
  assert.equal(r.jobStateText({running: false}, now), 'done');
});

test('missions: status tests, dots and checklist states', () => {
  const cases = [
    // status, done, live, needs attention, card done
    ['done', true, false, false, true],
    ['Complete', true, false, false, true],
    ['completed', true, false, false, true],
    ['verified', false, false, false, true],
    ['in_progress', false, true, false, false],
    ['In Progress', false, true, false, false],
    ['RUNNING', false, true, false, false],
    ['running late', false, false, false, false],
    ['claimed', false, true, false, false],
    ['blocked', false, false, true, false],
    ['failed', false, false, true, false],
    ['Stuck', false, false, true, false],
    ['paused', false, false, true, false],
    ['pending', false, false, false, false],
  ];
  for (const [status, done, live, attention, cardDone] of cases) {
    assert.deepEqual([r.statusDone(status), r.statusLive(status), r.statusNeedsAttention(status), r.missionCardDone(status)],
                     [done, live, attention, cardDone], status);
  }
  assert.deepEqual(['done', 'in-progress', 'review', 'assigned', 'blocked', 'failed', 'pending', undefined].map(r.statusDotColour),
                   ['#3fae5a', '#d8a200', '#d8a200', '#d8a200', '#d05757', '#d05757', '#82868e', '#82868e']);
  const todos = [['done', 'done'], ['Completed', 'done'], ['in progress', 'progress'], ['in-progress', 'progress'],
                 ['IN_PROGRESS', 'progress'], ['inprogress', 'progress'], ['active', 'progress'], ['doing', 'progress'],
                 ['pending', 'open'], ['in  progress', 'open'], [undefined, 'open']];
  for (const [status, want] of todos) assert.equal(r.todoState(status), want, String(status));
});

test('missions: dependency order, with cycles left in list order', () => {
  const ids = (list) => r.dependencyOrder(list).map((m) => m.id);
  assert.deepEqual(ids([{id: 'first', deps: ['second']}, {id: 'second'}, {id: 'third', deps: ['first']}]),
                   ['second', 'first', 'third']);
  assert.deepEqual(ids([{id: 'a', deps: ['b']}, {id: 'b', deps: ['c']}, {id: 'c', deps: ['a']}]), ['a', 'b', 'c']);
  // Dependencies outside the list do not hold a mission back; each placed
  // mission releases only those waiting for nothing else.
  assert.deepEqual(ids([{id: 'x', deps: ['y', 'z']}, {id: 'y', deps: ['gone']}, {id: 'z', deps: ['y']}, {id: 'w'}]),
                   ['y', 'w', 'z', 'x']);
  assert.deepEqual(ids([{id: 1, deps: [2]}, {id: 2}]), [2, 1]);
});

test('campaigns: groups, kinds, focus and the actions each kind offers', () => {
  const board = [
    {id: 'm1', campaign: 'c1', campaign_title: 'Old name', status: 'done'},
    {id: 'm2', campaign: 'c1', campaignTitle: 'Ship it', status: 'done', deps: ['m1']},
    {id: 'm3', campaign: 'c2', status: 'in_progress', title: 'Build'},
    {id: 'm4', campaign: 'c2', status: 'pending', deps: ['m3']},
    {id: 'm5', campaign: 'c3', status: 'pending'},
    {id: 'm6', campaign: 'c3', status: 'blocked', title: 'Stuck step'},
    {id: 'm7', campaign: 'c3', status: 'in progress'},
    {id: 'loose', status: 'pending'},
  ];
  const groups = r.campaignGroups(board);
  assert.deepEqual(groups.map((g) => [g.id, g.title, g.kind, g.done, g.live, g.blocked, g.focus.id]), [
    ['c1', 'Ship it', 'review', 2, 0, 0, 'm1'],
    ['c2', 'c2', 'running', 0, 1, 0, 'm3'],
    ['c3', 'c3', 'blocked', 0, 1, 1, 'm6'],
  ]);
  assert.deepEqual(r.campaignGroups([{id: 'a', campaign: 'c', status: 'pending'}])[0].kind, 'ready');
  const labels = (kind) => r.campaignActions(kind).map(([label]) => label);
  assert.deepEqual(labels('review'), ['Open on desk', 'Launch test', 'Merge to main']);
  assert.deepEqual(labels('ready'), ['Open on desk', 'Start', 'Abort']);
  assert.deepEqual(labels('blocked'), ['Open on desk', 'Continue', 'Abort']);
  assert.deepEqual(r.campaignActions('running').map(([, type]) => type), ['FocusCampaign', 'StartCampaign', 'AbortCampaign']);
  assert.deepEqual(['create', undefined, 'readyforreview', 'ready_for_review', 'Finish', 'review'].map(r.campaignCardKind),
                   ['create', 'create', 'finish', 'finish', 'finish', 'create']);
});

test('attention: the inbox before and after the desktop sends its rows', () => {
  const ask = {id: 'q1', question: 'Ship?', pending: true, approval: false};
  const board = [{id: 'm1', title: 'Wire it', status: 'blocked'}, {id: 'm2', status: 'done'}];
  const before = r.attentionItems({ask: null, attention: null, board, traffic: {pending_asks: 2}, lastRunError: 'boom'});
  assert.deepEqual(before.map((i) => [i.kind, i.title, i.body, i.action]), [
    ['warn', '1 blocked campaign step', 'Wire it · blocked', 'Review campaign'],
    ['ask', 'Waiting for your answer', '2 agent questions are waiting on the desktop.', 'Review transcript'],
    ['err', 'Latest run error', 'boom', 'Review transcript'],
  ]);
  const one = r.attentionItems({ask: null, attention: null, board: board.concat([{id: 'm3', status: 'paused'}]),
                                traffic: {pending_asks: 1}});
  assert.deepEqual(one.map((i) => i.title), ['2 blocked campaign steps', 'Waiting for your answer']);
  assert.equal(one[1].body, '1 agent question is waiting on the desktop.');
  // A question pending on the phone replaces the desktop's count.
  assert.deepEqual(r.attentionItems({ask, attention: null, board: [], traffic: {pending_asks: 1}}).map((i) => i.title),
                   ['Agent needs an answer']);
  assert.equal(r.attentionItems({ask: {...ask, id: 'review-1', approval: true}, attention: null})[0].title, 'Approval needed');
  // Once the desktop has sent rows (even none), only they show.
  assert.deepEqual(r.attentionItems({ask: null, attention: [], board, traffic: {pending_asks: 2}}), []);
  const rows = [{kind: 'failure', title: 'CI red', source: 'build', action: 'Open'}, {kind: 'review'},
                {kind: 'question', title: 'Asked', target: {kind: 'question', id: 'q1'}}];
  assert.deepEqual(r.attentionItems({ask, attention: rows, board}).map((i) => [i.kind, i.title, i.body, i.action]), [
    ['ask', 'Agent needs an answer', 'Ship?', 'Answer now'],
    ['err', 'CI red', 'build', 'Open'],
    ['warn', 'Needs attention', '', 'Review'],
  ]);
});

test('names: direction controls are written out', () => {
  assert.equal(r.shownName('\u202eevil.c'), '<U+202E>evil.c');
  assert.equal(r.shownName('a\u2066b\u200fc\u061c\u2069'), 'a<U+2066>b<U+200F>c<U+61C><U+2069>');
  assert.equal(r.shownName('src/main.rs'), 'src/main.rs');
  assert.equal(r.shownName('\u05e9\u05dc\u05d5\u05dd.txt'), '\u05e9\u05dc\u05d5\u05dd.txt');
  assert.equal(r.shownName(null), '');
});

test('drawer: the Go entries with their counts and marks', () => {
  const go = (facts) => r.drawerGoEntries(facts).map((e) => (e.marked ? '*' : '') + r.drawerEntryText(e));
  // What a freshly opened page knows: no attention, no repository or servers yet, a paused empty queue.
  assert.deepEqual(go({attentionCount: 0, board: [], sourceControl: null, mcpHub: null, queue: {paused: true}, bgJobs: []}),
                   ['Campaigns · 0', 'Mission board', 'Source control', 'Capabilities', '*Queue manager · hold', 'Tasks · 0',
                    'Agent traffic', 'Progress']);
  const board = [{id: 'a', campaign: 'c1', status: 'done'}, {id: 'b', campaign: 'c2', status: 'in_progress'},
                 {id: 'c', status: 'pending'}];
  const cases = [
    // [facts, the entry's label, its shown text]
    [{attentionCount: 3}, 'Inbox', '*Inbox · 3'],
    [{board}, 'Campaigns', '*Campaigns · 2'],
    [{board: [board[0]]}, 'Campaigns', 'Campaigns · 1'],
    [{board: [{id: 'x', campaign: 'c', status: 'blocked'}]}, 'Campaigns', '*Campaigns · 1'],
    [{sourceControl: {is_repo: false, staged: ['a']}}, 'Source control', 'Source control'],
    // A file staged and changed again counts once.
    [{sourceControl: {is_repo: true, staged: ['a'], unstaged: ['a', 'b'], untracked: ['c'], conflicted: []}}, 'Source control',
     'Source control · 3'],
    [{sourceControl: {is_repo: true, upstream: 'origin/main', ahead: 1, behind: 0}}, 'Source control', '*Source control · 0'],
    [{sourceControl: {is_repo: true, upstream: '', ahead: 4}}, 'Source control', 'Source control · 0'],
    [{mcpHub: {servers: [{name: 'a', missing: []}, {name: 'b'}]}}, 'Capabilities', 'Capabilities · 2'],
    [{mcpHub: {servers: [{name: 'a', missing: ['TOKEN']}]}}, 'Capabilities', '*Capabilities · 1'],
    [{queue: {paused: false, running: [{}], drafts: [{}, {}]}}, 'Queue manager', 'Queue manager · 3'],
    [{queue: {paused: true, running: [], drafts: [{}]}}, 'Queue manager', '*Queue manager · 1'],
    [{queue: {paused: false, running: [], drafts: []}}, 'Queue manager', 'Queue manager · 0'],
    [{bgJobs: [{running: true}, {running: false}, {running: true}, null]}, 'Tasks', 'Tasks · 2'],
  ];
  for (const [facts, label, shown] of cases) {
    const entry = r.drawerGoEntries(facts).find((e) => e.label === label);
    assert.ok(entry, label + ' is offered for ' + JSON.stringify(facts));
    assert.equal((entry.marked ? '*' : '') + r.drawerEntryText(entry), shown, JSON.stringify(facts));
  }
  assert.deepEqual(r.drawerGoEntries({attentionCount: 1}).map((e) => e.sheet),
                   ['attention', 'campaigns', 'board', 'sourceControl', 'capabilities', 'queue', 'tasks', 'traffic', 'progress']);
});

test('run endings: a run none of whose calls succeeded needs attention, as on the desktop', () => {
  const posture = "[error] Refused: this agent's tool posture (docs-only) does not permit Bash.";
  const sandbox = '[error] Bash refused: the sandbox is on and this command reaches the network.';
  const cases = [
    [[], 'EndTurn', 'none', 'done'],
    [[{ok: false, result: posture}], 'EndTurn', 'all-refused', 'needs attention'],
    [[{ok: false, result: sandbox}], 'EndTurn', 'all-refused', 'needs attention'],
    [[{ok: false, result: '[denied] The operator declined this command'}], 'EndTurn', 'all-refused', 'needs attention'],
    [[{ok: false, result: '[error] exit 2'}], 'EndTurn', 'all-failed', 'needs attention'],
    [[{name: 'Bash', ok: true, result: '$ ls x\n(no stdout)\nstderr:\nls: no x\n\nexit 2'}], 'EndTurn', 'all-failed',
     'needs attention'],
    [[{name: 'Bash', ok: true, result: '$ ls\nstdout:\na\n\nexit 0'}], 'EndTurn', 'some-succeeded', 'done'],
    [[{ok: false, result: '[error] old_string not found.'}], 'EndTurn', 'all-failed', 'needs attention'],
    [[{ok: false, result: posture}, {ok: true, result: 'a.txt'}], 'EndTurn', 'some-succeeded', 'done'],
    [[{ok: false, result: posture}], 'cancelled', 'all-refused', 'cancelled'],
  ];
  for (const [calls, reason, outcome, word] of cases) {
    assert.equal(r.runCallsOutcome(calls), outcome, JSON.stringify(calls));
    const ending = r.runEndingText(reason, outcome);
    assert.equal(ending.word, word, JSON.stringify(calls));
    assert.equal(ending.attention, word === 'needs attention');
    if (ending.attention) assert.equal(ending.title, 'Prompt needs attention');
  }
  assert.equal(r.isRefusedToolResult('exit 1: refused: nothing'), false);
});

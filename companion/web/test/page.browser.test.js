'use strict';
// The phone web app in headless Chromium against the real companion server
// (phone-test-host): pairing, the live transcript, the composer's frames
// reaching the desktop's hub, and reconnection.
const test = require('node:test');
const assert = require('node:assert/strict');
const zlib = require('node:zlib');
const {TestHost, until} = require('./host.js');
const {launch, pairPage, phonePage, text} = require('./browser.js');

let browser;
test.before(async () => {
  browser = await launch();
});
test.after(async () => {
  await browser.close();
});

const pairedPage = (t, options) => pairPage(browser, t, options);

const agent = {id: 'agt_lead', displayName: 'Lead', class: 'engineer', color: '#5ad1e6', level: 3, bar: 0.5,
               avatarUrl: '', idleAvatarUrl: '', executeAvatarUrl: '', errorAvatarUrl: ''};
const logText = (page) => page.locator('#log').innerText();

test('a pairing link stores the token, strips the address and goes live', async (t) => {
  const {host, page} = await pairedPage(t, {width: 320});
  assert.equal(new URL(page.url()).search, '');
  const token = await page.evaluate(() => localStorage.getItem('mossvane_token'));
  assert.match(token, /^[0-9a-f]{64}$/);
  assert.match(await logText(page), /paired · this phone is trusted by Mossvane/);
  assert.equal(await text(page, 'connText'), 'live');
  assert.ok(page.sockets.some((url) => url.endsWith('/watch?token=' + token)), page.sockets.join(' '));
  await host.cmd({op: 'project', name: 'atlas'});
  const overflow = await page.evaluate(() => document.documentElement.scrollWidth - window.innerWidth);
  assert.equal(overflow, 0);
  const widest = await page.evaluate(() => Math.max(...[...document.querySelectorAll('#shell *')]
                                                        .filter((e) => e.offsetParent !== null)
                                                        .map((e) => e.getBoundingClientRect().right)));
  assert.ok(widest <= 320, 'something reaches ' + widest + ' px on a 320 px screen');
  assert.deepEqual(page.errors, []);
});

test('the page and its worker come with their policy, no framing and nosniff, and still work', async (t) => {
  const {host, page} = await pairedPage(t);
  for (const path of ['/', '/sw.js']) {
    const reply = await page.request.get(host.address + path);
    const headers = reply.headers();
    assert.equal(headers['x-frame-options'], 'DENY', path);
    assert.equal(headers['x-content-type-options'], 'nosniff', path);
    assert.match(headers['content-security-policy'], /frame-ancestors 'none'/, path);
    assert.doesNotMatch(headers['content-security-policy'], /script-src[^;]*unsafe|unsafe-eval/, path);
  }
  // A table of the markdown subset writes its alignments as style attributes.
  await host.publish('RunStart', {prompt: 'a table', agent, established: true});
  await host.publish('Text', 'name | size\n:--- | ---:\nmap.txt | 7\n');
  await host.publish('End', {stop_reason: 'EndTurn'});
  const cell = page.locator('td', {hasText: '7'}).first();
  await cell.waitFor();
  assert.equal(await cell.evaluate((e) => getComputedStyle(e).textAlign), 'right');
  // Framed by another page, it does not load.
  const framed = await page.context().newPage();
  await framed.setContent('<iframe src="' + host.address + '/"></iframe>', {waitUntil: 'load'});
  const frame = framed.frames().find((f) => f !== framed.mainFrame());
  assert.ok(!frame || !(await frame.evaluate(() => !!document.getElementById('log')).catch(() => false)));
  assert.deepEqual(page.errors, []);
});

// A phone paired with an older install kept its token under the older
// name: it stays paired, and the token moves to the current name.
test('a token kept under the older name still connects and moves to the current one', async (t) => {
  const {page} = await pairedPage(t);
  const token = await page.evaluate(() => {
    const kept = localStorage.getItem('mossvane_token');
    localStorage.removeItem('mossvane_token');
    localStorage.setItem('fernvale_token', kept);
    return kept;
  });
  const before = page.sockets.length;
  await page.reload();
  await page.locator('#conn.live').waitFor({timeout: 20000});
  assert.ok(page.sockets.slice(before).some((url) => url.endsWith('/watch?token=' + token)), page.sockets.join(' '));
  assert.equal(await page.evaluate(() => localStorage.getItem('mossvane_token')), token);
  assert.equal(await page.evaluate(() => localStorage.getItem('fernvale_token')), null);
});

test('a refused pairing code leaves no token and keeps the address', async (t) => {
  const host = await TestHost.start();
  const {context, page} = await phonePage(browser);
  t.after(async () => {
    await context.close();
    await host.stop();
  });
  await page.goto(host.address + '/?pair=00000000-0000-4000-8000-000000000000');
  await page.locator('.card.error .title', {hasText: 'pairing failed'}).first().waitFor();
  assert.equal(await page.evaluate(() => localStorage.getItem('mossvane_token')), null);
  assert.match(page.url(), /\?pair=00000000-0000-4000-8000-000000000000$/);
  assert.match(await logText(page), /Pairing code is invalid, expired, or already used\. Generate a fresh QR in Mossvane\./);
  await until(() => page.sockets.length, 'a socket attempt');
  assert.ok(page.sockets[0].endsWith('/watch'), page.sockets[0]);
});

test('a reply in 200 chunks ends as one message; focus mode folds a run into one group', async (t) => {
  const {host, page} = await pairedPage(t);
  await host.publish('RunStart', {prompt: 'explain the build', agent, established: true});
  const words = [];
  for (let i = 0; i < 200; i++) words.push(i === 0 ? '**Build** ' : 'w' + i + ' ');
  for (const w of words) await host.publish('Text', w);
  await page.locator('.assistant', {hasText: 'w199'}).waitFor();
  assert.equal(await page.locator('.assistant').count(), 1);
  assert.equal(await page.locator('.assistant strong').innerText(), 'Build');
  assert.equal(await page.locator('.user').innerText(), 'explain the build');

  await host.publish('ToolStart', {id: 'r1', name: 'Read', summary: 'Read src/a.rs'});
  await host.publish('ToolDone', {id: 'r1', ok: true, result: 'fn a() {}'});
  await host.publish('ToolStart', {id: 'r2', name: 'Read', summary: 'Read src/b.rs'});
  await host.publish('ToolDone', {id: 'r2', ok: true, result: 'fn b() {}'});
  await host.publish('ToolStart', {id: 'b1', name: 'Bash', summary: 'Bash $ cargo test'});
  await host.publish('ToolDone', {id: 'b1', ok: false, result: '$ cargo test\nstdout:\nfailed\n[exit 101]'});
  await host.publish('End', {stop_reason: 'EndTurn'});
  await page.locator('.summary').waitFor();
  const groups = page.locator('.focusgroup summary');
  assert.equal(await groups.count(), 1);
  assert.equal(await groups.innerText(), '! An action needs attention · 3 actions · needs attention');
  const log = await logText(page);
  assert.doesNotMatch(log, /● finished/);
  assert.match(await page.locator('.summary').innerText(), /^done · 0 files/);
  assert.equal(await page.locator('.activity').count(), 0);

  await host.cmd({op: 'publish-frame', frame: {type: 'Event', data: {type: 'Foo', data: {n: 1}}}});
  const unknown = page.locator('[data-unhandled]');
  await unknown.waitFor();
  assert.equal(await unknown.locator('.title').innerText(), 'unhandled event');
  assert.equal(await unknown.locator('.tag').innerText(), 'Foo');
  await host.cmd({op: 'drop'});
  await page.locator('#conn.live').waitFor({timeout: 20000});
  await page.locator('#conn.work').or(page.locator('#conn.live')).waitFor();
  await until(async () => (await page.locator('[data-unhandled]').count()) === 0, 'the card to go at the next open');
  assert.deepEqual(page.errors, []);
});

test('the run summary counts the files the desktop says the run changed, a shell command\'s too', async (t) => {
  const {host, page} = await pairedPage(t);
  await host.publish('RunStart', {prompt: 'fix both', agent, established: true});
  await host.publish('ToolStart', {id: 'e1', name: 'Edit', summary: 'Edit src/a.c'});
  await host.publish('ToolDone', {id: 'e1', ok: true, result: 'edited'});
  await host.publish('ToolStart', {id: 'b1', name: 'Bash', summary: "Bash $ sed -i 's/0/1/' src/b.c"});
  await host.publish('ToolDone', {id: 'b1', ok: true, result: "$ sed -i 's/0/1/' src/b.c\n(no stdout)\nexit 0"});
  await host.publish('End', {stop_reason: 'EndTurn', changed_files: ['src/a.c', 'src/b.c']});
  const summary = page.locator('.summary').last();
  await summary.waitFor();
  assert.match(await summary.innerText(), /^done · 2 files/);
  assert.deepEqual(await summary.locator('.filechip').evaluateAll((chips) => chips.map((c) => c.title)),
                   ['src/a.c', 'src/b.c']);

  // A desktop that sends no list: the files the phone saw named.
  await host.publish('RunStart', {prompt: 'one more', agent, established: true});
  await host.publish('ToolStart', {id: 'e2', name: 'Edit', summary: 'Edit src/c.c'});
  await host.publish('ToolDone', {id: 'e2', ok: true, result: 'edited'});
  await host.publish('End', {stop_reason: 'EndTurn'});
  await until(async () => (await page.locator('.summary').count()) === 2, 'the second summary');
  assert.match(await page.locator('.summary').last().innerText(), /^done · 1 file\b/);
  assert.deepEqual(page.errors, []);
});

// The same facts the desktop ends a run with: a run whose only command
// the agent's posture refused, then one whose only command failed, each
// answered in words, end as "needs attention" with the desktop's words,
// never as "done" or "finished"; the desktop sends no progression for
// such a run, so no level up or mission line shows.
test('a run none of whose calls succeeded ends as needing attention, as on the desktop', async (t) => {
  const {host, page} = await pairedPage(t);
  const posture = "Refused: this agent's tool posture (docs-only) does not permit Bash. Scribe ran this chat " +
      'and may not do this.';
  const runs = [
    ['list the files', {id: 'p1', ok: false, result: '[error] ' + posture},
     'Every tool call in this run was refused'],
    ['build it', {id: 'p2', ok: true, result: '$ make\n(no stdout)\nstderr:\nmake: *** No targets.\n\nexit 2'},
     'No tool call in this run succeeded'],
  ];
  let n = 0;
  for (const [prompt, done, explanation] of runs) {
    await host.publish('RunStart', {prompt, agent, established: true});
    await host.publish('ToolStart', {id: done.id, name: 'Bash', summary: 'Bash $ ls'});
    await host.publish('ToolDone', done);
    await host.publish('Text', 'I could not do that here.');
    await host.publish('End', {stop_reason: 'EndTurn'});
    n += 1;
    await until(async () => (await page.locator('.summary').count()) === n, 'the run summary');
    const summary = page.locator('.summary').last();
    const said = await summary.innerText();
    assert.match(said, /^needs attention · 0 files/);
    assert.match(said, /Prompt needs attention/);
    assert.match(said, new RegExp(explanation));
  }
  const log = await logText(page);
  assert.doesNotMatch(log, /● finished|done · 0 files|mission complete|level up/);

  // A run one of whose calls worked is done, as on the desktop.
  await host.publish('RunStart', {prompt: 'read it', agent, established: true});
  await host.publish('ToolStart', {id: 'r1', name: 'Read', summary: 'Read a.txt'});
  await host.publish('ToolDone', {id: 'r1', ok: true, result: 'words'});
  await host.publish('End', {stop_reason: 'EndTurn'});
  await until(async () => (await page.locator('.summary').count()) === 3, 'the third summary');
  assert.match(await page.locator('.summary').last().innerText(), /^done · 0 files/);
  assert.deepEqual(page.errors, []);
});

// The frames a desktop sends a phone that came to a new, empty chat: the
// snapshot's empty history, each run live, and at each run's end the
// run's history. The page tells the story it followed live, the one the
// desktop draws: the reply after the run's hidden wrap-up prompt stays
// out, every run keeps its ending, and nothing is drawn a second time.
test('a phone on an empty chat keeps the live story of its runs when each run sends its history', async (t) => {
  const {host, page} = await pairedPage(t);
  await host.publish('RemoteHistory', {root: '', items: []});
  const history = [];
  const runs = [
    {prompt: 'fix the value', call: {id: 'e1', name: 'Edit', summary: 'Edit src/lib.c'},
     done: {id: 'e1', ok: true, result: 'Edited src/lib.c (+1 -1)'}, reply: 'Fixed the value.',
     after: 'Nothing more to record.', summary: /^done · 1 file/},
    {prompt: 'fetch the notes', call: {id: 'b1', name: 'Bash', summary: 'Bash $ curl https://example.invalid/x'},
     done: {id: 'b1', ok: false, result: '[error] Bash refused: network access is off in the sandbox'},
     reply: 'The sandbox kept me offline.', summary: /^needs attention · 0 files/},
  ];
  let n = 0;
  for (const run of runs) {
    await host.publish('RunStart', {prompt: run.prompt, agent, established: true});
    await host.publish('ToolStart', run.call);
    await host.publish('ToolDone', run.done);
    await host.publish('Text', run.reply);
    // The desktop's run says what follows the wrap-up prompt as thinking.
    if (run.after) await host.publish('Reasoning', run.after);
    history.push({User: run.prompt}, {Assistant: run.reply});
    await host.publish('RemoteHistory', {root: '', items: history});
    await host.publish('End', {stop_reason: 'EndTurn', changed_files: run.done.ok ? ['src/lib.c'] : []});
    n += 1;
    await until(async () => (await page.locator('.summary').count()) === n, 'the run summary');
    assert.match(await page.locator('.summary').last().innerText(), run.summary);
  }
  const log = await logText(page);
  assert.doesNotMatch(log, /catching up|Nothing more to record/);
  assert.deepEqual(await page.locator('.user').allInnerTexts(), ['fix the value', 'fetch the notes']);
  assert.deepEqual(await page.locator('.assistant:not([hidden])').allInnerTexts(),
                   ['Fixed the value.', 'The sandbox kept me offline.']);
  assert.equal(await page.locator('.focusgroup').count(), 2);
  assert.match(await page.locator('.summary').last().innerText(), /Every tool call in this run was refused/);
  assert.deepEqual(page.errors, []);
});

test('detailed mode: a Bash card opens on failure, a call named from its start', async (t) => {
  const {host, page} = await pairedPage(t);
  await page.evaluate(() => localStorage.setItem('mossvane_focus_mode', '0'));
  await host.publish('RunStart', {prompt: 'run it', agent, established: true});
  for (const id of ['a', 'b', 'c']) {
    await host.publish('ToolStart', {id, name: 'Read', summary: 'Read f' + id});
  }
  await host.publish('ToolStart', {id: 'g', name: 'Grep', summary: 'Grep todo'});
  for (const id of ['a', 'b', 'c', 'g']) await host.publish('ToolDone', {id, ok: true, result: 'ok'});
  await host.publish('ToolStart', {id: 'x', name: 'Bash', summary: 'Bash $ make'});
  await host.publish('ToolDone', {id: 'x', ok: true, result: '$ make\nstdout:\none\ntwo\nerror: three\n[exit 2]'});
  const bash = page.locator('.bash');
  await bash.waitFor();
  assert.match(await page.locator('.group summary').innerText(), /^Searched workspace · 3 reads · 1 grep · \d/);
  assert.equal(await bash.locator('.badge.bad').innerText(), 'exit 2');
  assert.equal(await bash.locator('.mode').innerText(), 'full output');
  assert.equal(await bash.locator('.line').count(), 3);
  assert.equal(await bash.locator('.line.red').innerText(), 'error: three');
  assert.equal(await page.locator('details.tool').evaluate((d) => d.open), true);
  await host.publish('ToolStart', {id: 'd1', name: 'Delegate', summary: 'Delegate → Scout: map the repo'});
  const chip = page.locator('.delegatechip');
  await chip.waitFor({state: 'attached'});
  assert.equal(await chip.evaluate((e) => e.textContent), 'S Delegate → Scout map the repo');
  assert.match(await page.locator('.group summary').last().evaluate((e) => e.textContent), /^Consulting specialists · 1 delegate · Scout/);
  await host.publish('ToolDone', {id: 'd1', ok: true, result: '## Map\n- **core** holds the run loop'});
  const consult = page.locator('.consult');
  await consult.waitFor();
  assert.match(await consult.innerText(), /Scout finished a report/);
  await consult.locator('button.face').click();
  assert.equal(await consult.locator('.report strong').first().innerText(), 'SCOUT · REPORT');
  assert.equal(await consult.locator('.report h2').innerText(), 'Map');
  await consult.locator('button.face').click();
  assert.equal(await consult.locator('.report').count(), 0);
  await host.publish('ToolDone', {id: 'never-started', ok: false, result: 'boom'});
  const failed = page.locator('.card.error', {hasText: 'tool failed'});
  await failed.waitFor();
  assert.equal(await failed.locator('.tag').innerText(), 'tool');
});

// An 800×600 PNG of about 900 KB: noise does not compress.
function noisyPng(width, height, noisyRows) {
  const raw = Buffer.alloc((width * 3 + 1) * height);
  for (let y = 0; y < noisyRows; y++) {
    for (let x = 1; x <= width * 3; x++) raw[y * (width * 3 + 1) + x] = Math.floor(Math.random() * 256);
  }
  const chunk = (type, data) => {
    const body = Buffer.concat([Buffer.from(type), data]);
    const len = Buffer.alloc(4);
    len.writeUInt32BE(data.length);
    const crc = Buffer.alloc(4);
    crc.writeUInt32BE(zlib.crc32 ? zlib.crc32(body) : crc32(body));
    return Buffer.concat([len, body, crc]);
  };
  const ihdr = Buffer.alloc(13);
  ihdr.writeUInt32BE(width, 0);
  ihdr.writeUInt32BE(height, 4);
  ihdr[8] = 8;
  ihdr[9] = 2;
  return Buffer.concat([Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]), chunk('IHDR', ihdr),
                        chunk('IDAT', zlib.deflateSync(raw)), chunk('IEND', Buffer.alloc(0))]);
}

function crc32(buf) {
  let c;
  let crc = 0xffffffff;
  for (let n = 0; n < buf.length; n++) {
    c = (crc ^ buf[n]) & 0xff;
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    crc = (crc >>> 8) ^ c;
  }
  return (crc ^ 0xffffffff) >>> 0;
}

test('prompts, images, stop and run settings reach the hub', async (t) => {
  const {host, page} = await pairedPage(t);
  await page.locator('#cmd').fill('fix the flaky test');
  await page.locator('#cmd').press('Enter');
  await until(async () => (await host.cmd({op: 'pending'})).prompts.length === 1, 'the prompt in the hub');
  assert.deepEqual((await host.cmd({op: 'pending'})).prompts, [{text: 'fix the flaky test', images: []}]);
  assert.equal(await page.locator('.user').innerText(), 'fix the flaky test');
  assert.equal(await page.locator('#cmd').inputValue(), '');
  await host.publish('End', {stop_reason: 'idle'});

  const png = noisyPng(800, 600, 375);
  assert.ok(png.length > 850 * 1024 && png.length < 950 * 1024, 'png of ' + png.length + ' bytes');
  await page.locator('#imgInput').setInputFiles({name: 'shot.png', mimeType: 'image/png', buffer: png});
  await page.locator('#thumbs img').waitFor();
  await page.locator('#cmd').fill('see this');
  await page.locator('#send').click();
  await until(async () => (await host.cmd({op: 'pending'})).prompts.length === 2, 'the image prompt in the hub');
  const withImage = (await host.cmd({op: 'pending'})).prompts[1];
  assert.equal(withImage.text, 'see this');
  assert.equal(withImage.images.length, 1);
  assert.match(withImage.images[0], /^data:image\/jpeg;base64,/);
  const size = await page.evaluate(async (url) => {
    const bitmap = await createImageBitmap(await (await fetch(url)).blob());
    return [bitmap.width, bitmap.height];
  }, withImage.images[0]);
  assert.deepEqual(size, [800, 600]);
  assert.match(await page.locator('.user').last().innerText(), /^see this \[1 image\]$/);

  await host.cmd({op: 'run'});
  await host.publish('RunStart', {prompt: 'see this [1 image]', agent, established: true});
  await page.locator('#send[data-mode="stop"]').waitFor();
  assert.equal(await page.locator('#send').getAttribute('title'), 'Stop the running agent');
  await page.locator('#send').click();
  await until(async () => (await host.cmd({op: 'run_state'})).cancelled, 'the cancel flag');
  assert.match(await logText(page), /■ stop requested · waiting for agent to halt/);
  await page.locator('#cmd').fill('use the second test file');
  assert.equal(await page.locator('#send').getAttribute('data-mode'), 'queue');
  await page.evaluate(() => localStorage.setItem('mossvane_busy_send', 'steer'));
  await page.locator('#cmd').press('End');
  await page.locator('#cmd').pressSequentially(' ');
  assert.equal(await page.locator('#send').getAttribute('data-mode'), 'steer');
  await page.locator('#cmd').press('Enter');
  const steering = await until(async () => {
    const taken = (await host.cmd({op: 'run_state'})).steering;
    return taken.length ? taken : null;
  }, 'the steering text');
  assert.deepEqual(steering, ['use the second test file']);
  assert.match(await page.locator('.user').last().innerText(), /^↳ steer: use the second test file$/);
  await host.publish('End', {stop_reason: 'cancelled'});
  await host.cmd({op: 'end_run'});

  await host.publish('Models', [{key: 'xai', group: 'xAI', model: 'grok-4', current: true},
                                {key: 'openai', group: 'OpenAI', model: 'gpt-5', current: false}]);
  await host.publish('ReasoningEffort', {effort: 'LOW', label: '', supported: true, options: ['low', 'high']});
  await host.publish('Mode', 'Accept edits');
  await until(async () => (await text(page, 'ctxChipText')) === 'grok-4 · Light · Accept', 'the settings chip');
  await page.locator('#ctxChip').click();
  await page.locator('#ctxMenu .choice', {hasText: 'gpt-5'}).click();
  await page.locator('#ctxChip').click();
  await page.locator('#ctxMenu [data-tab="effort"]').click();
  await page.locator('#ctxMenu .choice', {hasText: 'High'}).click();
  await page.locator('#ctxChip').click();
  await page.locator('#ctxMenu [data-tab="mode"]').click();
  await page.locator('#ctxMenu .choice', {hasText: 'Plan'}).click();
  await until(async () => (await host.cmd({op: 'pending'})).mode === 'Plan', 'the mode in the hub');
  const pending = await host.cmd({op: 'pending'});
  assert.deepEqual(pending.model, {key: 'openai', model: 'gpt-5'});
  assert.equal(pending.reasoningEffort, 'high');
  assert.equal(await page.locator('#ctxMenu').isHidden(), true);
  assert.deepEqual(page.errors, []);
});

test('slash commands: "/clear now" sends the command alone', async (t) => {
  const {host, page} = await pairedPage(t);
  await page.locator('#cmd').fill('/clear now');
  assert.equal(await page.locator('#cmdPalette .palitem').count(), 1);
  await page.locator('#cmd').press('Enter');
  await until(async () => (await host.cmd({op: 'pending'})).prompts.length, 'the command in the hub');
  assert.deepEqual((await host.cmd({op: 'pending'})).prompts, [{text: '/clear', images: []}]);
  assert.equal(await page.locator('.user').count(), 0);
  assert.match(await logText(page), /\/clear/);

  // No catalogue item and no space: a command with a note; with a space, a prompt.
  await page.locator('#cmd').fill('/nosuch');
  assert.equal(await page.locator('#cmdPalette .palempty').innerText(), 'No matching commands');
  await page.locator('#cmd').press('Enter');
  await page.locator('#cmd').fill('/nosuch thing');
  await page.locator('#cmd').press('Enter');
  await until(async () => (await host.cmd({op: 'pending'})).prompts.length === 3, 'both slash texts');
  assert.deepEqual((await host.cmd({op: 'pending'})).prompts.slice(1).map((p) => p.text), ['/nosuch', '/nosuch thing']);
  assert.deepEqual(await page.locator('.user').allInnerTexts(), ['/nosuch thing']);
  await host.publish('End', {stop_reason: 'idle'});

  // A skill picked from the catalogue attaches; sent with an empty box it is the text.
  await host.publish('SlashCatalog', [{trigger: 'review', kind: 'skill', desc: 'Review the diff'}]);
  await page.locator('#cmd').fill('/rev');
  await page.locator('#cmdPalette .palitem', {hasText: '/review'}).click();
  assert.equal(await page.locator('#skillChip .chip').innerText(), '/review');
  assert.equal(await page.locator('#cmd').inputValue(), '');
  await page.locator('#send').click();
  await until(async () => (await host.cmd({op: 'pending'})).prompts.length === 4, 'the skill prompt');
  assert.equal((await host.cmd({op: 'pending'})).prompts[3].text, '/review');
  await host.publish('End', {stop_reason: 'idle'});

  await host.publish('FileIndex', {paths: ['src/main.rs', 'map.txt'], loading: false});
  // Send took the focus; the box is focused again before the blur's timer runs out.
  await page.locator('#send').focus();
  await page.locator('#cmd').fill('open @ma');
  await page.evaluate(() => new Promise((resolve) => setTimeout(resolve, 300)));
  assert.equal(await page.locator('#cmdPalette').isVisible(), true);
  const rows = page.locator('#cmdPalette .palitem');
  await until(async () => (await rows.count()) === 2, 'two files');
  assert.deepEqual(await rows.allInnerTexts(), ['@map.txt', '@src/main.rs']);
  await page.locator('#cmd').press('Enter');
  assert.equal(await page.locator('#cmd').inputValue(), 'open @map.txt ');
  assert.equal((await host.cmd({op: 'pending'})).prompts.length, 4);
  // A file's peek opens the read-only view of it.
  await page.locator('#cmd').fill('open @src');
  await page.locator('#cmdPalette').getByRole('button', {name: 'Read-only preview'}).click();
  assert.ok(await page.locator('#cmdPalette').isHidden());
  assert.equal(await page.locator('#diffSheet .sheethead strong').innerText(), 'src/main.rs');
  await until(async () => (await host.cmd({op: 'pending'})).fileDiff === 'src/main.rs', 'the peek at the hub');
});

test('a dropped link keeps typed text, retries on the delays and replays the history', async (t) => {
  const {host, page} = await pairedPage(t, {clock: true});
  await page.locator('#cmd').fill('remember me');
  await page.locator('#cmd').press('Enter');
  await until(async () => (await host.cmd({op: 'pending'})).prompts.length, 'the prompt in the hub');
  await host.publish('End', {stop_reason: 'idle'});
  await until(async () => (await page.locator('#send').getAttribute('data-mode')) === 'idle', 'the run to end');

  const now = await page.evaluate(() => Date.now());
  await page.clock.pauseAt(now + 1000);
  await host.cmd({op: 'down'});
  await page.locator('#conn.work').waitFor();
  assert.equal(await text(page, 'connText'), 'retry');
  await page.locator('#cmd').fill('held while offline');
  assert.equal(await page.locator('#send').getAttribute('data-mode'), 'send');
  await page.locator('#cmd').press('Enter');
  assert.equal(await page.locator('#cmd').inputValue(), 'held while offline');
  assert.match(await logText(page), /prompt not sent · phone is offline/);

  // Each failed attempt waits longer: 1,750, 2,500, 3,250 ms.
  const attempts = () => page.sockets.length;
  for (const delay of [1750, 2500, 3250]) {
    const before = attempts();
    await page.clock.runFor(delay - 50);
    await new Promise((r) => setTimeout(r, 150));
    assert.equal(attempts(), before, 'no attempt before ' + delay + ' ms');
    await page.clock.runFor(50);
    await until(async () => attempts() === before + 1, 'the attempt after ' + delay + ' ms');
    await until(async () => (await text(page, 'connText')) === 'retry', 'the attempt to fail');
  }
  assert.match(await text(page, 'net'), /^Live link closed · retrying in 4s\. Commands are held on the phone until reconnected\./);

  await host.cmd({op: 'up'});
  await page.clock.runFor(4000);
  await page.locator('#conn.live').waitFor();
  assert.equal(await page.locator('#cmd').inputValue(), 'held while offline');
  await host.publish('RemoteHistory', {root: '', items: [{User: 'an older question'}, {Assistant: 'an older *answer*'}]});
  await page.locator('.note', {hasText: '— catching up · conversation —'}).waitFor();
  assert.deepEqual(await page.locator('.user').allInnerTexts(), ['an older question', 'remember me']);
  assert.equal(await page.locator('.assistant em').innerText(), 'answer');
  assert.deepEqual(page.errors, []);
});

test('the project picker sends a switch; each project keeps its transcript until the snapshot comes', async (t) => {
  const {host, page} = await pairedPage(t);
  const projects = (active) => [{name: 'atlas', root: '/home/op/atlas', active: active === 'atlas', running: false},
                                {name: 'borealis', root: '/home/op/borealis', active: active === 'borealis', running: true}];
  await host.publish('Projects', projects('atlas'));
  await until(async () => (await page.title()) === 'Vexil · atlas', 'the project title');
  await host.publish('Notice', 'atlas was here');
  await page.locator('.note', {hasText: 'atlas was here'}).waitFor();

  await page.locator('#projectSwitch').click();
  const picker = page.locator('#projectPicker');
  assert.deepEqual(await picker.locator('.grouphead').allInnerTexts(), ['Current project', 'Working now']);
  assert.equal(await picker.locator('button', {hasText: 'atlas · current'}).count(), 1);
  await picker.locator('#projectFind').fill('zzz');
  assert.match(await picker.innerText(), /No projects match that name\./);
  await picker.locator('#projectFind').fill('bor');
  await picker.locator('button', {hasText: 'borealis'}).click();
  await until(async () => (await host.cmd({op: 'pending'})).project === '/home/op/borealis', 'the switch in the hub');
  assert.match(await picker.innerText(), /Switching to borealis…/);

  await host.publish('Projects', projects('borealis'));
  await until(async () => (await page.title()) === 'Vexil · borealis', 'the new project');
  assert.equal(await page.locator('.note', {hasText: 'atlas was here'}).count(), 0);
  await host.publish('Notice', 'borealis here');
  await page.locator('.note', {hasText: 'borealis here'}).waitFor();

  await host.publish('Projects', projects('atlas'));
  await page.locator('.note', {hasText: 'atlas was here'}).waitFor();
  assert.equal(await page.locator('.note', {hasText: 'borealis here'}).count(), 0);
  await host.publish('RemoteHistory', {root: '/home/op/borealis', items: [{User: 'not this project'}]});
  await host.publish('RemoteHistory', {root: '/home/op/atlas', items: [{User: 'atlas snapshot'}]});
  await page.locator('.user', {hasText: 'atlas snapshot'}).waitFor();
  assert.equal(await page.locator('.note', {hasText: 'atlas was here'}).count(), 0);
  assert.equal(await page.locator('.user', {hasText: 'not this project'}).count(), 0);
  const recents = await page.evaluate(() => JSON.parse(localStorage.getItem('mossvane_project_recents_v1')));
  assert.deepEqual(recents, ['/home/op/atlas', '/home/op/borealis']);

  // A greeting after the project is known leaves the title alone.
  await host.cmd({op: 'project', name: 'elsewhere'});
  await host.cmd({op: 'drop'});
  await until(async () => page.sockets.length >= 2 && (await text(page, 'connText')) === 'live', 'the next link');
  assert.equal(await page.title(), 'Vexil · atlas');
  assert.deepEqual(page.errors, []);
});

test('chats in the drawer switch sessions; returning twice within 750 ms resyncs once', async (t) => {
  const {host, page} = await pairedPage(t);
  const resyncs = () => page.sent.filter((f) => f === '{"type":"Resync"}').length;
  await host.cmd({op: 'project', name: 'atlas'});
  await host.publish('Sessions', [{seq: 1, label: 'First chat about the parser', active: true, running: false, needs_you: false, console: false},
                                  {seq: 2, label: 'Second', active: false, running: true, needs_you: true, console: false}]);
  await host.publish('Notice', 'in chat one');
  await page.locator('.note', {hasText: 'in chat one'}).waitFor();
  await page.locator('#menuBtn').click();
  const drawer = page.locator('#drawer');
  const chats = (await drawer.locator('button', {hasText: /^[▸!●○] /}).allInnerTexts()).filter((b) => b !== '▸ More');
  assert.deepEqual(chats, ['▸ First chat about the …', '! Second ask']);
  assert.equal(await drawer.locator('button', {hasText: 'Focus mode: on'}).count(), 1);
  await drawer.locator('button', {hasText: '! Second'}).click();
  await until(async () => (await host.cmd({op: 'pending'})).sessionSwitch === 2, 'the switch in the hub');
  assert.equal(await drawer.isHidden(), true);

  await host.publish('Sessions', [{seq: 1, label: 'First chat about the parser', active: false, running: false, needs_you: false, console: false},
                                  {seq: 2, label: 'Second', active: true, running: true, needs_you: true, console: false}]);
  await until(async () => (await page.locator('.note', {hasText: 'in chat one'}).count()) === 0, 'the old chat stashed');
  assert.equal(await page.locator('#st').innerText(), 'chat · Second');

  const before = resyncs();
  await page.evaluate(() => {
    window.dispatchEvent(new Event('focus'));
    window.dispatchEvent(new Event('focus'));
  });
  await until(async () => resyncs() > before, 'a resync on return');
  await new Promise((r) => setTimeout(r, 300));
  assert.equal(resyncs(), before + 1);

  await page.locator('#menuBtn').click();
  await drawer.locator('button', {hasText: 'Focus mode: on'}).click();
  assert.equal(await page.evaluate(() => localStorage.getItem('mossvane_focus_mode')), '0');
  assert.equal(await drawer.locator('button', {hasText: 'Focus mode: off'}).count(), 1);
  assert.deepEqual(page.errors, []);
});

test('holding the busy button offers Steer and Queue; a fifth image is refused', async (t) => {
  const {host, page} = await pairedPage(t);
  await host.cmd({op: 'run'});
  await host.publish('RunStart', {prompt: 'long task', agent, established: true});
  await page.locator('#cmd').fill('hi');
  const btn = page.locator('#send');
  await until(async () => (await btn.getAttribute('data-mode')) === 'queue', 'the queue face');
  assert.equal(await btn.innerText(), '◗');
  const box = await btn.boundingBox();
  await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
  await page.mouse.down();
  const steer = page.locator('#sendFan button[data-choice="steer"]');
  await steer.waitFor();
  assert.match(await page.locator('#sendFan button[data-choice="queue"]').innerText(), /^Queue · default/);
  const target = await steer.boundingBox();
  await page.mouse.move(target.x + target.width / 2, target.y + target.height / 2, {steps: 4});
  await page.mouse.up();
  const steering = await until(async () => {
    const taken = (await host.cmd({op: 'run_state'})).steering;
    return taken.length ? taken : null;
  }, 'the steering text');
  assert.deepEqual(steering, ['hi']);
  assert.deepEqual((await host.cmd({op: 'pending'})).queuedPrompts, []);
  await host.publish('End', {stop_reason: 'EndTurn'});
  await host.cmd({op: 'end_run'});

  const small = noisyPng(40, 30, 30);
  const files = [1, 2, 3, 4, 5].map((i) => ({name: 'p' + i + '.png', mimeType: 'image/png', buffer: small}));
  await page.locator('#imgInput').setInputFiles(files);
  await page.locator('.note', {hasText: 'up to 4 images per message'}).waitFor();
  assert.equal(await page.locator('#thumbs img').count(), 4);
  assert.deepEqual(page.errors, []);
});

test('the browser going offline is shown at once; reduced motion cuts every transition', async (t) => {
  const {page} = await pairedPage(t, {context: {reducedMotion: 'reduce'}});
  await page.context().setOffline(true);
  await page.locator('#conn.offline').waitFor();
  assert.equal(await text(page, 'connText'), 'offline');
  assert.match(await text(page, 'net'), /^Phone is offline\. Live events, answers, steer, prompt, and stop commands cannot reach Mossvane yet\./);
  assert.equal(await text(page, 'st'), 'phone offline');
  await page.context().setOffline(false);
  await page.locator('#conn.live').waitFor({timeout: 20000});
  const transition = await page.evaluate(() => {
    const probe = document.createElement('div');
    probe.className = 'xpfill';
    document.body.appendChild(probe);
    return getComputedStyle(probe).transitionDuration;
  });
  assert.equal(transition, '0s');
});

const frameEvent = (host, type, data) => host.cmd({op: 'publish-frame', frame: {type: 'Event', data: {type, data}}});

test('the menu: its Go group counts and marks, its order, and it closes the side drawers', async (t) => {
  const {host, page} = await pairedPage(t);
  await host.cmd({op: 'project', name: 'atlas'});
  await frameEvent(host, 'Sessions', [{seq: 1, label: 'One', active: true, running: false, needs_you: false},
                                      {seq: 2, label: 'Two', active: false, running: false, needs_you: false}]);
  await frameEvent(host, 'Board', [{id: 'm1', title: 'Build', status: 'in_progress', campaign: 'c1'},
                                   {id: 'm2', title: 'Docs', status: 'done', campaign: 'c2'}]);
  await frameEvent(host, 'SourceControl', {is_repo: true, branch: 'main', upstream: 'origin/main', ahead: 2, behind: 0,
                                           staged: ['a.c'], unstaged: ['a.c', 'b.c'], untracked: ['n.txt'], conflicted: []});
  await frameEvent(host, 'McpHub', {servers: [{name: 'gh', transport: 'stdio', missing: ['GH_TOKEN']}, {name: 'fs'}]});
  await frameEvent(host, 'Queue', {paused: false, running: [{id: 1, text: 'next'}], drafts: []});
  await frameEvent(host, 'BgJobs', [{id: 7, command: 'npm test', running: true}, {id: 8, command: 'ls', running: false}]);
  await frameEvent(host, 'Attention', []);
  await frameEvent(host, 'Notice', 'facts sent');
  await page.locator('.note', {hasText: 'facts sent'}).waitFor();

  await page.locator('#menuBtn').click();
  const body = page.locator('#drawerBody');
  const go = () => body.locator('button[data-go]').evaluateAll(
      (bs) => bs.map((b) => (b.classList.contains('marked') ? '*' : '') + b.textContent));
  // Nothing needs attention, so there is no Inbox; the running campaign, the branch ahead of its upstream and the
  // server missing a secret are marked.
  assert.deepEqual(await go(), ['*Campaigns · 2', 'Mission board', '*Source control · 3', '*Capabilities · 2',
                                'Queue manager · 1', 'Tasks · 1', 'Agent traffic', 'Progress']);
  assert.deepEqual(await body.locator('.grouphead').allInnerTexts(), ['Go', 'Chats', 'Display']);
  assert.equal(await body.getByRole('button', {name: 'Notification rules'}).count(), 0);
  await body.getByRole('button', {name: 'More'}).click();
  assert.deepEqual((await body.locator('button').allInnerTexts()).slice(-5),
                   ['When busy, Send: Queue', 'Notification rules', 'Reconnect', 'Jump to latest', 'Clear transcript']);
  // The open drawer follows the desk: an attention row brings the Inbox, a paused queue says so.
  await frameEvent(host, 'Attention', [{kind: 'error', title: 'Merge failed', target: {kind: 'chat', id: 2}}]);
  await until(async () => (await go())[0] === '*Inbox · 1', 'the Inbox in the open drawer');
  await frameEvent(host, 'Queue', {paused: true, running: [], drafts: []});
  await until(async () => (await go()).includes('*Queue manager · hold'), 'the held queue in the open drawer');
  await body.locator('button[data-go="sourceControl"]').click();
  assert.equal(await page.locator('#drawer').isHidden(), true);
  assert.equal(await page.locator('#scmDrawer').isVisible(), true);

  // Opening the menu closes either side drawer; its backdrop closes all three.
  await page.locator('#menuBtn').dispatchEvent('click');
  assert.equal(await page.locator('#drawer').isVisible(), true);
  assert.equal(await page.locator('#scmDrawer').isHidden(), true);
  await page.evaluate(() => {
    document.getElementById('tasksDrawer').hidden = false;
  });
  await page.locator('#drawerBackdrop').dispatchEvent('click');
  for (const id of ['drawer', 'scmDrawer', 'tasksDrawer', 'drawerBackdrop']) {
    assert.equal(await page.locator('#' + id).isHidden(), true, id);
  }
  assert.deepEqual(page.errors, []);
});

test('openSheet opens each named sheet, and the traffic sheet for any other name', async (t) => {
  const {page} = await pairedPage(t);
  const cases = [['board', 'boardSheet'], ['progress', 'progressSheet'], ['queue', 'queueSheet'], ['tasks', 'tasksDrawer'],
                 ['sourceControl', 'scmDrawer'], ['traffic', 'trafficSheet'], ['campaigns', 'trafficSheet'],
                 ['', 'trafficSheet']];
  for (const [name, id] of cases) {
    const shown = await page.evaluate((n) => {
      for (const e of document.querySelectorAll('.sheet, .sidedrawer')) e.hidden = true;
      openSheet(n);
      return [...document.querySelectorAll('.sheet, .sidedrawer')].filter((e) => !e.hidden).map((e) => e.id);
    }, name);
    assert.deepEqual(shown, [id], JSON.stringify(name));
  }
  assert.deepEqual(page.errors, []);
});

test('a roster update repaints the specialists strip and the faces in the transcript', async (t) => {
  const {host, page} = await pairedPage(t);
  await page.evaluate(() => localStorage.setItem('mossvane_focus_mode', '0'));
  await host.publish('RunStart', {prompt: 'map it', agent, established: true});
  await host.publish('ToolStart', {id: 'd1', name: 'Delegate', summary: 'Delegate → Scout: map the repo'});
  const chipFace = page.locator('.delegatechip .face');
  await chipFace.waitFor({state: 'attached'});
  const strip = page.locator('#vexilDelegates');
  await strip.waitFor();
  assert.equal(await strip.locator('img.face').count(), 0);
  assert.equal(await chipFace.locator('img').count(), 0);
  await strip.click();
  await page.locator('#deckPeek .specialist').waitFor();
  await frameEvent(host, 'Roster', [{id: 'agt_scout', displayName: 'Scout', class: 'scout', color: '#e06ad1',
                                     idleAvatarUrl: '/vexil/operator.jpg', avatarUrl: ''}]);
  await until(async () => (await strip.locator('img.face').count()) === 1, 'the avatar in the strip');
  assert.match(await strip.locator('img.face').getAttribute('src'), /\/vexil\/operator\.jpg$/);
  assert.match(await chipFace.locator('img').getAttribute('src'), /\/vexil\/operator\.jpg$/);
  // The open peek is drawn again with the new face.
  assert.match(await page.locator('#deckPeek .specialist img.face').getAttribute('src'), /\/vexil\/operator\.jpg$/);
  // A later entry with no avatar keeps the one the page has.
  await frameEvent(host, 'Roster', [{id: 'agt_scout', displayName: 'Scout', idleAvatarUrl: ''}]);
  await frameEvent(host, 'Notice', 'roster again');
  await page.locator('.note', {hasText: 'roster again'}).waitFor();
  assert.match(await chipFace.locator('img').getAttribute('src'), /\/vexil\/operator\.jpg$/);
  assert.deepEqual(page.errors, []);
});

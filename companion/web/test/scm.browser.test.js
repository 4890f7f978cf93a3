'use strict';
// Source control and background tasks in headless Chromium against the
// real companion server: the branch line, sync chip and drawer follow the
// desktop's snapshots, busy marks run out on the page's clock, and each
// action reaches the desktop's hub.
const test = require('node:test');
const assert = require('node:assert/strict');
const {until} = require('./host.js');
const {launch, pairPage, text} = require('./browser.js');

let browser;
test.before(async () => {
  browser = await launch();
});
test.after(async () => {
  await browser.close();
});

const event = (host, type, data) =>
  host.cmd({op: 'publish-frame', frame: {type: 'Event', data: data === undefined ? {type} : {type, data}}});
const pending = (host) => host.cmd({op: 'pending'});
const sentOf = (page, type) => page.sent.map((s) => JSON.parse(s)).filter((f) => f.type === type);

// Moves the page's clock on in steps the link's keep-alive lives through:
// each step waits for the answer to any ping it sent.
async function advance(page, ms) {
  for (let left = ms; left > 0; left -= 5000) {
    await page.clock.runFor(Math.min(5000, left));
    await until(() => page.evaluate(() => Date.now() - state.lastFrameAt < 16000), 'the keep-alive answered');
  }
}

const repo = (extra) => Object.assign({is_repo: true, branch: ' feature/x ', upstream: 'origin/feature/x', ahead: 2,
                                       behind: 1, staged: [], unstaged: [], untracked: [], conflicted: []}, extra);

test('drawer: long lists, staging and a commit that keeps or clears the message', async (t) => {
  const {host, page} = await pairPage(browser, t);
  const untracked = Array.from({length: 120}, (_, i) => 'new/file' + String(i).padStart(3, '0') + '.txt');
  await event(host, 'SourceControl', repo({untracked, unstaged: ['src/a.c'], staged: ['src/b.c']}));
  await page.locator('#st.branch').waitFor();
  assert.equal(await text(page, 'st'), 'feature/x');
  assert.equal(await page.locator('#st').getAttribute('aria-label'), 'Branch feature/x — open source control');
  assert.equal(await text(page, 'stSync'), '↓1 ↑2');
  assert.ok(await page.locator('#stSync.warn').isVisible());
  assert.equal(await page.locator('#stSync').getAttribute('title'), 'Sync this branch with remote');

  await page.locator('#st').click();
  const drawer = page.locator('#scmBody');
  assert.match(await drawer.locator('.schead').innerText(), /feature\/x\norigin\/feature\/x\n/);
  assert.deepEqual(await drawer.locator('.schead .chip').evaluateAll((n) => n.map((c) => c.textContent)),
                   ['↓1  ↑2', '122 changed']);
  const list = drawer.locator('.sclist[data-list="untracked"]');
  assert.equal(await list.locator('.grouphead').innerText(), 'Untracked · 120');
  assert.equal(await list.locator('.scfile').count(), 80);
  assert.deepEqual(await drawer.locator('.grouphead').allInnerTexts(), ['Staged · 1', 'Changes · 1', 'Untracked · 120']);
  assert.equal(await drawer.locator('textarea').getAttribute('placeholder'), 'Commit message (staged changes)…');

  await drawer.getByRole('button', {name: 'Stage all · 121'}).click();
  await drawer.getByText('Staging changes…').waitFor();
  assert.ok(await drawer.getByRole('button', {name: 'Staging…'}).isDisabled());
  await until(async () => (await pending(host)).stageAllSourceControl === true, 'the stage at the hub');
  await event(host, 'SourceControl', repo({staged: ['src/a.c', 'src/b.c']}));
  await drawer.getByRole('button', {name: 'Commit · 2'}).waitFor();
  const commit = drawer.getByRole('button', {name: 'Commit · 2'});
  assert.ok(await commit.isDisabled());
  await drawer.locator('textarea').fill('  Part one  ');
  assert.ok(await commit.isEnabled());
  await commit.click();
  await drawer.getByText('Committing…').first().waitFor();
  await until(async () => (await pending(host)).commitMessage === 'Part one', 'the commit at the hub');
  // Something stays staged: the message stays for the next commit.
  await event(host, 'SourceControl', repo({staged: ['src/b.c']}));
  await drawer.getByRole('button', {name: 'Commit · 1'}).waitFor();
  assert.equal(await drawer.locator('textarea').inputValue(), '  Part one  ');
  await drawer.getByRole('button', {name: 'Commit · 1'}).click();
  await event(host, 'SourceControl', repo({}));
  await drawer.getByText('Working tree clean.', {exact: false}).waitFor();
  assert.equal(await drawer.locator('textarea').inputValue(), '');
  assert.equal(await drawer.locator('textarea').getAttribute('placeholder'), 'Stage changes to commit…');
  assert.equal(await drawer.locator('.chip', {hasText: 'Clean'}).count(), 1);

  // A name with a direction control reads as it is, the control written out.
  await event(host, 'SourceControl', repo({untracked: ['\u202eevil.c']}));
  await drawer.locator('.scfile', {hasText: 'evil.c'}).waitFor();
  assert.equal(await drawer.locator('.scfile .scpath', {hasText: 'evil.c'}).innerText(), '<U+202E>evil.c');
  assert.equal(await drawer.locator('.scfile .scpath', {hasText: 'evil.c'}).evaluate((e) => getComputedStyle(e).unicodeBidi),
               'isolate');
  await event(host, 'SourceControl', repo({unstaged: ['src/c.c'], error: 'fatal: index.lock exists'}));
  await drawer.locator('.card.error', {hasText: 'fatal: index.lock exists'}).waitFor();
  await drawer.locator('.scfile', {hasText: 'src/c.c'}).click();
  await until(async () => (await pending(host)).fileDiff === 'src/c.c', 'GetFileDiff at the hub');
  const file = page.locator('#diffSheetBody');
  assert.equal(await page.locator('#diffSheet .sheethead strong').innerText(), 'src/c.c');
  assert.match(await file.innerText(), /Loading…/);
  await event(host, 'FileDiff', {path: 'src/other.c', kind: 'diff', text: '+nope'});
  await event(host, 'FileDiff', {path: 'src/c.c', kind: 'diff', truncated: true,
                                 text: '--- a/src/c.c\n+++ b/src/c.c\n@@ -1 +1 @@\n-old\n+new\n same'});
  await file.locator('pre.diff').waitFor();
  assert.deepEqual(await file.locator('pre.diff .add').allInnerTexts(), ['+new']);
  assert.deepEqual(await file.locator('pre.diff .del').allInnerTexts(), ['-old']);
  assert.deepEqual(await file.locator('pre.diff .hunk').allInnerTexts(), ['@@ -1 +1 @@']);
  assert.match(await file.innerText(), /Truncated — open the file on the desk for the rest\./);
  await page.evaluate(() => requestFileDiff('src/c.c'));
  await event(host, 'FileDiff', {path: 'src/c.c', kind: 'clean', text: 'No uncommitted changes.'});
  await file.locator('p.filemsg', {hasText: 'No uncommitted changes.'}).waitFor();
  assert.equal(await file.locator('pre').count(), 0);
  await page.evaluate(() => requestFileDiff('src/c.c'));
  await event(host, 'FileDiff', {path: 'src/c.c', kind: 'file', text: '+not a diff line'});
  await file.locator('pre.diff div', {hasText: '+not a diff line'}).waitFor();
  assert.equal(await file.locator('pre.diff .add').count(), 0);
  assert.deepEqual(page.errors, []);
});

test('sync: an unanswered publish runs out after 45 s on the page clock and asks for a fresh snapshot', async (t) => {
  const {host, page} = await pairPage(browser, t, {clock: true});
  await event(host, 'SourceControl', repo({upstream: '', ahead: 0, behind: 0}));
  await page.locator('#stSync', {hasText: 'Publish'}).waitFor();
  assert.equal(await page.locator('#stSync').getAttribute('title'), 'Publish this branch to origin');
  // From here the page's time moves only when the test moves it.
  await page.clock.pauseAt((await page.evaluate(() => Date.now())) + 500);
  await page.locator('#stSync').click();
  await until(async () => (await pending(host)).syncSourceControl === true, 'the sync at the hub');
  assert.equal(await page.locator('#stSync').getAttribute('title'), 'Publishing branch');
  assert.ok(await page.locator('#stSync').isDisabled());
  const resyncs = sentOf(page, 'Resync').length;
  await advance(page, 44000);
  assert.equal(await page.locator('#stSync').getAttribute('title'), 'Publishing branch');
  assert.equal(sentOf(page, 'Resync').length, resyncs);
  await advance(page, 1500);
  await until(() => sentOf(page, 'Resync').length === resyncs + 1, 'the Resync after the time-out');
  assert.equal(await page.locator('#stSync').getAttribute('title'), 'Publish this branch to origin');
  assert.ok(await page.locator('#stSync').isEnabled());

  // Answered in time, the chip flashes "done" and the mark ends.
  await page.locator('#stSync').click();
  await event(host, 'SourceControl', repo({ahead: 0, behind: 0}));
  await page.locator('#stSync.done', {hasText: 'done'}).waitFor();
  await page.clock.runFor(1000);
  await page.locator('#stSync', {hasText: '↓0 ↑0'}).waitFor();
  // The answered mark sends nothing when its time would have run out.
  await advance(page, 46000);
  assert.equal(sentOf(page, 'Resync').length, resyncs + 1);
  assert.equal(page.sockets.length, 1);
  // Offline, a sync sets no busy mark.
  await host.cmd({op: 'down'});
  await page.locator('#conn:not(.live)').waitFor();
  await page.locator('#stSync').click();
  assert.equal(await page.locator('#stSync').getAttribute('title'), 'Sync this branch with remote');
  assert.deepEqual(page.errors, []);
});

test('background tasks: the drawer, the stop button and the waiting phase', async (t) => {
  const {host, page} = await pairPage(browser, t, {clock: true});
  await page.evaluate(() => localStorage.setItem('mossvane_focus_mode', '0'));
  const now = await page.evaluate(() => Date.now());
  const jobs = [{id: 41, command: 'cargo test --workspace', running: true, elapsed_secs: 2, started_unix_ms: now - 3725000,
                 readiness: 'ready', awaits_active_session: true},
                {id: 42, command: 'npm run dev', running: false, exit: 1}, {id: 43, command: 'make', running: false, exit: 0}];
  await event(host, 'BgJobs', jobs);
  await page.locator('#bgTasks').waitFor();
  assert.equal(await text(page, 'st'), 'cargo test --workspace');
  assert.match(await page.locator('#log').innerText(), /◌ background · cargo test --workspace/);
  await page.locator('#menuBtn').click();
  await page.locator('#drawerBody').getByRole('button', {name: 'Tasks'}).click();
  const drawer = page.locator('#tasksBody');
  assert.match(await drawer.locator('.schead').innerText(), /1 running\nBackground cargo, tests, and dev servers parked on the desk\./);
  assert.deepEqual(await drawer.locator('.chip').allInnerTexts(), ['ready · 1h 2m', 'exit 1', 'done']);
  assert.equal(await drawer.getByRole('button', {name: 'Stop'}).count(), 1);
  await page.clock.runFor(60000);
  await drawer.locator('.chip', {hasText: 'ready · 1h 3m'}).waitFor();
  await drawer.getByRole('button', {name: 'Stop'}).click();
  await until(async () => (await pending(host)).killBgJob === 41, 'KillBgJob at the hub');
  assert.match(await page.locator('#log').innerText(), /stopping task · desk notified/);

  await event(host, 'BgJobs', [jobs[0], {...jobs[1], running: true, command: 'npm run dev'}]);
  await page.locator('#log', {hasText: '◌ 2 background tasks · cargo test --workspace'}).waitFor();
  assert.equal(await text(page, 'st'), 'cargo test --workspace +1');
  await event(host, 'BgJobs', []);
  await page.locator('#st', {hasText: 'no active run'}).waitFor();
  assert.ok(await page.locator('#bgTasks').isHidden());
  await drawer.getByText('No background tasks. When the agent parks', {exact: false}).waitFor();
  assert.match(await drawer.locator('.schead').innerText(), /^Idle/);
  assert.deepEqual(page.errors, []);
});

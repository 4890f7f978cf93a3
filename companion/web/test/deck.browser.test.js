'use strict';
// The deck in headless Chromium against the real companion server: the
// agent's questions answered from its bubble, hand-offs, the frequency,
// the dialling picture, the memory row and reduced motion.
const test = require('node:test');
const assert = require('node:assert/strict');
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

const roster = [
  {id: 'agt_182', displayName: 'Quill', class: 'cartographer-in-chief', color: '#ffaa00', level: 7, bar: 0.25},
  {id: 'agt_rev', displayName: 'Reviewer', class: 'auditor', color: '#39d98a', level: 2, bar: 0.5},
];
const logText = (page) => page.locator('#log').innerText();
const content = (page, id) => page.locator('#' + id).evaluate((e) => e.textContent);
// Events in the shape the page reads, sent through the real server as is.
const event = (host, type, data) =>
  host.cmd({op: 'publish-frame', frame: {type: 'Event', data: data === undefined ? {type} : {type, data}}});

test('a review question is an approval; a multiple-choice answer reaches the desktop joined by ", "', async (t) => {
  const {host, page} = await pairedPage(t);
  await host.publish('AskUser', {id: 'review-1', question: 'Ship the patch?', options: ['Approve', 'Deny'], multi: false});
  const sheet = page.locator('#agSheet');
  await sheet.waitFor();
  assert.equal(await sheet.locator('.bubblehead').innerText(), 'AGENT · needs your approval');
  assert.equal(await sheet.locator('.opt.safe').innerText(), 'Deny');
  assert.ok(await page.locator('#agBubble.pulse').isVisible());

  await host.cmd({op: 'ask', id: 'pick-1'});
  await host.publish('AskUser', {id: 'pick-1', question: 'Which parts?', options: ['core', 'app', 'docs'], multi: true});
  await sheet.locator('.bubblehead', {hasText: 'AGENT · asking you'}).waitFor();
  assert.equal(await sheet.locator('.question').innerText(), 'Which parts?');
  await sheet.getByRole('button', {name: 'core', exact: true}).click();
  await sheet.getByRole('button', {name: 'app', exact: true}).click();
  await sheet.getByRole('button', {name: 'docs', exact: true}).click();
  await sheet.getByRole('button', {name: 'docs', exact: true}).click();
  assert.equal(await sheet.locator('.opt.on').count(), 2);
  await sheet.getByPlaceholder('Add free text…').fill('x');
  await sheet.getByRole('button', {name: 'Reply'}).click();
  const answer = await until(() => host.answers.find((a) => a.id === 'pick-1'), 'the answer at the desktop');
  assert.equal(answer.text, 'core, app, x');
  assert.ok(await sheet.isHidden());
  assert.match(await logText(page), /answered · core, app, x/);
  assert.equal(await text(page, 'st'), 'answer sent');
  // Answered, the bubble keeps the question with its options inert.
  await page.locator('#agBubble').click();
  assert.equal(await sheet.locator('.bubblehead').innerText(), 'AGENT · last question');
  assert.equal(await sheet.locator('.opt:disabled').count(), 3);
  assert.deepEqual(page.errors, []);
});

test('a single choice answers at a tap; a resolved question closes the bubble', async (t) => {
  const {host, page} = await pairedPage(t);
  await host.cmd({op: 'ask', id: 'q-one'});
  await host.publish('AskUser', {id: 'q-one', question: 'Proceed?', options: ['yes', 'no'], multi: false});
  await page.locator('#agSheet').getByRole('button', {name: 'no', exact: true}).click();
  const answer = await until(() => host.answers.find((a) => a.id === 'q-one'), 'the answer at the desktop');
  assert.equal(answer.text, 'no');

  await host.publish('AskUser', {id: 'q-two', question: 'Still there?', options: [], multi: false});
  await page.locator('#agSheet').waitFor();
  await event(host, 'AskResolved', {id: 'q-two'});
  await page.locator('#agSheet').waitFor({state: 'hidden'});
  assert.match(await logText(page), /ask resolved/);
  assert.equal(await text(page, 'st'), 'ask resolved');
  assert.equal(await page.locator('#agBubble.pulse').count(), 0);

  // A question without an id gets one made up, and its answer carries it.
  await event(host, 'AskUser', {options: ['go']});
  await page.locator('#agSheet .question', {hasText: 'Question'}).waitFor();
  page.sent.length = 0;
  await page.locator('#agSheet').getByRole('button', {name: 'go', exact: true}).click();
  const sent = await until(() => page.sent.map((s) => JSON.parse(s)).find((f) => f.type === 'Answer'), 'the Answer frame');
  assert.match(sent.data.id, /^ask-\d+$/);
  assert.equal(sent.data.text, 'go');
  assert.deepEqual(page.errors, []);
});

test('an answer that cannot be sent keeps the question open', async (t) => {
  const {host, page} = await pairedPage(t);
  await host.publish('AskUser', {id: 'q-off', question: 'Merge?', options: ['merge', 'wait'], multi: false});
  await page.locator('#agSheet').waitFor();
  await page.evaluate(() => ws.close());
  await page.locator('#conn.live').waitFor({state: 'detached'});
  await page.locator('#agSheet').getByRole('button', {name: 'merge', exact: true}).click();
  assert.match(await logText(page), /answer not sent · phone is offline/);
  assert.ok(await page.locator('#agSheet').isVisible());
  assert.equal(await page.locator('#agSheet .bubblehead').innerText(), 'AGENT · asking you');
});

test('hand-offs, the frequency of the agent on duty and the memory row', async (t) => {
  const {host, page} = await pairedPage(t);
  await event(host, 'Roster', roster);
  await event(host, 'RunStart', {prompt: 'map the code', agent: roster[0], established: true});
  await page.locator('#wellAg.lit').waitFor();
  assert.equal(await text(page, 'frequency'), '144.49');
  assert.ok(await page.locator('#readout.live').isVisible());
  assert.equal(await text(page, 'agLvl'), 'LVL 7');
  assert.equal(await text(page, 'agClass'), 'cartographer');
  assert.equal(await page.locator('#agClass').evaluate((e) => e.style.color), 'rgb(255, 170, 0)');
  assert.ok(await page.locator('#opBubble').isVisible());

  await event(host, 'Handoff', {agent_name: 'Lead', agent_id: 'agt_lead'});
  await event(host, 'Handoff', {agent_name: 'Reviewer', agent_id: 'agt_rev'});
  await until(async () => (await text(page, 'agClass')) === 'auditor', 'the second agent on the deck');
  assert.equal(await text(page, 'st'), 'handed to Reviewer');
  await event(host, 'Handoff', {agent_name: 'Nobody Known', agent_id: 'agt_none'});
  await page.locator('#log', {hasText: '→ handed off to Nobody Known'}).waitFor();
  assert.equal(await text(page, 'agClass'), 'auditor');
  assert.match(await logText(page), /→ handed off to Lead[\s\S]*→ handed off to Reviewer/);

  await event(host, 'ToolStart', {id: 'm1', name: 'MemorySearch', summary: 'MemorySearch build'});
  await page.locator('#ledDb.on').waitFor();
  assert.equal(await page.locator('#ledFs.on').count(), 0);
  await page.locator('#ledDb.on').waitFor({state: 'detached'});
  await event(host, 'MemoryStrength', {strength: 0.5});
  await until(async () => (await page.locator('#brainArc').getAttribute('stroke-dasharray')) === '37.70 75.4', 'the ring');
  await event(host, 'Recalled', [{kind: 'fact', text: 'The build uses Ninja\nand more'}, {kind: 'fact', text: 'Second'},
                                  {kind: 'habit', summary: 'Tests first'}]);
  await until(async () => (await text(page, 'brainBadge')) === '3', 'the badge');
  await page.locator('#brain').click();
  const peek = page.locator('#deckPeek');
  assert.equal(await peek.locator('.kicker').innerText(), 'IN MIND · 3');
  assert.deepEqual(await peek.locator('.memgroup > summary').allInnerTexts(), ['fact · 2 The build uses Ninja', 'habit · 1 Tests first']);

  await event(host, 'End', {stop_reason: 'EndTurn'});
  await until(async () => (await text(page, 'frequency')) === '---.--', 'the hang-up');
  assert.equal(await page.locator('#wellAg.lit').count(), 0);
  assert.deepEqual(page.errors, []);
});

test('a run that calls a tool within its first second dials until the second is up', async (t) => {
  const {host, page} = await pairedPage(t, {clock: true});
  await page.clock.pauseAt(Date.now() + 1000);
  await event(host, 'RunStart', {prompt: 'go', agent: roster[0], established: false});
  await page.locator('#wellAg.dialing').waitFor();
  assert.match(await text(page, 'frequency'), /^\d{3}\.\d{2}$/);
  await page.clock.runFor(300);
  await event(host, 'ToolStart', {id: 't1', name: 'Read', summary: 'Read a.txt'});
  await page.locator('#ledFs.on').waitFor();
  assert.ok(await page.locator('#wellAg.dialing').isVisible());
  await page.clock.runFor(600);
  assert.ok(await page.locator('#wellAg.dialing').isVisible());
  await page.clock.runFor(200);
  await page.locator('#wellAg.lit').waitFor();
  assert.equal(await text(page, 'frequency'), '144.49');
  assert.deepEqual(page.errors, []);
});

test('while the link is down the deck decodes its message; reduced motion shows it plainly', async (t) => {
  // The decoding lasts about a second from the moment the link drops: on
  // the page's own clock a loaded machine cannot let it finish unseen.
  const {host, page: movingPage} = await pairedPage(t, {clock: true});
  const moving = {page: movingPage};
  const still = await phonePage(browser, {context: {reducedMotion: 'reduce'}});
  t.after(() => still.context.close());
  await still.page.goto(host.address + '/');
  await moving.page.clock.pauseAt(Date.now() + 1000);
  await host.cmd({op: 'down'});
  await moving.page.locator('#vexil.linking').waitFor({state: 'attached'});
  await moving.page.clock.runFor(300);
  assert.ok(await moving.page.locator('#vexilLinkMsg .tail').count() > 0);
  assert.ok(!(await moving.page.locator('#vexilLinkMsg').innerText()).startsWith('Connecting to mainframe'));
  assert.ok(await moving.page.evaluate(() => deck.rainFrame !== 0));
  await moving.page.clock.runFor(2000);
  assert.ok((await moving.page.locator('#vexilLinkMsg').innerText()).startsWith('Connecting to mainframe'));
  assert.equal(await moving.page.locator('#vexilLinkMsg .tail').count(), 0);

  await still.page.locator('#vexil.linking').waitFor({state: 'attached'});
  assert.equal(await still.page.locator('#vexilLinkMsg').innerText(), 'Connecting to mainframe');
  assert.equal(await still.page.locator('#vexilLinkMsg .tail').count(), 0);
  assert.equal(await still.page.evaluate(() => deck.rainFrame), 0);
  // A run on a still screen draws no dialling digits and no glitch.
  await still.page.evaluate(() => render({type: 'RunStart', data: {prompt: 'p', agent: {id: 'agt_x', displayName: 'X'}}}));
  assert.equal(await content(still.page, 'frequency'), '---.--');
  assert.deepEqual(await still.page.evaluate(() => [deck.dialTimer, deck.glitchFrame, deck.glitchTimer]), [0, 0, 0]);
  await moving.page.evaluate(() => render({type: 'RunStart', data: {prompt: 'p', agent: {id: 'agt_x', displayName: 'X'}}}));
  assert.ok(await moving.page.evaluate(() => deck.dialTimer !== 0));
});

test('the deck shows running background tasks and stops one through the hub', async (t) => {
  const {host, page} = await pairedPage(t);
  const jobs = [{id: 41, command: 'cargo test', running: true, elapsed_secs: 3725, started_unix_ms: 0, exit: null,
                 readiness: 'running', awaits_active_session: false},
                {id: 42, command: 'npm run dev', running: true, elapsed_secs: 12, started_unix_ms: 0, exit: null,
                 readiness: 'ready', awaits_active_session: false},
                {id: 43, command: 'make', running: false, elapsed_secs: 4, started_unix_ms: 0, exit: 2,
                 readiness: '', awaits_active_session: false}];
  await event(host, 'BgJobs', jobs);
  await page.locator('#bgTasks').waitFor();
  assert.equal(await text(page, 'bgTaskBadge'), '2');
  assert.equal(await page.locator('#bgTasks').getAttribute('aria-label'), 'Show 2 running background tasks');
  await page.locator('#bgTasks').click();
  const peek = page.locator('#deckPeek');
  assert.equal(await peek.locator('.kicker').innerText(), 'TASKS · 2');
  assert.deepEqual(await peek.locator('.task').allInnerTexts(), ['cargo test\n1h 2m\nStop', 'npm run dev\n12s\nStop', 'make\nexit 2']);
  await peek.locator('.task', {hasText: 'cargo test'}).getByRole('button', {name: 'Stop'}).click();
  await until(async () => (await host.cmd({op: 'pending'})).killBgJob === 41, 'the stop at the hub');
  assert.match(await logText(page), /stopping task · desk notified/);
  await event(host, 'BgJobs', [jobs[2]]);
  await page.locator('#bgTasks').waitFor({state: 'hidden'});
  assert.ok(await peek.isHidden());
  assert.deepEqual(page.errors, []);
});

'use strict';
// The queue manager and draft editor in headless Chromium against the real
// companion server: what each control sends reaches the desktop's hub, and
// the sheet reacts at once where it should.
const test = require('node:test');
const assert = require('node:assert/strict');
const {TestHost, until} = require('./host.js');
const {launch, pairPage, text} = require('./browser.js');

let browser;
test.before(async () => {
  browser = await launch();
});
test.after(async () => {
  await browser.close();
});

const pairedPage = (t, options) => pairPage(browser, t, options);

const event = (host, type, data) =>
  host.cmd({op: 'publish-frame', frame: {type: 'Event', data: data === undefined ? {type} : {type, data}}});
const pending = (host) => host.cmd({op: 'pending'});
const PIXEL = 'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNkYPhfDwAChwGA60e6kgAAAABJRU5ErkJggg==';
const pixelFile = {name: 'dot.png', mimeType: 'image/png', buffer: Buffer.from(PIXEL, 'base64')};

const queue = {
  paused: false, running: [{id: 1, text: 'first queued'}, {id: 2, text: 'second queued'}],
  drafts: [{id: 7, text: 'draft seven', images: 0}, {id: 8, text: 'draft eight', images: 2}],
};

test('queue: removing and pausing act at once and reach the desktop', async (t) => {
  const {host, page} = await pairedPage(t);
  await event(host, 'Queue', queue);
  await until(async () => (await text(page, 'queueDot')) === '4', 'the count');
  assert.equal(await page.locator('#queueBtn').getAttribute('title'), 'Queue manager - live');
  assert.equal(await page.locator('#queueBtn').getAttribute('aria-label'), 'Open queue manager, 4 items');
  await page.locator('#queueBtn').click();
  const sheet = page.locator('#queueBody');
  assert.deepEqual(await sheet.locator('.running .qtext').allInnerTexts(), ['1. first queued', '2. second queued']);
  await sheet.locator('.running', {hasText: 'first queued'}).getByRole('button', {name: 'Remove from queue'}).click();
  assert.deepEqual(await sheet.locator('.running .qtext').allInnerTexts(), ['1. second queued']);
  await until(async () => (await pending(host)).dequeues.includes(1), 'the Dequeue at the hub');

  await sheet.getByRole('button', {name: '⏸ Pause'}).click();
  await sheet.getByRole('button', {name: '▶ Resume'}).waitFor();
  assert.match(await sheet.innerText(), /Paused — queued prompts wait here and won’t run until you resume\./);
  await until(async () => (await pending(host)).queuePaused === true, 'the pause at the hub');

  const drafts = sheet.locator('.draft');
  assert.deepEqual(await drafts.nth(0).getByRole('button', {name: 'Move up'}).isDisabled(), true);
  assert.deepEqual(await drafts.nth(0).getByRole('button', {name: 'Move down'}).isDisabled(), false);
  assert.deepEqual(await drafts.nth(1).getByRole('button', {name: 'Move down'}).isDisabled(), true);
  assert.match(await drafts.nth(1).innerText(), /▤ 2/);
  await drafts.nth(1).getByRole('button', {name: 'Move up'}).click();
  await until(async () => (await pending(host)).draftOperations.some((o) => o.op === 'move' && o.id === 8 && o.up),
              'the move at the hub');
  assert.equal(await drafts.count(), 2);
  await drafts.nth(0).getByRole('button', {name: 'Run this draft now (or queue it if busy)'}).click();
  assert.equal(await drafts.count(), 1);
  assert.match(await page.locator('#log').innerText(), /▶ running draft/);

  const twelve = {paused: true, running: Array.from({length: 5}, (_, i) => ({id: i + 10, text: 'q' + i})),
                  drafts: Array.from({length: 7}, (_, i) => ({id: i + 20, text: 'd' + i, images: 0}))};
  await event(host, 'Queue', twelve);
  await until(async () => (await text(page, 'queueDot')) === '9+', 'the dot');
  assert.equal(await sheet.locator('.draft').count(), 7);
  assert.equal(await page.locator('#queueBtn').getAttribute('title'), 'Queue manager - paused (will not auto-run)');
  await event(host, 'Queue', 'nonsense');
  await page.locator('#queueDot').waitFor({state: 'hidden'});
  assert.match(await sheet.innerText(), /Nothing queued yet\./);
  assert.deepEqual(page.errors, []);
});

test('drafts: an image-only new draft runs as a prompt; images load only for the draft being edited', async (t) => {
  const {host, page} = await pairedPage(t);
  await event(host, 'Queue', queue);
  await page.locator('#queueBtn').click();
  await page.getByRole('button', {name: '＋ New draft'}).click();
  assert.equal(await text(page, 'deTitle'), 'New draft');
  assert.ok(await page.locator('#deDelete').isHidden());
  await page.locator('#deImgInput').setInputFiles(pixelFile);
  await page.locator('#deThumbs img').waitFor();
  await page.locator('#deRun').click();
  await page.locator('#draftEditor').waitFor({state: 'hidden'});
  const prompt = await until(async () => (await pending(host)).prompts[0], 'the prompt at the hub');
  assert.equal(prompt.text, '');
  assert.equal(prompt.images.length, 1);
  assert.match(prompt.images[0], /^data:image\//);
  assert.match(await page.locator('#log').innerText(), /▶ running · \(image\)/);
  assert.equal((await pending(host)).draftOperations.length, 0);

  await page.locator('#queueBody .draft', {hasText: 'draft eight'}).locator('.qtext').click();
  assert.equal(await text(page, 'deTitle'), 'Edit draft');
  assert.equal(await page.locator('#deText').inputValue(), 'draft eight');
  await until(() => page.sent.map((s) => JSON.parse(s)).find((f) => f.type === 'GetDraft' && f.data.id === 8), 'GetDraft');
  const url = 'data:image/png;base64,' + PIXEL;
  await event(host, 'Draft', {id: 9, images: [url]});
  await event(host, 'Notice', 'after the other draft');
  await page.locator('#log', {hasText: 'after the other draft'}).waitFor();
  assert.equal(await page.locator('#deThumbs img').count(), 0);
  await event(host, 'Draft', {id: 8, images: [url, url]});
  await until(async () => (await page.locator('#deThumbs img').count()) === 2, 'the draft images');

  // Emptied of text and images, saving removes the draft.
  await page.locator('#deText').fill('');
  for (let i = 0; i < 2; i++) await page.locator('#deThumbs').getByRole('button', {name: 'Remove image'}).first().click();
  await page.locator('#deSave').click();
  await page.locator('#draftEditor').waitFor({state: 'hidden'});
  await until(() => page.sent.map((s) => JSON.parse(s)).find((f) => f.type === 'DraftRemove' && f.data.id === 8),
              'DraftRemove after ' + page.sent.slice(-2).map((s) => s.slice(0, 120)).join(' '));
  await until(async () => (await pending(host)).draftOperations.some((o) => o.op === 'remove' && o.id === 8),
              'the removal at the hub');

  await page.locator('#queueBody .draft', {hasText: 'draft seven'}).locator('.qtext').click();
  await page.locator('#deText').fill('draft seven, sharper');
  await page.locator('#deBack').click();
  const edit = await until(async () => (await pending(host)).draftOperations.find((o) => o.op === 'edit'), 'the edit');
  assert.deepEqual(edit, {op: 'edit', id: 7, text: 'draft seven, sharper', images: []});
  // A change made before the images arrive is never overwritten by them.
  await page.locator('#queueBody .draft', {hasText: 'draft eight'}).locator('.qtext').click();
  await page.locator('#deText').fill('changed first');
  await event(host, 'Draft', {id: 8, images: [url]});
  await event(host, 'Notice', 'after the late images');
  await page.locator('#log', {hasText: 'after the late images'}).waitFor();
  assert.equal(await page.locator('#deThumbs img').count(), 0);
  assert.deepEqual(page.errors, []);
});

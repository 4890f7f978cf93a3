'use strict';
// The capabilities sheet and its secret dialog in headless Chromium against
// the real companion server: the hub as the desk reports it, and a secret
// that reaches the desktop without staying on the page.
const test = require('node:test');
const assert = require('node:assert/strict');
const {until} = require('./host.js');
const {launch, pairPage} = require('./browser.js');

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

const hub = {
  servers: [{name: 'github', enabled: false, transport: 'stdio', detail: 'npx gh-mcp', missing: ['github_token'],
             secret_refs: ['github_token']},
            {name: 'search', enabled: true, transport: 'http', detail: 'https://search.invalid', missing: [],
             secret_refs: ['search_key']}],
  secrets: [{name: 'github_token', set: false}, {name: 'search_key', set: true}],
};

test('capabilities: servers, skills and secrets; a secret goes to the desk and leaves no trace', async (t) => {
  const {host, page} = await pairPage(browser, t);
  await event(host, 'SlashCatalog', [{trigger: 'review', kind: 'skill', desc: 'Review the diff'},
                                     {trigger: 'help', kind: 'builtin', desc: 'Help'}]);
  await page.locator('#menuBtn').click();
  await page.locator('#drawerBody').getByRole('button', {name: 'Capabilities'}).click();
  const sheet = page.locator('#mcpSheetBody');
  await sheet.getByText('No MCP servers in this project yet.').waitFor();
  await until(async () => (await pending(host)).mcpHub === true, 'GetMcpHub at the hub');
  await event(host, 'McpHub', hub);
  await sheet.getByText('github · off').waitFor();
  assert.match(await sheet.innerText(), /MCP · 2\n+Ask the desk agent to add a server\. This list is watch-only\./);
  assert.match(await sheet.innerText(), /stdio · npx gh-mcp/);
  assert.equal(await sheet.locator('.mcprow', {hasText: 'search'}).locator('.chip').innerText(), 'Secrets set');

  await sheet.getByRole('tab', {name: 'Skills'}).click();
  assert.match(await sheet.innerText(), /Skills · 1[\s\S]*\/review\nReview the diff/);
  await sheet.getByRole('tab', {name: 'MCP'}).click();

  await sheet.getByRole('button', {name: 'Needs secret: github_token'}).click();
  const dialog = page.locator('#secretDialog');
  await dialog.waitFor();
  assert.equal(await dialog.locator('.sheethead strong').innerText(), 'Update github_token');
  assert.match(await dialog.innerText(), /Paste a new key\. The old value never leaves the desk\./);
  assert.equal(await sheet.getByRole('tab', {name: 'Secrets'}).getAttribute('aria-selected'), 'true');
  const value = dialog.locator('input[type=password]');
  assert.equal(await value.getAttribute('placeholder'), 'New key');
  assert.deepEqual(await value.evaluate((n) => [n.autocomplete, n.getAttribute('autocapitalize'),
                                                n.getAttribute('autocorrect'), n.spellcheck]),
                   ['new-password', 'off', 'off', false]);
  await until(() => value.evaluate((n) => document.activeElement === n), 'the key field focused');
  await value.fill('ghp-secret-123');
  await dialog.getByRole('button', {name: 'Update key'}).click();
  await dialog.waitFor({state: 'detached'});
  const secret = await until(async () => (await pending(host)).mcpSecret, 'SetMcpSecret at the hub');
  assert.deepEqual(secret, {name: 'github_token', value: 'ghp-secret-123'});
  assert.match(await page.locator('#log').innerText(), /secret sent to desk · github_token/);
  const html = await page.evaluate(() => document.documentElement.outerHTML + JSON.stringify(state));
  assert.ok(!html.includes('ghp-secret-123'), 'the value stays nowhere on the page');

  // A new secret needs both fields; offline the dialog stays open.
  assert.match(await sheet.innerText(), /Secrets · 2[\s\S]*github_token\nMissing · tap to set\nsearch_key\nSet on desk · tap to update/);
  await sheet.getByRole('button', {name: 'Add secret'}).click();
  assert.equal(await dialog.locator('.sheethead strong').innerText(), 'Add a secret');
  await dialog.getByRole('button', {name: 'Save secret'}).click();
  assert.ok(await dialog.isVisible());
  await dialog.getByRole('textbox', {name: 'Secret name'}).fill(' new_key ');
  await dialog.locator('input[type=password]').fill('v');
  await host.cmd({op: 'down'});
  await page.locator('#conn:not(.live)').waitFor();
  await dialog.getByRole('button', {name: 'Save secret'}).click();
  assert.ok(await dialog.isVisible());
  // A tap outside the card closes the dialog.
  await dialog.click({position: {x: 4, y: 4}});
  await dialog.waitFor({state: 'detached'});
  assert.equal((await pending(host)).mcpSecret.name, 'github_token');
  assert.deepEqual(page.errors, []);
});

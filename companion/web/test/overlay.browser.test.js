'use strict';
// The Grok sign-in overlay and what desktop events may carry into the page,
// in headless Chromium against phone-test-host.
const test = require('node:test');
const assert = require('node:assert/strict');
const {TestHost, until} = require('./host.js');
const {launch, phonePage} = require('./browser.js');

let browser;
let host;
test.before(async () => {
  browser = await launch();
  host = await TestHost.start();
});
test.after(async () => {
  await browser.close();
  await host.stop();
});

async function livePage(t) {
  const {context, page} = await phonePage(browser);
  t.after(() => context.close());
  const {code} = await host.cmd({op: 'mint'});
  await page.goto(host.address + '/?pair=' + code);
  await page.locator('#conn.live').waitFor({timeout: 20000});
  return page;
}

const event = (type, data) => host.cmd({op: 'publish-frame', frame: {type: 'Event', data: {type, data}}});

test('the trigger asks the desktop to sign in again and follows the reported state', async (t) => {
  const page = await livePage(t);
  const trigger = page.locator('#grokReconnect');
  // No Grok sign-in on the desktop: nothing to reconnect.
  assert.equal(await trigger.isVisible(), false);
  await event('ProviderAuthStatus', {provider: 'grok', connected: false, expired: false});
  await event('Notice', 'no sign-in yet');
  await page.locator('.note', {hasText: 'no sign-in yet'}).waitFor();
  assert.equal(await trigger.isVisible(), false);
  // A usable sign-in needs nothing; once it has expired it is offered again.
  await event('ProviderAuthStatus', {provider: 'grok', connected: true, expired: false});
  await event('Notice', 'signed in');
  await page.locator('.note', {hasText: 'signed in'}).waitFor();
  assert.equal(await trigger.isVisible(), false);
  await event('ProviderAuthStatus', {provider: 'grok', connected: true, expired: true});
  await trigger.waitFor({state: 'visible'});
  assert.equal(await trigger.innerText(), 'Reconnect Grok');
  assert.equal(await trigger.getAttribute('title'), 'Sign in to Grok from this paired phone');
  await trigger.click();
  await until(async () => (await host.cmd({op: 'pending'})).reauthenticate === 'grok', 'the request in the hub');
  assert.equal(await trigger.innerText(), 'Preparing Grok...');
  assert.equal(await trigger.isDisabled(), true);

  await event('ProviderAuthStatus', {provider: 'grok', connected: 'true'});
  await event('Notice', 'after the text flag');
  await page.locator('.note', {hasText: 'after the text flag'}).waitFor();
  assert.equal(await trigger.isVisible(), true);
  await event('ProviderAuthStatus', {provider: 'Grok', connected: true});
  await until(async () => !(await trigger.isVisible()), 'the trigger to hide');
  // Signed out on the desktop: there is nothing left to reconnect.
  await event('ProviderAuthStatus', {provider: 'grok', connected: true, expired: true});
  await trigger.waitFor({state: 'visible'});
  await event('ProviderAuthStatus', {provider: 'grok', connected: false, expired: false});
  await until(async () => !(await trigger.isVisible()), 'the trigger to hide after the sign-out');
  assert.equal(await page.locator('[data-unhandled]').count(), 0);
});

// A phone that has never seen this desktop's Grok sign-in usable (a fresh
// page, nothing remembered) pairs after the sign-in lapsed: the state in
// its first update is enough to offer the sign-in again.
test('a phone paired after the Grok sign-in lapsed reads Reconnect Grok', async (t) => {
  const page = await livePage(t);
  const trigger = page.locator('#grokReconnect');
  assert.equal(await trigger.isVisible(), false);
  await event('ProviderAuthStatus', {provider: 'grok', connected: true, expired: true});
  await trigger.waitFor({state: 'visible'});
  assert.equal(await trigger.innerText(), 'Reconnect Grok');
  await trigger.click();
  await until(async () => (await host.cmd({op: 'pending'})).reauthenticate === 'grok', 'the request in the hub');
});

test('only https addresses on the sign-in hosts are shown, and completions leave notes', async (t) => {
  const page = await livePage(t);
  const overlay = page.locator('#mossvane-device-auth');
  await event('DeviceAuthorization', {provider: 'openai', verification_uri: 'https://accounts.x.ai/device',
                                      verification_uri_complete: '', user_code: 'OTHER-1'});
  await event('DeviceAuthorization', {provider: 'grok', verification_uri: 'https://accounts.x.ai/device',
                                      verification_uri_complete: 'http://accounts.x.ai/device?code=1', user_code: 'HTTP-1'});
  await event('DeviceAuthorization', {provider: 'grok', verification_uri: 'https://accounts.x.ai.evil.example/device',
                                      user_code: 'EVIL-1'});
  await event('Notice', 'three ignored');
  await page.locator('.note', {hasText: 'three ignored'}).waitFor();
  assert.equal(await overlay.count(), 0);
  assert.equal(await page.locator('[data-unhandled]').count(), 0);

  await event('DeviceAuthorization', {provider: 'grok', verification_uri: 'https://accounts.x.ai/device',
                                      verification_uri_complete: 'https://accounts.x.ai/device?user_code=WXYZ-2345',
                                      user_code: 'WXYZ-2345'});
  await overlay.waitFor();
  assert.equal(await overlay.locator('.grokcode').innerText(), 'WXYZ-2345');
  const link = overlay.locator('a');
  assert.equal(await link.getAttribute('href'), 'https://accounts.x.ai/device?user_code=WXYZ-2345');
  assert.equal(await link.getAttribute('rel'), 'noopener noreferrer');
  assert.equal(await link.getAttribute('target'), '_blank');
  await overlay.locator('button', {hasText: 'Hide'}).click();
  assert.equal(await overlay.isVisible(), false);

  await event('DeviceAuthorizationComplete', {provider: 'grok', ok: false});
  await page.locator('.note.error', {hasText: 'Grok sign-in failed.'}).waitFor();
  await event('DeviceAuthorizationComplete', {provider: 'grok', ok: true});
  await page.locator('.note', {hasText: 'Grok reconnected.'}).waitFor();
});

test('event texts never become markup, and only safe images and colours are used', async (t) => {
  const page = await livePage(t);
  await page.evaluate(() => {
    window.injected = 0;
  });
  await event('RunStart', {prompt: '<img src=x onerror="window.injected=1">', established: true,
                           agent: {id: 'agt_x', displayName: '<b>X</b>', color: 'red;background:url(x)'}});
  await event('Text', '<script>window.injected=2</script> [a](javascript:window.injected=3) [b](https://ok.example/"x)');
  await event('Image', {data_url: 'javascript:window.injected=4', caption: '<i>cap</i>'});
  await event('Image', {data_url: 'data:image/svg+xml;base64,PHN2Zy8+', caption: 'svg'});
  await event('Notice', {html: '<u>u</u>'});
  await event('End', {stop_reason: 'EndTurn'});
  await page.locator('.summary').waitFor();
  assert.equal(await page.evaluate(() => window.injected), 0);
  assert.equal(await page.locator('#log script, #log u, #log i, #log b').count(), 0);
  assert.equal(await page.locator('#log img').count(), 0);
  assert.equal(await page.locator('.user').innerText(), '<img src=x onerror="window.injected=1">');
  const links = page.locator('.assistant a');
  assert.equal(await links.count(), 1);
  assert.equal(await links.getAttribute('href'), 'https://ok.example/"x');
  assert.equal(await page.locator('#agClass').innerText(), '<b>X</b>');
  assert.equal(await page.locator('#agClass').evaluate((e) => e.style.color), '');
  assert.deepEqual(page.errors, []);
});

'use strict';
// Debian's Chromium, headless, driven by playwright-core: one browser per
// file, a fresh context (profile) per test.
const {chromium} = require('playwright-core');
const {TestHost} = require('./host.js');

const CHROMIUM = process.env.MOSSVANE_CHROMIUM || '/usr/bin/chromium';

async function launch(extraArgs = []) {
  // CI runs as root, where Chromium's sandbox cannot start.
  return chromium.launch({executablePath: CHROMIUM, args: ['--no-sandbox', ...extraArgs]});
}

// A phone-sized page that records its script errors (a blocked script,
// style or request under the page's Content-Security-Policy counts as
// one), sockets and the frames it sent.
async function phonePage(browser, options = {}) {
  const context = await browser.newContext({viewport: {width: options.width || 390, height: 760}, ...options.context});
  const page = await context.newPage();
  page.errors = [];
  page.sockets = [];
  page.on('pageerror', (e) => page.errors.push(e.message));
  page.on('console', (m) => {
    if (m.type() === 'error' && /Content Security Policy/.test(m.text())) page.errors.push(m.text());
  });
  page.sent = [];
  page.on('websocket', (ws) => {
    page.sockets.push(ws.url());
    ws.on('framesent', (frame) => page.sent.push(String(frame.payload)));
  });
  return {context, page};
}

const text = (page, id) => page.locator('#' + id).innerText();

// A fresh host and a page of `browser` paired to it, live; both end with
// the test `t`. `options.clock` installs the page's fake clock first.
async function pairPage(browser, t, options = {}) {
  const host = await TestHost.start();
  const {context, page} = await phonePage(browser, options);
  t.after(async () => {
    await context.close();
    await host.stop();
  });
  if (options.clock) await page.clock.install();
  const {code} = await host.cmd({op: 'mint'});
  await page.goto(host.address + '/?pair=' + code);
  await page.locator('#conn.live').waitFor({timeout: 20000});
  return {host, page};
}

module.exports = {launch, phonePage, pairPage, text};

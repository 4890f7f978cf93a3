'use strict';
// Debian's Chromium, headless, driven by playwright-core: one browser per
// file, a fresh context (profile) per test.
const {chromium} = require('playwright-core');

const CHROMIUM = process.env.MOSSVANE_CHROMIUM || '/usr/bin/chromium';

async function launch(extraArgs = []) {
  // CI runs as root, where Chromium's sandbox cannot start.
  return chromium.launch({executablePath: CHROMIUM, args: ['--no-sandbox', ...extraArgs]});
}

// A phone-sized page that records its script errors, sockets and the
// frames it sent.
async function phonePage(browser, options = {}) {
  const context = await browser.newContext({viewport: {width: options.width || 390, height: 760}, ...options.context});
  const page = await context.newPage();
  page.errors = [];
  page.sockets = [];
  page.on('pageerror', (e) => page.errors.push(e.message));
  page.sent = [];
  page.on('websocket', (ws) => {
    page.sockets.push(ws.url());
    ws.on('framesent', (frame) => page.sent.push(String(frame.payload)));
  });
  return {context, page};
}

const text = (page, id) => page.locator('#' + id).innerText();

module.exports = {launch, phonePage, text};

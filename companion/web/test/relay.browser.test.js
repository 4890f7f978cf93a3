'use strict';
// The phone web app through the loopback cloud's relays: managed enrolment
// with the install hand-off, and a self-hosted room link. The page, its
// socket and its cloud calls all go to the relay's origin, as on a phone.
const test = require('node:test');
const assert = require('node:assert/strict');
const crypto = require('node:crypto');
const tls = require('node:tls');
const {TestHost, until} = require('./host.js');
const {launch, phonePage, text} = require('./browser.js');
const {startPushService, servicePush, storedSubscription} = require('./push_stub.js');

function spkiHash(certificate) {
  const der = new crypto.X509Certificate(certificate).publicKey.export({type: 'spki', format: 'der'});
  return crypto.createHash('sha256').update(der).digest('base64');
}

// The keys Chromium is told to trust: the loopback service's certificate,
// checked against its authority first, and the authority's own.
async function trustedKeys(origin, caPem) {
  const url = new URL(origin);
  const leaf = await new Promise((resolve, reject) => {
    const socket = tls.connect({host: '127.0.0.1', port: Number(url.port), servername: 'localhost', ca: caPem}, () => {
      const cert = socket.getPeerCertificate(false);
      socket.end();
      resolve(cert.raw);
    });
    socket.on('error', reject);
  });
  return [spkiHash(leaf), spkiHash(caPem)].join(',');
}

let host;
let browser;
test.before(async () => {
  host = await TestHost.start(['--cloud']);
  browser = await launch(['--ignore-certificate-errors-spki-list=' + await trustedKeys(host.cloud.origin, host.cloud.ca)]);
});
test.after(async () => {
  await browser.close();
  await host.stop();
});

const relayOnline = async () => (await host.cmd({op: 'relay_state'})).state === 2;

test('a managed phone link enrols, links through the relay and hands off to the installed app once', async (t) => {
  const {context, page} = await phonePage(browser);
  t.after(() => context.close());
  const {phoneUrl} = await host.cmd({op: 'cloud_pair', label: 'test phone'});
  await until(relayOnline, 'the desktop on the managed relay');
  assert.match(phoneUrl, /relay_ticket=.*cloud_api=/);

  await page.goto(phoneUrl);
  await page.locator('#conn.live').waitFor({timeout: 20000});
  const url = new URL(page.url());
  assert.equal(url.pathname, '/phone/');
  assert.deepEqual([...url.searchParams], [['via', 'relay'], ['host', 'test phone']]);
  const stored = await page.evaluate(() => [localStorage.getItem('mossvane_cloud_phone_token'),
                                            localStorage.getItem('mossvane_cloud_api')]);
  assert.ok(stored[0] && stored[0].length >= 40, 'phone token ' + stored[0]);
  assert.equal(stored[1], new URL(phoneUrl).origin);
  assert.ok(page.sockets.some((s) => s.includes('/relay/cloud/phone?ticket=')), page.sockets.join(' '));
  const sheet = page.locator('#installSheet');
  assert.equal(await sheet.isVisible(), true);
  assert.match(await sheet.innerText(), /Phone connected/);
  await sheet.locator('#installContinue').click();
  assert.equal(await sheet.isVisible(), false);

  await until(async () => (await host.cmd({op: 'relay_state'})).phoneConnected, 'the phone seen by the desktop');
  await host.publish('Notice', 'hello over the managed relay');
  await page.locator('.note', {hasText: 'hello over the managed relay'}).waitFor();
  await page.locator('#cmd').fill('sent through the cloud');
  await page.locator('#cmd').press('Enter');
  await until(async () => (await host.cmd({op: 'pending'})).prompts.some((p) => p.text === 'sent through the cloud'),
              'the prompt through the relay');

  // The stored enrolment is reused with a fresh ticket; the sheet stays closed.
  await page.reload();
  await page.locator('#conn.live').waitFor({timeout: 20000});
  assert.equal(await sheet.isVisible(), false);
  assert.equal(await text(page, 'connText'), 'live');

  // Once installed, the browser lets the installed app have the link.
  await page.evaluate(() => window.dispatchEvent(new Event('appinstalled')));
  await page.locator('#conn', {hasText: 'installed'}).waitFor();
  assert.match(await text(page, 'net'), /^Mossvane Vexil is installed\. This browser released the live link/);
  assert.equal(await text(page, 'st'), 'installed app ready');
  await until(async () => !(await host.cmd({op: 'relay_state'})).phoneConnected, 'the phone to leave the relay');
  const sockets = page.sockets.length;
  await page.evaluate(() => window.dispatchEvent(new Event('focus')));
  await new Promise((r) => setTimeout(r, 300));
  assert.equal(page.sockets.length, sockets);
  assert.deepEqual(page.errors, []);
});

test('a self-hosted room link loads the page and links through the relay', async (t) => {
  const {context, page} = await phonePage(browser);
  t.after(() => context.close());
  const relay = new URL(host.cloud.origin.replace('localhost', '127.0.0.1'));
  await host.cmd({op: 'transport', kind: 'self-hosted', url: relay.origin, room: 'den', key: 'k-1'});
  await until(relayOnline, 'the desktop in the room');
  await page.goto(relay.origin + '/?room=den&key=k-1');
  // The desktop greeted the room when it joined; a phone joining later
  // hears from it once its resynchronisation is answered.
  await until(async () => (await host.cmd({op: 'pending'})).resync, 'the resync through the room');
  await host.publish('Notice', 'state for the room');
  await page.locator('#conn.live').waitFor({timeout: 20000});
  assert.equal(await page.locator('#net').isHidden(), true);
  assert.ok(page.sockets.some((s) => s.endsWith('/relay/phone/den?key=k-1')), page.sockets.join(' '));
  assert.equal(await page.evaluate(() => document.querySelector('link[rel=manifest]').getAttribute('href')),
               '/manifest.webmanifest?via=relay');
  await host.cmd({op: 'run'});
  await host.publish('RunStart', {
    prompt: 'relay run', established: true,
    agent: {id: 'agt_lead', displayName: 'Lead', class: 'engineer', color: '#5ad1e6', level: 1, bar: 0,
            avatarUrl: '', idleAvatarUrl: '', executeAvatarUrl: '', errorAvatarUrl: ''},
  });
  await page.locator('#send[data-mode="stop"]').waitFor();
  await page.locator('#send').click();
  await until(async () => (await host.cmd({op: 'run_state'})).cancelled, 'the cancel flag through the room');
  await host.cmd({op: 'end_run'});
  assert.deepEqual(page.errors, []);
});

test('on a relay the push subscription travels over the socket; the bell still unsubscribes with the socket down',
     async (t) => {
  const service = await startPushService();
  const {context, page} = await phonePage(browser, {context: {permissions: ['notifications']}});
  t.after(async () => {
    await context.close();
    await service.stop();
  });
  const relay = new URL(host.cloud.origin.replace('localhost', '127.0.0.1'));
  await host.cmd({op: 'transport', kind: 'self-hosted', url: relay.origin, room: 'bells', key: 'k-2'});
  await until(relayOnline, 'the desktop in the room');
  await servicePush(page, service);
  await page.goto(relay.origin + '/?room=bells&key=k-2');
  await until(async () => (await host.cmd({op: 'pending'})).resync, 'the resync through the room');
  await host.publish('Notice', 'state for the bells room');
  await page.locator('#conn.live').waitFor({timeout: 20000});
  await page.evaluate(() => navigator.serviceWorker.ready);
  // The direct route is reachable from here, and still the socket is used.
  assert.equal((await fetch(host.address + '/push/vapid')).status, 200);
  await page.locator('#menuBtn').click();
  await page.locator('#drawerBell').click();
  await page.locator('#log', {hasText: '✓ Notifications on'}).waitFor();
  const {endpoint} = page.pushService[0];
  const frame = page.sent.map((f) => JSON.parse(f)).find((f) => f.type === 'SubscribePush');
  assert.ok(frame, page.sent.join(' '));
  assert.equal(frame.data.endpoint, endpoint);
  assert.deepEqual(frame.data.away, {asks: true, failures: true, attention: true, completion: false});
  const stored = await until(() => storedSubscription(host, endpoint), 'the subscription at the desktop');
  assert.deepEqual(stored.away, frame.data.away);

  await page.evaluate(() => {
    window.WebSocket.prototype.send = function () {
      throw new Error('the socket is down');
    };
    ws.close();
  });
  await page.locator('#conn.live').waitFor({state: 'detached'});
  const sentBefore = page.sent.length;
  await page.locator('#drawerBell').click();
  await page.locator('#log', {hasText: 'Notifications off on this phone.'}).waitFor();
  assert.equal(await page.evaluate(() => window.pushCalls.unsubscribed), 1);
  assert.equal(await page.evaluate(() => localStorage.getItem('mossvane_push')), null);
  assert.ok(!page.sent.slice(sentBefore).some((f) => f.includes('UnsubscribePush')));
  await host.cmd({op: 'transport', kind: 'none'});
  assert.deepEqual(page.errors, []);
});

test('a revoked phone forgets its enrolment and stops retrying', async (t) => {
  const {context, page} = await phonePage(browser);
  t.after(() => context.close());
  await host.cmd({op: 'transport', kind: 'none'});
  const {phoneUrl} = await host.cmd({op: 'cloud_pair', label: ''});
  await until(relayOnline, 'the desktop on the managed relay');
  await page.goto(phoneUrl);
  await page.locator('#conn.live').waitFor({timeout: 20000});
  assert.ok(await page.evaluate(() => localStorage.getItem('mossvane_cloud_phone_token')));

  await host.cmd({op: 'cloud_script', path: '/v1/relay/phone/session', status: 401,
                  body: JSON.stringify({error: 'phone_revoked', message: 'This phone was removed.'})});
  await page.reload();
  await page.locator('#net', {hasText: 'This phone is no longer enrolled. Scan a new phone link in Mossvane.'}).waitFor();
  assert.equal(await text(page, 'st'), 'phone enrollment required');
  assert.deepEqual(await page.evaluate(() => [localStorage.getItem('mossvane_cloud_phone_token'),
                                              localStorage.getItem('mossvane_cloud_api')]), [null, null]);
  const sockets = page.sockets.length;
  await new Promise((r) => setTimeout(r, 500));
  assert.equal(page.sockets.length, sockets);
  assert.deepEqual(page.errors, []);
});

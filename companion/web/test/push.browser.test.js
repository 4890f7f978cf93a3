'use strict';
// Push subscription from the phone web app against the real companion
// server: the bell subscribes with the desktop's key and the shown rules,
// the desktop's store keeps them, rule changes follow, and the bell turns
// the browser subscription off. Chromium has no push service here, so an
// init script stands in for the browser's subscription with real keys.
const test = require('node:test');
const assert = require('node:assert/strict');
const crypto = require('node:crypto');
const {TestHost, until} = require('./host.js');
const {launch, phonePage} = require('./browser.js');
const {b64url, fakeSubscription, stubPush, startPushService, servicePush, storedSubscription} = require('./push_stub.js');

let browser;
test.before(async () => {
  browser = await launch();
});
test.after(async () => {
  await browser.close();
});

test('the bell subscribes with the desktop key and the shown rules; a rule change follows; the bell turns it off',
     async (t) => {
  const host = await TestHost.start();
  const {context, page} = await phonePage(browser, {context: {permissions: ['notifications']}});
  t.after(async () => {
    await context.close();
    await host.stop();
  });
  const endpoint = 'http://127.0.0.1:9/push/' + crypto.randomUUID();
  await stubPush(page, fakeSubscription(endpoint));
  const {code} = await host.cmd({op: 'mint'});
  await page.goto(host.address + '/?pair=' + code);
  await page.locator('#conn.live').waitFor({timeout: 20000});
  await page.evaluate(() => navigator.serviceWorker.ready);

  await page.locator('#menuBtn').click();
  assert.equal(await page.locator('#drawerBell').getAttribute('aria-label'), 'Enable notifications');
  await page.locator('#drawerBell').click();
  await page.locator('#log', {hasText: '✓ Notifications on'}).waitFor();
  assert.equal(await page.locator('#drawerBell').getAttribute('aria-pressed'), 'true');
  assert.equal(await page.locator('#drawerBell').getAttribute('aria-label'), 'Notifications on');
  const vapid = (await (await fetch(host.address + '/push/vapid')).json()).key;
  const calls = await page.evaluate(() => window.pushCalls.subscribe);
  assert.equal(calls.length, 1);
  assert.equal(calls[0].userVisibleOnly, true);
  assert.equal(b64url(Buffer.from(calls[0].key)), vapid);
  const first = await until(() => storedSubscription(host, endpoint), 'the subscription in the desktop store');
  assert.deepEqual(first.away, {asks: true, failures: true, attention: true, completion: false});

  await page.locator('#drawer').getByRole('button', {name: 'More'}).click();
  await page.locator('#drawer').getByRole('button', {name: 'Notification rules'}).click();
  const sheet = page.locator('#awayBody');
  assert.equal(await sheet.locator('.awaystate').innerText(), 'Changes sync with this phone’s encrypted push subscription.');
  await sheet.locator('input[data-rule="asks"]').uncheck();
  await sheet.locator('.awaystate', {hasText: 'Rules saved to this paired phone.'}).waitFor();
  await until(() => storedSubscription(host, endpoint).away.asks === false, 'the changed rule at the desktop');
  assert.deepEqual(JSON.parse(await page.evaluate(() => localStorage.getItem('mossvane_away_rules_v1'))),
                   {asks: false, failures: true, attention: true, completion: false});

  await page.locator('#awayClose').click();
  await page.locator('#menuBtn').click();
  await page.locator('#drawerBell').click();
  await page.locator('#log', {hasText: 'Notifications off on this phone.'}).waitFor();
  assert.equal(await page.evaluate(() => window.pushCalls.unsubscribed), 1);
  assert.equal(await page.evaluate(() => localStorage.getItem('mossvane_push')), null);
  assert.equal(await page.locator('#drawerBell').getAttribute('aria-pressed'), 'false');
  assert.deepEqual(page.errors, []);
});

// The service worker's registration id, as the DevTools protocol knows it,
// once a version of it is activated.
async function workerRegistration(cdp, origin) {
  const registrations = [];
  const versions = [];
  cdp.on('ServiceWorker.workerRegistrationUpdated', (e) => registrations.push(...e.registrations));
  cdp.on('ServiceWorker.workerVersionUpdated', (e) => versions.push(...e.versions));
  await cdp.send('ServiceWorker.enable');
  const found = await until(() => registrations.find((r) => r.scopeURL.startsWith(origin) && !r.isDeleted),
                            'the worker registration');
  await until(() => versions.some((v) => v.registrationId === found.registrationId && v.status === 'activated'),
              'the activated worker');
  return found.registrationId;
}

test('end to end: a question from the desktop reaches the page\'s service worker through a real push service',
     async (t) => {
  const service = await startPushService();
  const host = await TestHost.start();
  const {context, page} = await phonePage(browser, {context: {permissions: ['notifications']}});
  t.after(async () => {
    await context.close();
    await host.stop();
    await service.stop();
  });
  await servicePush(page, service);
  const posts = [];
  page.on('response', (r) => {
    if (r.request().method() === 'POST' && new URL(r.url()).pathname === '/push/subscribe') posts.push([r.url(), r.status()]);
  });
  const {code} = await host.cmd({op: 'mint'});
  await page.goto(host.address + '/?pair=' + code);
  await page.locator('#conn.live').waitFor({timeout: 20000});
  await page.evaluate(() => navigator.serviceWorker.ready);
  const token = await page.evaluate(() => localStorage.getItem('mossvane_token'));
  assert.ok(token, 'the page holds a device token');

  await page.locator('#menuBtn').click();
  await page.locator('#drawerBell').click();
  await page.locator('#log', {hasText: '✓ Notifications on'}).waitFor();
  // The desktop answers 204, and the page took it as done.
  assert.deepEqual(posts, [[host.address + '/push/subscribe?token=' + encodeURIComponent(token), 204]]);
  const [made] = page.pushService;
  const vapid = (await (await fetch(host.address + '/push/vapid')).json()).key;
  assert.equal((await page.evaluate(() => window.pushCalls.subscribe))[0].key, vapid);
  assert.ok(made.endpoint.includes('/notify/' + made.clientHash), made.endpoint);
  const stored = await until(() => storedSubscription(host, made.endpoint), 'the subscription in the desktop store');
  assert.deepEqual({p256dh: stored.p256dh, auth: stored.auth}, made.keys);
  assert.deepEqual(stored.away, {asks: true, failures: true, attention: true, completion: false});

  await host.cmd({op: 'push-ask', id: 'q-push', title: 'Agent asks', body: 'Deploy now?', options: ['Deploy', 'Wait']});
  const [message] = await until(async () => {
    const list = await service.messages(made.clientHash);
    return list.length ? list : null;
  }, 'the push opened by the push service');
  const payload = JSON.parse(message);
  assert.equal(payload.ask.id, 'q-push');

  const cdp = await context.newCDPSession(page);
  const registrationId = await workerRegistration(cdp, host.address);
  const shownNow = () => page.evaluate(async () => {
    const reg = await navigator.serviceWorker.ready;
    return (await reg.getNotifications()).map((n) => ({tag: n.tag, title: n.title, actions: n.actions.length}));
  });
  // A worker woken under load may miss a delivery, as a push service's
  // first try may be missed: it is delivered again until it shows.
  let shown = [];
  for (let attempt = 0; attempt < 5 && !shown.length; attempt++) {
    await cdp.send('ServiceWorker.deliverPushMessage', {origin: new URL(host.address).origin, registrationId, data: message});
    for (let wait = 0; wait < 30 && !shown.length; wait++) {
      shown = await shownNow();
      if (!shown.length) await new Promise((resolve) => setTimeout(resolve, 100));
    }
  }
  assert.equal(shown.length, 1);
  assert.equal(shown[0].tag, 'ask-q-push');
  assert.equal(shown[0].actions, 2);
  assert.deepEqual(page.errors, []);
});

'use strict';
// The service worker as the server sends it, run in a worker-like scope
// whose network is the real companion server (phone-test-host); caches,
// notifications and windows are small in-memory stand-ins.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const http = require('node:http');
const crypto = require('node:crypto');
const vm = require('node:vm');
const ece = require('http_ece');
const {TestHost, until} = require('./host.js');

function workerScope(origin, source) {
  const listeners = {};
  const caches = new Map();
  const notifications = [];
  const net = {online: true, requests: []};
  const windows = {open: [], opened: [], claimed: false, skipped: false};
  const urlOf = (req) => (typeof req === 'string' ? new URL(req, origin).href : req.url);
  const cacheFor = (name) => {
    if (!caches.has(name)) caches.set(name, new Map());
    const entries = caches.get(name);
    return {
      async addAll(paths) {
        for (const p of paths) {
          const reply = await scope.fetch(p);
          if (!reply.ok) throw new TypeError('not cached: ' + p);
          entries.set(urlOf(p), reply);
        }
      },
      async put(req, reply) {
        entries.set(urlOf(req), reply);
      },
    };
  };
  const scope = {
    location: new URL(origin),
    addEventListener(type, fn) {
      (listeners[type] = listeners[type] || []).push(fn);
    },
    skipWaiting: async () => {
      windows.skipped = true;
    },
    clients: {
      claim: async () => {
        windows.claimed = true;
      },
      matchAll: async (options) => {
        windows.lastMatch = options;
        return windows.open;
      },
      openWindow: async (url) => {
        windows.opened.push(url);
      },
    },
    registration: {
      async showNotification(title, options) {
        const n = Object.assign({title, closed: false}, options);
        n.close = () => {
          n.closed = true;
        };
        notifications.push(n);
      },
      async getNotifications(filter) {
        return notifications.filter((n) => !n.closed && (!filter || !filter.tag || n.tag === filter.tag));
      },
    },
    fetch: async (req, init) => {
      const url = urlOf(req);
      net.requests.push(url);
      if (!net.online) throw new TypeError('Failed to fetch');
      return fetch(typeof req === 'string' ? url : req, init);
    },
  };
  const globals = {self: scope, caches: {
    open: async (name) => cacheFor(name),
    keys: async () => [...caches.keys()],
    delete: async (name) => caches.delete(name),
    match: async (req) => {
      for (const entries of caches.values()) {
        const hit = entries.get(urlOf(req));
        if (hit) return hit.clone();
      }
      return undefined;
    },
  }, fetch: scope.fetch, URL, Request, Response, Headers, Date, JSON, Promise, Array, Object, String, Number,
                   TypeError, console};
  vm.createContext(globals);
  vm.runInContext(source, globals, {filename: 'sw.js'});

  // Dispatches one event; resolves once every promise it handed over settled.
  async function dispatch(type, fields) {
    const waits = [];
    let responded = null;
    const event = Object.assign({
      waitUntil: (p) => waits.push(p),
      respondWith: (p) => {
        responded = Promise.resolve(p);
      },
    }, fields);
    for (const fn of listeners[type] || []) fn(event);
    await Promise.all(waits);
    return responded;
  }
  return {dispatch, caches, notifications, net, windows};
}

// Values made inside the worker's scope, compared by content.
const own = (value) => JSON.parse(JSON.stringify(value));

function pushData(text) {
  return {text: () => text, json: () => JSON.parse(text)};
}

let host;
let source;

test.before(async () => {
  host = await TestHost.start();
  source = await (await fetch(host.address + '/sw.js')).text();
});
test.after(async () => {
  await host.stop();
});

test('install caches the shell and activate keeps only the current cache', async () => {
  const w = workerScope(host.address, source);
  const cacheName = source.match(/^const CACHE='([^']+)';/)[1];
  w.caches.set('mossvane-vexil-v1', new Map());
  await w.dispatch('install', {});
  assert.equal(w.windows.skipped, true);
  const shell = [...w.caches.get(cacheName).keys()].map((u) => new URL(u).pathname);
  assert.deepEqual(shell, ['/', '/sw.js', '/manifest.webmanifest', '/icon-192-v2.png', '/icon-512-v2.png',
                           '/icon-maskable-512-v2.png', '/icon-180-v2.png', '/vexil/operator.jpg', '/vexil/agent.jpg']);
  await w.dispatch('activate', {});
  assert.deepEqual([...w.caches.keys()], [cacheName]);
  assert.equal(w.windows.claimed, true);
});

test('the page and the manifest go to the network first; images come from the cache once cached', async () => {
  const w = workerScope(host.address, source);
  const get = (path, mode = 'cors') => {
    const req = new Request(host.address + path);
    Object.defineProperty(req, 'mode', {value: mode});
    return w.dispatch('fetch', {request: req});
  };
  const manifestPath = '/manifest.webmanifest?via=relay&host=Desk';
  const live = await (await get(manifestPath)).json();
  assert.equal(live.start_url, '/?via=relay&host=Desk');
  const cacheName = source.match(/^const CACHE='([^']+)';/)[1];
  assert.ok(w.caches.get(cacheName).has(host.address + manifestPath));

  const page = await (await get('/', 'navigate')).text();
  assert.match(page, /<title>/);
  await (await get('/')).text();
  const image = await get('/vexil/agent.jpg');
  assert.equal(image.headers.get('content-type'), 'image/jpeg');

  w.net.online = false;
  w.net.requests.length = 0;
  const cachedManifest = await (await get(manifestPath)).json();
  assert.equal(cachedManifest.start_url, '/?via=relay&host=Desk');
  const offlineNavigation = await (await get('/somewhere?x=1', 'navigate')).text();
  assert.equal(offlineNavigation, page);
  const cachedImage = await get('/vexil/agent.jpg');
  assert.equal(cachedImage.headers.get('content-type'), 'image/jpeg');
  assert.deepEqual(w.net.requests, [host.address + manifestPath, host.address + '/somewhere?x=1']);

  assert.equal(await w.dispatch('fetch', {request: new Request(host.address + '/roster')}), null);
  assert.equal(await w.dispatch('fetch', {request: new Request('https://elsewhere.example/')}), null);
  assert.equal(await w.dispatch('fetch', {request: new Request(host.address + '/', {method: 'POST', body: 'x'})}), null);
});

test('pushes: plain text, two questions tagged apart, and a cancel closing one', async () => {
  const w = workerScope(host.address, source);
  await w.dispatch('push', {data: pushData('run finished')});
  const plain = w.notifications[0];
  assert.equal(plain.title, 'Mossvane');
  assert.equal(plain.body, 'run finished');
  assert.equal(plain.tag, 'mossvane');
  assert.equal(plain.icon, '/icon-192-v2.png');
  assert.deepEqual(own(plain.vibrate), [40]);

  const ask = (id, options) => JSON.stringify({title: 'Lead asks', body: 'Go?', ask: {id, options, token: 't-' + id}});
  await w.dispatch('push', {data: pushData(ask('q1', ['Yes', 'No', 'Later']))});
  await w.dispatch('push', {data: pushData(ask('q2', ['A']))});
  const [q1, q2] = w.notifications.slice(1);
  assert.equal(q1.tag, 'ask-q1');
  assert.equal(q2.tag, 'ask-q2');
  assert.equal(q1.requireInteraction, true);
  assert.deepEqual(own(q1.vibrate), [70, 40, 70]);
  assert.deepEqual(own(q1.actions), [{action: 'ans:0', title: 'Yes'}, {action: 'ans:1', title: 'No'}]);
  assert.deepEqual(own(q2.actions), [{action: 'ans:0', title: 'A'}]);

  await w.dispatch('push', {data: pushData(JSON.stringify({cancel: {id: 'q1'}}))});
  assert.equal(q1.closed, true);
  assert.equal(q2.closed, false);
  assert.equal(w.notifications.length, 3);

  w.windows.open = [];
  await w.dispatch('notificationclick', {notification: plain, action: ''});
  assert.equal(plain.closed, true);
  assert.deepEqual(w.windows.opened, ['/']);
  assert.equal(w.windows.lastMatch.includeUncontrolled, true);
});

// A loopback push service: takes the desktop's encrypted pushes and opens
// them with this subscription's keys.
async function pushService() {
  const keys = crypto.createECDH('prime256v1');
  keys.generateKeys();
  const auth = crypto.randomBytes(16);
  const received = [];
  const server = http.createServer((req, res) => {
    const chunks = [];
    req.on('data', (c) => chunks.push(c));
    req.on('end', () => {
      received.push(ece.decrypt(Buffer.concat(chunks), {version: 'aes128gcm', privateKey: keys, authSecret: auth}).toString());
      res.writeHead(201);
      res.end();
    });
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return {
    server, received,
    subscription: {
      endpoint: 'http://127.0.0.1:' + server.address().port + '/push/phone-1',
      keys: {p256dh: keys.getPublicKey().toString('base64url'), auth: auth.toString('base64url')},
    },
  };
}

test("an action button answers the desktop's question through /push/answer", async () => {
  const service = await pushService();
  try {
    const {code} = await host.cmd({op: 'mint'});
    const paired = await (await fetch(host.address + '/pair', {
      method: 'POST', headers: {'Content-Type': 'application/json'}, body: JSON.stringify({code, name: 'node'}),
    })).json();
    const subscribed = await fetch(host.address + '/push/subscribe?token=' + encodeURIComponent(paired.token), {
      method: 'POST', headers: {'Content-Type': 'application/json'}, body: JSON.stringify(service.subscription),
    });
    assert.equal(subscribed.status, 204);
    await host.cmd({op: 'push-ask', id: 'q7', title: 'Lead asks', body: 'Ship it?', options: ['Ship', 'Wait', 'Drop']});
    const payload = await until(() => service.received.find((p) => p.includes('"ask"')), 'the question push');

    const w = workerScope(host.address, source);
    await w.dispatch('push', {data: pushData(payload)});
    const shown = w.notifications[0];
    assert.equal(shown.tag, 'ask-q7');
    await w.dispatch('notificationclick', {notification: shown, action: 'ans:1'});
    assert.equal(shown.closed, true);
    await until(() => host.answers.length, 'the answer to reach the desktop');
    assert.deepEqual(host.answers, [{id: 'q7', text: 'Wait'}]);
    const confirmation = w.notifications[1];
    assert.equal(confirmation.title, 'Mossvane');
    assert.equal(confirmation.body, 'Answered: Wait ✓');
    assert.equal(confirmation.tag, 'ask-q7');

    // The token is spent: the desktop refuses it, and the question comes back.
    await w.dispatch('notificationclick', {notification: shown, action: 'ans:0'});
    const again = w.notifications[2];
    assert.equal(again.title, "Mossvane — Couldn't send — tap to answer again");
    assert.equal(again.body, 'Ship · Wait · Drop');
    assert.equal(again.requireInteraction, true);
    assert.equal(again.actions.length, 2);

    w.net.online = false;
    await w.dispatch('notificationclick', {notification: shown, action: 'ans:0'});
    assert.equal(w.notifications[3].title, 'Mossvane — Offline — tap to answer again');
  } finally {
    service.server.close();
  }
});

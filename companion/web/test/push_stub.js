'use strict';
// Chromium has no push service here: an init script stands in for the
// browser's push subscription, with real P-256 keys so the desktop's store
// takes it; and a reader of the desktop's "webpush.json".
const crypto = require('node:crypto');
const fs = require('node:fs');
const path = require('node:path');

function b64url(buf) {
  return Buffer.from(buf).toString('base64').replace(/\+/g, '-').replace(/\//g, '_').replace(/=+$/, '');
}

function fakeSubscription(endpoint) {
  const ecdh = crypto.createECDH('prime256v1');
  ecdh.generateKeys();
  return {endpoint, expirationTime: null, keys: {p256dh: b64url(ecdh.getPublicKey()), auth: b64url(crypto.randomBytes(16))}};
}

async function stubPush(page, subscription) {
  await page.addInitScript((sub) => {
    window.pushCalls = {subscribe: [], unsubscribed: 0};
    let current = null;
    const make = () => ({
      endpoint: sub.endpoint,
      toJSON: () => JSON.parse(JSON.stringify(sub)),
      unsubscribe: async () => {
        window.pushCalls.unsubscribed += 1;
        current = null;
        return true;
      },
    });
    PushManager.prototype.getSubscription = async function () {
      return current;
    };
    PushManager.prototype.subscribe = async function (options) {
      window.pushCalls.subscribe.push({userVisibleOnly: options.userVisibleOnly,
                                       key: Array.from(new Uint8Array(options.applicationServerKey))});
      current = make();
      return current;
    };
  }, subscription);
}

// A real push service on loopback: web-push-testing, run in this process.
// It makes subscriptions for the desktop's key, takes the desktop's
// encrypted pushes and opens them.
async function startPushService() {
  const net = require('node:net');
  const port = await new Promise((resolve, reject) => {
    const probe = net.createServer();
    probe.once('error', reject);
    probe.listen(0, '127.0.0.1', () => {
      const {port: free} = probe.address();
      probe.close(() => resolve(free));
    });
  });
  const TestingServer = require('web-push-testing/src/server.js');
  const {PushApiModel} = require('web-push-testing/src/PushApiModel.js');
  const server = new TestingServer(new PushApiModel(), port);
  const log = console.log;
  console.log = () => {};
  try {
    server.startServer();
  } finally {
    console.log = log;
  }
  await new Promise((resolve) => (server._server.listening ? resolve() : server._server.once('listening', resolve)));
  const origin = 'http://127.0.0.1:' + port;
  const call = async (path, body) => {
    const reply = await fetch(origin + path, {method: 'POST', headers: {'Content-Type': 'application/json'},
                                              body: JSON.stringify(body || {})});
    const json = await reply.json();
    if (!reply.ok) throw new Error(path + ': ' + JSON.stringify(json));
    return json.data;
  };
  return {
    origin,
    subscribe: (key, userVisibleOnly) => call('/subscribe', {applicationServerKey: key, userVisibleOnly: String(userVisibleOnly)}),
    messages: async (clientHash) => (await call('/get-notifications', {clientHash})).messages,
    stop: () => new Promise((resolve) => server._server.close(() => resolve())),
  };
}

// The page's push manager answered by `service`: subscribing asks it for a
// subscription made with the page's key.
async function servicePush(page, service) {
  page.pushService = [];
  await page.exposeFunction('pushServiceSubscribe', async (key, userVisibleOnly) => {
    const sub = await service.subscribe(key, userVisibleOnly);
    page.pushService.push(sub);
    return sub;
  });
  await page.addInitScript(() => {
    window.pushCalls = {subscribe: [], unsubscribed: 0};
    let current = null;
    const b64url = (bytes) => btoa(String.fromCharCode(...bytes)).replace(/\+/g, '-').replace(/\//g, '_').replace(/=+$/, '');
    PushManager.prototype.getSubscription = async function () {
      return current;
    };
    PushManager.prototype.subscribe = async function (options) {
      const key = b64url(new Uint8Array(options.applicationServerKey));
      window.pushCalls.subscribe.push({userVisibleOnly: options.userVisibleOnly, key});
      const made = await window.pushServiceSubscribe(key, options.userVisibleOnly);
      const json = {endpoint: made.endpoint, expirationTime: made.expirationTime || null, keys: made.keys};
      current = {
        endpoint: json.endpoint,
        toJSON: () => JSON.parse(JSON.stringify(json)),
        unsubscribe: async () => {
          window.pushCalls.unsubscribed += 1;
          current = null;
          return true;
        },
      };
      return current;
    };
  });
}

function storedSubscription(host, endpoint) {
  for (const f of [path.join(host.folder, 'webpush.json'), path.join(host.folder, 'config', 'mossvane', 'webpush.json')]) {
    if (!fs.existsSync(f)) continue;
    const text = fs.readFileSync(f, 'utf8');
    const json = JSON.parse(text);
    const list = Array.isArray(json) ? json : Object.values(json).find(Array.isArray) || [];
    const found = list.find((s) => s && s.endpoint === endpoint);
    if (found) return found;
  }
  return null;
}

module.exports = {b64url, fakeSubscription, stubPush, startPushService, servicePush, storedSubscription};

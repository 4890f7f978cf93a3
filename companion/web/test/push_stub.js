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

module.exports = {b64url, fakeSubscription, stubPush, storedSubscription};

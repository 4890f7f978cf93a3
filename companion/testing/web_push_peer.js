// Encrypts and opens Web Push bodies with the pinned npm http_ece, for the
// sender's tests. Reads a JSON list of requests on standard input and prints
// one base64url line per request:
//   {"op": "encrypt", "sender_private", "receiver_public", "auth", "salt", "payload"}
//   {"op": "decrypt", "receiver_private", "auth", "body"}
// Every binary value is base64url without padding.
'use strict';
const crypto = require('crypto');
const path = require('path');
const ece = require(path.join(process.env.TEST_PEERS_MODULES, 'http_ece'));

const unb64 = (text) => Buffer.from(text, 'base64url');
const b64 = (data) => Buffer.from(data).toString('base64url');

function keyPair(privateKey) {
  const pair = crypto.createECDH('prime256v1');
  pair.setPrivateKey(unb64(privateKey));
  return pair;
}

const ops = {
  encrypt: (req) => ece.encrypt(unb64(req.payload), {
    version: 'aes128gcm',
    privateKey: keyPair(req.sender_private),
    dh: unb64(req.receiver_public),
    authSecret: unb64(req.auth),
    salt: unb64(req.salt),
    rs: 4096,
  }),
  decrypt: (req) => ece.decrypt(unb64(req.body), {
    version: 'aes128gcm',
    privateKey: keyPair(req.receiver_private),
    authSecret: unb64(req.auth),
  }),
};

let input = '';
process.stdin.on('data', (chunk) => { input += chunk; });
process.stdin.on('end', () => {
  for (const request of JSON.parse(input)) console.log(b64(ops[request.op](request)));
});

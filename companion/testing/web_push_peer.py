#!/usr/bin/python3
# Recomputes Web Push bodies and ES256 signatures with Debian's own
# python3-cryptography and python3-ecdsa, for the sender's tests.
# Reads a JSON list of requests on standard input and prints one base64url
# line per request:
#   {"op": "encrypt", "sender_private", "receiver_public", "auth", "salt", "payload"}
#   {"op": "sign", "key", "message"}
# Every binary value is base64url without padding.
import base64
import hashlib
import json
import sys

import ecdsa
from cryptography.hazmat.primitives import hashes, hmac, serialization
from cryptography.hazmat.primitives.asymmetric import ec
from cryptography.hazmat.primitives.ciphers.aead import AESGCM


def unb64(text):
    return base64.urlsafe_b64decode(text + "=" * (-len(text) % 4))


def b64(data):
    return base64.urlsafe_b64encode(data).rstrip(b"=").decode()


def mac(key, message):
    h = hmac.HMAC(key, hashes.SHA256())
    h.update(message)
    return h.finalize()


def encrypt(req):
    sender = ec.derive_private_key(int.from_bytes(unb64(req["sender_private"]), "big"), ec.SECP256R1())
    sender_public = sender.public_key().public_bytes(
        serialization.Encoding.X962, serialization.PublicFormat.UncompressedPoint)
    receiver_public = unb64(req["receiver_public"])
    receiver = ec.EllipticCurvePublicKey.from_encoded_point(ec.SECP256R1(), receiver_public)
    shared = sender.exchange(ec.ECDH(), receiver)
    salt = unb64(req["salt"])
    ikm = mac(mac(unb64(req["auth"]), shared), b"WebPush: info\0" + receiver_public + sender_public + b"\1")
    prk = mac(salt, ikm)
    cek = mac(prk, b"Content-Encoding: aes128gcm\0\1")[:16]
    nonce = mac(prk, b"Content-Encoding: nonce\0\1")[:12]
    sealed = AESGCM(cek).encrypt(nonce, unb64(req["payload"]) + b"\2", None)
    return salt + (4096).to_bytes(4, "big") + bytes([65]) + sender_public + sealed


def sign(req):
    key = ecdsa.SigningKey.from_string(unb64(req["key"]), curve=ecdsa.NIST256p, hashfunc=hashlib.sha256)
    return key.sign_deterministic(unb64(req["message"]), hashfunc=hashlib.sha256)


for request in json.load(sys.stdin):
    print(b64({"encrypt": encrypt, "sign": sign}[request["op"]](request)))

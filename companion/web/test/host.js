'use strict';
// The real phone companion server (phone-test-host) as a child process,
// driven by one JSON command per line.
const {spawn} = require('node:child_process');
const readline = require('node:readline');
const path = require('node:path');

const WEB_DIR = process.env.MOSSVANE_WEB_DIR;
const HOST_BIN = process.env.MOSSVANE_PHONE_TEST_HOST;

function webFile(name) {
  if (!WEB_DIR) throw new Error('MOSSVANE_WEB_DIR is not set (run through ctest)');
  return path.join(WEB_DIR, name);
}

class TestHost {
  static async start(args = []) {
    if (!HOST_BIN) throw new Error('MOSSVANE_PHONE_TEST_HOST is not set (run through ctest)');
    const host = new TestHost();
    host.child = spawn(HOST_BIN, args, {stdio: ['pipe', 'pipe', 'inherit']});
    host.replies = [];
    host.waiters = [];
    host.answers = [];
    const lines = readline.createInterface({input: host.child.stdout});
    lines.on('line', (line) => {
      let json;
      try {
        json = JSON.parse(line);
      } catch (_) {
        return;
      }
      if (json.answer) {
        host.answers.push(json.answer);
        return;
      }
      const waiter = host.waiters.shift();
      if (waiter) waiter(json);
      else host.replies.push(json);
    });
    const greeting = await host.next();
    if (greeting.error) throw new Error(greeting.error);
    host.address = greeting.address;
    host.folder = greeting.folder;
    host.cloud = greeting.cloud || null;
    return host;
  }

  next() {
    if (this.replies.length) return Promise.resolve(this.replies.shift());
    return new Promise((resolve, reject) => {
      const timer = setTimeout(() => reject(new Error('phone-test-host did not answer')), 20000);
      this.waiters.push((json) => {
        clearTimeout(timer);
        resolve(json);
      });
    });
  }

  async cmd(command) {
    this.child.stdin.write(JSON.stringify(command) + '\n');
    const reply = await this.next();
    if (reply.error) throw new Error(command.op + ': ' + reply.error);
    return reply;
  }

  publish(type, data) {
    const event = data === undefined ? {type} : {type, data};
    return this.cmd({op: 'publish', event});
  }

  async stop() {
    if (!this.child || this.child.exitCode !== null) return;
    const exited = new Promise((resolve) => this.child.once('exit', resolve));
    this.child.stdin.end();
    const timer = setTimeout(() => this.child.kill('SIGKILL'), 5000);
    await exited;
    clearTimeout(timer);
  }
}

// Polls `probe` until it returns a truthy value; fails after `ms`.
async function until(probe, what, ms = 20000) {
  const deadline = Date.now() + ms;
  let last;
  while (Date.now() < deadline) {
    last = await probe();
    if (last) return last;
    await new Promise((r) => setTimeout(r, 50));
  }
  throw new Error('timed out waiting for ' + what + (last !== undefined ? ' (last: ' + JSON.stringify(last) + ')' : ''));
}

module.exports = {TestHost, until, webFile, WEB_DIR};

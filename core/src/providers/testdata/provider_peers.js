// Points the official OpenAI and Anthropic clients at the scripted model
// server and prints what they made of its streams, as one JSON object.
// Usage: node provider_peers.js <repo root> <server base URL>
'use strict';
const path = require('path');

const [root, base] = process.argv.slice(2);
const peers = path.join(root, 'third_party', 'provider-peers', 'node_modules');
const { OpenAI } = require(path.join(peers, 'openai'));
const { Anthropic } = require(path.join(peers, '@anthropic-ai', 'sdk'));

async function chat() {
  const client = new OpenAI({ apiKey: 'sk-peer', baseURL: base + '/v1', maxRetries: 0 });
  const stream = client.chat.completions.stream({
    model: 'scripted-model',
    messages: [{ role: 'user', content: 'hi' }],
    stream_options: { include_usage: true },
  });
  const chunks = [];
  for await (const chunk of stream) chunks.push(chunk);
  const done = await stream.finalChatCompletion();
  const message = done.choices[0].message;
  return {
    chunks: chunks.length,
    content: message.content,
    tool_calls: (message.tool_calls || []).map((c) => ({ id: c.id, name: c.function.name, arguments: c.function.arguments })),
    finish_reason: done.choices[0].finish_reason,
    usage: done.usage,
  };
}

async function responses() {
  const client = new OpenAI({ apiKey: 'tok-peer', baseURL: base + '/backend-api/codex', maxRetries: 0 });
  const stream = client.responses.stream({ model: 'scripted-model', input: 'hi' });
  const types = [];
  let deltas = '';
  for await (const event of stream) {
    types.push(event.type);
    if (event.type === 'response.output_text.delta') deltas += event.delta;
  }
  const done = await stream.finalResponse();
  // The stream helper leaves `output_text` to the caller; join the message
  // parts the way the client's own non-streaming path does.
  const texts = [];
  for (const item of done.output) {
    if (item.type !== 'message') continue;
    for (const part of item.content) if (part.type === 'output_text') texts.push(part.text);
  }
  return {
    types,
    deltas,
    output_text: texts.join(''),
    items: done.output.map((item) => item.type),
    call: done.output.filter((i) => i.type === 'function_call').map((i) => [i.call_id, i.name, i.arguments])[0] || null,
    usage: done.usage,
  };
}

async function messages() {
  const client = new Anthropic({ apiKey: 'ak-peer', baseURL: base, maxRetries: 0 });
  const stream = client.messages.stream({
    model: 'scripted-model',
    max_tokens: 100,
    messages: [{ role: 'user', content: 'hi' }],
  });
  let text = '';
  stream.on('text', (t) => { text += t; });
  const done = await stream.finalMessage();
  return {
    text,
    blocks: done.content.map((b) => b.type),
    tool_input: (done.content.find((b) => b.type === 'tool_use') || {}).input || null,
    thinking: (done.content.find((b) => b.type === 'thinking') || {}).thinking || null,
    stop_reason: done.stop_reason,
    usage: { input_tokens: done.usage.input_tokens, output_tokens: done.usage.output_tokens },
  };
}

(async () => {
  const out = { chat: await chat(), responses: await responses(), messages: await messages() };
  process.stdout.write(JSON.stringify(out) + '\n');
})().catch((e) => {
  process.stdout.write('peer failed: ' + (e && e.stack ? e.stack : String(e)) + '\n');
  process.exit(1);
});

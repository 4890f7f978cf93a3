// An outside agent on the built-in MCP server: the pinned SDK's client over
// streamable HTTP runs the calls given as JSON on argv[4] and prints one JSON
// object: the tool list (twice) and each call's text or error.
import { pathToFileURL } from 'node:url';
import path from 'node:path';

const [, , url, sdkDir, callsJson] = process.argv;
const load = (rel) => import(pathToFileURL(path.join(sdkDir, 'dist/esm', rel)).href);
const { Client } = await load('client/index.js');
const { StreamableHTTPClientTransport } = await load('client/streamableHttp.js');

const client = new Client({ name: 'outside-agent', version: '1.0.0' });
await client.connect(new StreamableHTTPClientTransport(new URL(url)));
const first = await client.listTools();
const second = await client.listTools();
const calls = [];
for (const [name, args] of JSON.parse(callsJson)) {
  try {
    const result = await client.callTool({ name, arguments: args });
    calls.push({ text: result.content.map((c) => c.text).join('') });
  } catch (e) {
    calls.push({ code: e.code, message: e.message });
  }
}
await client.close();
console.log(JSON.stringify({ tools: first.tools, same: JSON.stringify(first) === JSON.stringify(second), calls }));

// Validates every tool's parameters schema of a dumped tool catalogue with a
// real JSON Schema validator (ajv, pinned in third_party/test-peers):
//   - against the draft-07 and the 2020-12 meta-schemas,
//   - by compiling it in ajv's strict mode (unknown keywords, required
//     properties that are not declared, and the like are errors),
// then checks a few argument objects against the compiled schemas, so the
// schemas accept and refuse what the tool descriptions promise.
//
// Usage: node validate_schemas.js <repo root> <catalogue.json>
// Exit codes: 0 all valid, 1 some schema or case failed, 2 bad usage or
// unreadable input, 3 ajv is not installed.
'use strict';

const fs = require('fs');
const path = require('path');

if (process.argv.length !== 4) {
  console.error('usage: node validate_schemas.js <repo root> <catalogue.json>');
  process.exit(2);
}
const root = process.argv[2];
const modules = path.join(root, 'third_party', 'test-peers', 'node_modules');
if (!fs.existsSync(path.join(modules, 'ajv', 'package.json'))) {
  console.error(`ajv is missing from ${modules}: run scripts/install-deps`);
  process.exit(3);
}
const load = (name) => {
  const mod = require(path.join(modules, name));
  return mod.default || mod;
};
const Ajv07 = load('ajv');
const Ajv2020 = load(path.join('ajv', 'dist', '2020'));

let catalogue;
try {
  catalogue = JSON.parse(fs.readFileSync(process.argv[3], 'utf8'));
} catch (err) {
  console.error(`cannot read the catalogue: ${err.message}`);
  process.exit(2);
}

const options = {
  strict: true,
  strictRequired: true,
  strictTypes: true,
  strictTuples: true,
  allErrors: true,
};
const validators = [
  ['draft-07', new Ajv07(options)],
  ['2020-12', new Ajv2020(options)],
];

const failures = [];
const compiled = new Map();
for (const entry of catalogue) {
  const name = entry && entry.function && entry.function.name;
  const schema = entry && entry.function && entry.function.parameters;
  if (typeof name !== 'string' || typeof schema !== 'object' || schema === null) {
    failures.push(`malformed entry: ${JSON.stringify(entry).slice(0, 120)}`);
    continue;
  }
  for (const [draft, ajv] of validators) {
    if (!ajv.validateSchema(schema)) {
      failures.push(`${name} (${draft} meta-schema): ${ajv.errorsText(ajv.errors)}`);
      continue;
    }
    try {
      const validate = ajv.compile(schema);
      if (draft === 'draft-07') compiled.set(name, validate);
    } catch (err) {
      failures.push(`${name} (${draft} strict compile): ${err.message}`);
    }
  }
}

// [tool, arguments, accepted?]
const cases = [
  ['Restore', {}, true],
  ['Handoff', {}, true],
  ['MissionResume', {}, true],
  ['LoadTools', {}, true],
  ['DismissGuide', {}, true],
  ['Delegate', {}, false],
  ['Delegate', { task: 'audit the parser' }, true],
  ['MemoryRecall', { maxItems: 5.0 }, true],
  ['MemoryScorecard', { maxItems: 2.5 }, true],
  ['BashOutput', { job_id: '3' }, false],
  ['BashOutput', { job_id: 3, wait_seconds: 0 }, true],
  ['ComputerControl', { action: 'zoom', region: { x: 1, y: 2, width: 3 } }, false],
  ['ComputerControl', { action: 'zoom', region: { x: 1, y: 2, width: 3, height: 4 } }, true],
  ['ComputerControl', { action: 'zoom', region: { x: 1.5, y: 2, width: 3, height: 4 } }, false],
  ['ComputerControl', { action: 'zoom', width: 300.5, height: 200 }, true],
  ['ComputerControl', { action: 'fly' }, false],
  ['McpAdd', { name: 'fs' }, true],
  ['McpProbe', { name: 'fs', env: { TOKEN: '${secret:TOKEN}' }, args: ['-y', 'x'] }, true],
  ['McpProbe', { url: 'https://example.com/mcp' }, false],
  ['MissionTodos', { todos: [{ text: 'write tests', status: 'in-progress' }] }, true],
  ['MissionTodos', { todos: [{ status: 'done' }] }, false],
  ['MissionTodos', { todos: [{ text: 'a', status: 'in progress' }] }, false],
  ['AutomationCreate', { title: 't', prompt: 'p', schedule: { kind: 'every-n-seconds', secs: 60 } }, true],
  ['AutomationCreate', { title: 't', prompt: 'p', schedule: { kind: 'hourly' } }, false],
  ['AutomationCreate', { title: 't', prompt: 'p', schedule: {} }, false],
  ['Verify', { mode: 'register', command: 'make test' }, true],
  ['Verify', { mode: 'check' }, false],
  ['CampaignPlan', { title: 't', missions: [{ name: 'a', depends_on: [0], reasoning_effort: 'xhigh' }] }, true],
  ['CampaignPlan', { title: 't', missions: [{ name: 'a', depends_on: ['0'] }] }, false],
  ['CampaignDraft', { title: 't', missions: [] }, false],
  ['CampaignDraft', { goal: 'g', missions: [{ name: 'a', reasoning_effort: 'max' }] }, false],
  ['StartGuide', { steps: [{ title: 'a', body: 'b', open_panel: 'learning-center', advance: 'either' }] }, true],
  ['StartGuide', { title: 'walkthrough' }, false],
  ['OpenPanel', { panel: 'learning-center' }, false],
  ['OpenPanel', { panel: 'account-manager' }, true],
  ['SetSetting', { key: 'theme', value: true }, false],
  ['SetSetting', { key: 'reduced_effects', value: 'on' }, true],
  ['MultiEdit', { file_path: 'a', edits: [{ old_string: 'x', new_string: 'y' }] }, true],
  ['MultiEdit', { file_path: 'a', edits: [{ old_string: 'x' }] }, false],
  ['ExternalGlob', { pattern: '*.md' }, false],
  ['GitHubPrList', { state: 'draft' }, false],
];
for (const [tool, args, expected] of cases) {
  const validate = compiled.get(tool);
  if (!validate) {
    failures.push(`case for ${tool}: no compiled schema`);
    continue;
  }
  const ok = validate(args);
  if (ok !== expected) {
    const why = ok ? 'accepted' : `refused (${validate.errors.map((e) => `${e.instancePath} ${e.message}`).join('; ')})`;
    failures.push(`case for ${tool} ${JSON.stringify(args)}: ${why}, expected ${expected ? 'accepted' : 'refused'}`);
  }
}

if (failures.length > 0) {
  for (const f of failures) console.log(`FAIL ${f}`);
  process.exit(1);
}
console.log(`validated ${catalogue.length} schemas and ${cases.length} argument cases`);

'use strict';
// The page's pure rules: no DOM, no storage, no network. The page script
// starts with this file, and node's test runner loads it on its own.

const SHELL = '@SHELL_VERSION@';
const RELAY_TICKET_PREFIX = '@RELAY_TICKET_PREFIX@';

// ---- texts

function short(text, n) {
  const t = String(text == null ? '' : text).trim();
  if (!t) return '—';
  const chars = Array.from(t);
  return chars.length <= n ? t : chars.slice(0, n - 1).join('') + '…';
}

function plural(n, one, many) {
  return n + (n === 1 ? one : many);
}

// A name as shown (a file, a path, a branch): a direction control, which
// would reorder the letters after it ("\u202eevil.c" read as "c.live"),
// is written out as "<U+202E>". The elements that show names isolate them
// from the text around them (`unicode-bidi: isolate` in the styles).
const DIRECTION_CONTROLS = /[\u061c\u200e\u200f\u202a-\u202e\u2066-\u2069]/g;
function shownName(name) {
  const text = String(name == null ? '' : name)
      .replace(DIRECTION_CONTROLS, (c) => '<U+' + c.charCodeAt(0).toString(16).toUpperCase() + '>');
  return text;
}

function asText(value) {
  if (value == null) return '';
  if (typeof value === 'string') return value;
  if (typeof value === 'object') {
    try {
      return JSON.stringify(value, null, 2);
    } catch (_) {
      return String(value);
    }
  }
  return String(value);
}

function escapeHtml(text) {
  return String(text).replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;');
}

// ---- markdown subset: escapes first, so no markup of the text survives

const MD_CODE = '\u0000';

function mdInline(text) {
  const codes = [];
  let out = text.replace(/`([^`\n]+)`/g, (_, code) => {
    codes.push('<code>' + code + '</code>');
    return MD_CODE + 'i' + (codes.length - 1) + MD_CODE;
  });
  const links = [];
  out = out.replace(/\[([^\]\n]*)\]\((https?:[^\s)]+)\)/g, (_, label, url) => {
    links.push('<a href="' + url.replace(/"/g, '&quot;') + '" target="_blank" rel="noopener noreferrer">');
    return MD_CODE + 'l' + (links.length - 1) + MD_CODE + label + MD_CODE + 'e' + MD_CODE;
  });
  out = out.replace(/~~(?=\S)([^\n]*?\S)~~/g, '<del>$1</del>');
  out = out.replace(/\*\*(?=\S)([^\n]*?\S)\*\*/g, '<strong>$1</strong>');
  out = out.replace(/(^|[^*])\*(?=[^\s*])([^*\n]*?[^\s*])\*(?!\*)/g, '$1<em>$2</em>');
  out = out.replace(/\u0000l(\d+)\u0000/g, (_, i) => links[Number(i)]);
  out = out.replace(/\u0000e\u0000/g, '</a>');
  out = out.replace(/\u0000i(\d+)\u0000/g, (_, i) => codes[Number(i)]);
  return out;
}

const MD_SEPARATOR = /^\s*\|?\s*:?-{3,}:?\s*(\|\s*:?-{3,}:?\s*)*\|?\s*$/;

function mdCells(line) {
  let t = line.trim();
  if (t.startsWith('|')) t = t.slice(1);
  if (t.endsWith('|')) t = t.slice(0, -1);
  return t.split('|').map((c) => c.trim());
}

function mdAlign(cell) {
  const c = cell.trim();
  if (c.startsWith(':') && c.endsWith(':')) return 'center';
  if (c.endsWith(':')) return 'right';
  return 'left';
}

function mdIsBlockStart(line) {
  return /^#{1,3} /.test(line) || line.trim().startsWith(MD_CODE + 'c');
}

function renderMarkdown(source) {
  const blocks = [];
  let text = escapeHtml(String(source == null ? '' : source).replace(/\r\n?/g, '\n'));
  text = text.replace(/```([A-Za-z0-9_+-]*)\n?([\s\S]*?)```/g, (_, lang, code) => {
    const body = code.endsWith('\n') ? code.slice(0, -1) : code;
    const attr = lang ? ' data-lang="' + lang + '"' : '';
    blocks.push('<pre><code' + attr + '>' + body + '</code></pre>');
    return '\n' + MD_CODE + 'c' + (blocks.length - 1) + MD_CODE + '\n';
  });
  const lines = text.split('\n');
  const out = [];
  let para = [];
  const flush = () => {
    if (para.length) out.push('<p>' + para.map(mdInline).join('<br>') + '</p>');
    para = [];
  };
  for (let i = 0; i < lines.length; i++) {
    const line = lines[i];
    const trimmed = line.trim();
    const code = trimmed.match(/^\u0000c(\d+)\u0000$/);
    if (code) {
      flush();
      out.push(blocks[Number(code[1])]);
      continue;
    }
    if (!trimmed) {
      flush();
      continue;
    }
    if (line.includes('|') && i + 1 < lines.length && MD_SEPARATOR.test(lines[i + 1]) &&
        lines[i + 1].includes('-')) {
      flush();
      const head = mdCells(line);
      const aligns = mdCells(lines[i + 1]).map(mdAlign);
      const rows = [];
      let last = null;
      i += 2;
      for (; i < lines.length; i++) {
        const row = lines[i];
        const rt = row.trim();
        if (!rt || !row.includes('|') || mdIsBlockStart(row)) break;
        const continued = last !== null && !rt.startsWith('|') &&
            ((last.raw.startsWith('|') && !last.raw.endsWith('|')) || last.cells.length < head.length);
        if (continued) {
          last.raw = last.raw + ' ' + rt;
          last.cells = mdCells(last.raw);
        } else {
          last = {raw: rt, cells: mdCells(rt)};
          rows.push(last);
        }
      }
      i -= 1;
      const cell = (tag, c, k) =>
        '<' + tag + ' style="text-align:' + (aligns[k] || 'left') + '">' + mdInline(c) + '</' + tag + '>';
      let html = '<table><thead><tr>' + head.map((c, k) => cell('th', c, k)).join('') + '</tr></thead><tbody>';
      for (const r of rows) html += '<tr>' + r.cells.map((c, k) => cell('td', c, k)).join('') + '</tr>';
      out.push(html + '</tbody></table>');
      continue;
    }
    const heading = line.match(/^(#{1,3}) (.*)$/);
    if (heading) {
      flush();
      const n = heading[1].length;
      out.push('<h' + n + '>' + mdInline(heading[2]) + '</h' + n + '>');
      continue;
    }
    if (/^\s*(-{3,}|\*{3,}|_{3,})\s*$/.test(line)) {
      flush();
      out.push('<hr>');
      continue;
    }
    if (line.startsWith('&gt;')) {
      flush();
      const quoted = [];
      for (; i < lines.length && lines[i].startsWith('&gt;'); i++) {
        quoted.push(mdInline(lines[i].slice(4).replace(/^ /, '')));
      }
      i -= 1;
      out.push('<blockquote>' + quoted.join('<br>') + '</blockquote>');
      continue;
    }
    const bullet = /^[-*] (.*)$/;
    const numbered = /^\d+\. (.*)$/;
    if (bullet.test(line) || numbered.test(line)) {
      flush();
      const kind = bullet.test(line) ? bullet : numbered;
      const items = [];
      for (; i < lines.length && kind.test(lines[i]); i++) items.push('<li>' + mdInline(lines[i].match(kind)[1]) + '</li>');
      i -= 1;
      const tag = kind === bullet ? 'ul' : 'ol';
      out.push('<' + tag + '>' + items.join('') + '</' + tag + '>');
      continue;
    }
    para.push(line);
  }
  flush();
  return out.join('');
}

// ---- what an event may carry into the page

function safeImageSrc(src) {
  if (typeof src !== 'string') return '';
  const s = src.trim();
  if (/^data:image\/(png|jpeg|gif|webp)[;,]/i.test(s)) return s;
  if (/^\/(?![\/\\])[^\s\\]*$/.test(s)) return s;
  return '';
}

function safeColor(color) {
  return typeof color === 'string' && /^#([0-9a-fA-F]{3}|[0-9a-fA-F]{6})$/.test(color) ? color : '';
}

function safeHttpUrl(url) {
  if (typeof url !== 'string') return '';
  try {
    const u = new URL(url);
    return u.protocol === 'http:' || u.protocol === 'https:' ? u.href : '';
  } catch (_) {
    return '';
  }
}

// ---- harness prompts and bookkeeping

function isHarnessPrompt(text) {
  const t = String(text == null ? '' : text).trimStart();
  if (!t.trim()) return true;
  return t.startsWith('[') || t.startsWith('Before we wrap up') || t.startsWith('You are running the mission') ||
      t.startsWith('Harness:');
}

function normalisePrompt(text) {
  return String(text == null ? '' : text)
      .replace(/^\s*phone:\s*/i, '')
      .replace(/\s*\[\d+\s+images?\]\s*$/i, '')
      .trim();
}

function samePrompt(a, b) {
  return normalisePrompt(a) === normalisePrompt(b);
}

function isBookkeepingLine(line) {
  return /^\s*(mission\s+complete|mission\s+completed|lesson\s+recorded)\b/i.test(line);
}

function isBookkeeping(text) {
  const lines = String(text == null ? '' : text).split('\n').filter((l) => l.trim());
  return lines.length > 0 && lines.every(isBookkeepingLine);
}

function stripBookkeeping(text) {
  return String(text == null ? '' : text)
      .split(/\n{2,}/)
      .filter((p) => !isBookkeeping(p))
      .join('\n\n');
}

// ---- how a run's tool calls came out (the desktop judges them the same way)

// A failed call's result that says it was refused rather than run:
// "Refused...", "[denied]..." or "Bash refused: ...", behind "[error] " or not.
function isRefusedToolResult(result) {
  let t = String(result == null ? '' : result).trim();
  if (t.startsWith('[error] ')) t = t.slice('[error] '.length).trim();
  return t.startsWith('Refused') || t.startsWith('[denied]') || /^[^\s:\[\]]+ refused:/.test(t);
}

// A call {name, ok, result} that did its work: a Bash call that reports a
// command that exited badly did not.
function callSucceeded(c) {
  if (!c || c.ok === false) return false;
  return !(c.name === 'Bash' && parseBashResult(c.result, true).failed);
}

// 'none' (no calls), 'some-succeeded', 'all-refused' or 'all-failed' for a
// run's calls.
function runCallsOutcome(calls) {
  const list = Array.isArray(calls) ? calls : [];
  if (!list.length) return 'none';
  if (list.some(callSucceeded)) return 'some-succeeded';
  return list.every((c) => c && isRefusedToolResult(c.result)) ? 'all-refused' : 'all-failed';
}

// The words of a run's ending, as the desktop's ending card says them.
function runEndingText(reason, outcome) {
  if (/cancel/i.test(String(reason || ''))) return {word: 'cancelled', title: 'Prompt ended', attention: false};
  if (outcome === 'all-refused') {
    return {word: 'needs attention', title: 'Prompt needs attention', attention: true,
            explanation: 'Every tool call in this run was refused, so the work it needed was not done.'};
  }
  if (outcome === 'all-failed') {
    return {word: 'needs attention', title: 'Prompt needs attention', attention: true,
            explanation: 'No tool call in this run succeeded, so the work it needed was not done.'};
  }
  return {word: 'done', title: 'Prompt finished', attention: false};
}

// ---- tools

const TOOL_CATEGORIES = {
  discovery: {tools: ['Read', 'Glob', 'Grep'], running: 'Searching workspace', done: 'Searched workspace', glyph: 'search'},
  recall: {
    tools: ['FernvalePrepare', 'MemoryRecall', 'MemoryList', 'ProjectEvents', 'SkillsList'],
    running: 'Consulting memory',
    done: 'Consulted memory',
    glyph: 'brain',
  },
  delegate: {tools: ['Delegate'], running: 'Consulting specialists', done: 'Consulted specialists', glyph: 'spark'},
};

function toolCategory(name) {
  for (const key of Object.keys(TOOL_CATEGORIES)) {
    if (TOOL_CATEGORIES[key].tools.includes(name)) return key;
  }
  return null;
}

function toolGlyph(name) {
  const n = String(name || '');
  if (['Read', 'Glob', 'Grep'].includes(n)) return 'search';
  if (['Write', 'Edit', 'MultiEdit', 'ApplyPatch', 'EditSymbol'].includes(n)) return 'pencil';
  if (n === 'Bash') return 'bolt';
  if (['MemoryRemember', 'WikiAppendLog', 'Delegate'].includes(n)) return 'spark';
  if (TOOL_CATEGORIES.recall.tools.includes(n)) return 'brain';
  if (n.startsWith('mcp__')) return 'plug';
  return 'gear';
}

// The label of a group of one category: its running or done label, each
// tool's count in order of first use, and the duration once done.
function toolGroupLabel(category, names, done, duration) {
  const cat = TOOL_CATEGORIES[category];
  const counts = new Map();
  for (const n of names) counts.set(n, (counts.get(n) || 0) + 1);
  let label = done ? cat.done : cat.running;
  for (const [n, c] of counts) label += ' · ' + c + ' ' + String(n).toLowerCase() + (c > 1 ? 's' : '');
  if (done && duration) label += ' · ' + duration;
  return label;
}

function bashCommand(summary) {
  let s = String(summary == null ? '' : summary).trim();
  s = s.replace(/^Bash(\s*\(background\))?\s*/, '');
  s = s.replace(/^\$ /, '');
  if (Array.from(s).length > 72) s = Array.from(s).slice(0, 69).join('') + '…';
  return s;
}

function toolPreview(name, summary) {
  if (name === 'Bash') return '$ ' + bashCommand(summary);
  let s = String(summary == null ? '' : summary).trim();
  if (name && s.startsWith(name)) {
    const rest = s.slice(name.length).replace(/^[\s:]+/, '');
    if (rest) s = rest;
  }
  const words = s.split(/\s+/);
  if (words.length > 1 && words[0] === words[1]) s = s.slice(words[0].length).trimStart();
  return s;
}

function delegateName(summary) {
  const m = String(summary == null ? '' : summary).match(/^\s*Delegate\s*(?:→|->)\s*([^:]+?)\s*:/);
  return m && m[1] ? m[1] : 'specialist';
}

function delegateTask(summary) {
  const s = String(summary == null ? '' : summary);
  const at = s.indexOf(':');
  return at >= 0 ? s.slice(at + 1).trim() : '';
}

// A touched file: Write, Edit and MultiEdit summaries begin with the tool
// name and the path.
function touchedPath(name, summary) {
  if (!['Write', 'Edit', 'MultiEdit'].includes(name)) return '';
  const m = String(summary == null ? '' : summary).match(/^(\S+)\s+(\S+)/);
  if (!m || m[1] !== name || m[2].startsWith('(n')) return '';
  return m[2];
}

function formatDuration(ms) {
  if (ms == null || typeof ms !== 'number' || !isFinite(ms) || ms < 0) return '';
  if (ms < 950) return Math.round(ms) + 'ms';
  if (ms < 60000) {
    const s = ms / 1000;
    return (s < 9.5 ? (Math.round(ms / 100) / 10).toFixed(1) : String(Math.round(s))) + 's';
  }
  let minutes = Math.floor(ms / 60000);
  let seconds = Math.round((ms - minutes * 60000) / 1000);
  if (seconds === 60) {
    minutes += 1;
    seconds = 0;
  }
  return minutes + 'm' + seconds + 's';
}

// ---- Bash results

function parseBashResult(result, ok) {
  const card = {command: '', exit: '', lines: [], failed: ok === false};
  let errors = false;
  for (const raw of String(result == null ? '' : result).split('\n')) {
    const line = raw.replace(/\r$/, '');
    if (!card.command && line.startsWith('$ ')) {
      card.command = line.slice(2);
    } else if (line.trim() === 'stdout:') {
      errors = false;
    } else if (line.trim() === 'stderr:') {
      errors = true;
    } else if (line.trim() === '(no stdout)') {
      continue;
    } else if (/^(exit |\[exit |\[killed)/.test(line.trim())) {
      card.exit = line.trim().replace(/[\[\]]/g, '').trim();
    } else {
      card.lines.push({text: line, stderr: errors});
    }
  }
  while (card.lines.length && !card.lines[card.lines.length - 1].text.trim()) card.lines.pop();
  if (card.exit && !card.exit.includes('exit 0') && !/(^|\s)0$/.test(card.exit)) card.failed = true;
  for (const l of card.lines) l.red = /^(error:|Error:)/.test(l.text) || (l.stderr && card.failed);
  card.count = card.lines.length;
  card.countText = plural(card.count, ' line', ' lines');
  card.expanded = card.failed && card.count <= 20;
  const nonEmpty = card.lines.filter((l) => l.text.trim());
  card.tail = nonEmpty.slice(-4);
  card.tailNote = card.count > 4 ? '... showing last ' + card.tail.length + ' of ' + card.count + ' output lines' : '';
  return card;
}

// ---- focus mode

const FOCUS_FAMILIES = {
  files: {running: 'Reviewing project files…', done: 'Reviewed project files', phrase: 'read files'},
  edits: {running: 'Updating project files…', done: 'Updated project files', phrase: 'read files'},
  context: {running: 'Reviewing project context…', done: 'Reviewed project context', phrase: 'reviewed context'},
  checks: {running: 'Running checks…', done: 'Ran checks', phrase: 'ran commands'},
  planning: {running: 'Planning the work…', done: 'Planned the work', phrase: 'updated the plan'},
  plan: {running: 'Updating the work plan…', done: 'Updated the work plan', phrase: 'updated the plan'},
  specialist: {running: 'Waiting on specialists…', done: 'Consulted a specialist', phrase: 'consulted a specialist'},
  task: {running: 'Working on the task…', done: 'Completed an action', phrase: 'worked on the task'},
};

const FOCUS_HEADLINES = {
  'read files': 'Read and updated files',
  'reviewed context': 'Reviewed project context',
  'ran commands': 'Ran verification checks',
  'updated the plan': 'Updated the work plan',
  'consulted a specialist': 'Consulted a specialist',
};

function focusFamily(name) {
  const n = String(name || '');
  let key = 'task';
  if (['Read', 'ReadSymbol', 'Grep', 'Glob', 'CodeSearch', 'RepoMap', 'Definition', 'References', 'Callees', 'Callers']
          .includes(n)) key = 'files';
  else if (['FernvalePrepare', 'MossvanePrepare', 'MemoryRecall', 'MemoryList', 'ProjectEvents', 'SkillsList',
            'BrainSearch'].includes(n)) key = 'context';
  else if (['Write', 'Edit', 'MultiEdit', 'ApplyPatch', 'EditSymbol'].includes(n)) key = 'edits';
  else if (n === 'Bash' || n === 'Verify') key = 'checks';
  else if (n === 'CampaignPlan' || n === 'CampaignDraft') key = 'planning';
  else if (n.startsWith('Mission') || n.startsWith('Campaign')) key = 'plan';
  else if (n === 'Delegate') key = 'specialist';
  return Object.assign({key}, FOCUS_FAMILIES[key]);
}

function specialistsWaitLabel(names) {
  return names.length === 1 ? 'Waiting on ' + names[0] + '…' : 'Waiting on specialists…';
}

// items: [{family (a key of FOCUS_FAMILIES), ok}]
function focusHeadline(items) {
  if (items.some((i) => i.ok === false)) return 'An action needs attention';
  const phrases = [];
  for (const i of items) {
    const p = (FOCUS_FAMILIES[i.family] || FOCUS_FAMILIES.task).phrase;
    if (!phrases.includes(p)) phrases.push(p);
  }
  if (phrases.length === 1 && FOCUS_HEADLINES[phrases[0]]) return FOCUS_HEADLINES[phrases[0]];
  const first = phrases.slice(0, 3);
  let text = first.length > 1 ? first.slice(0, -1).join(', ') + ' and ' + first[first.length - 1] : first[0] || '';
  return text ? text.charAt(0).toUpperCase() + text.slice(1) : '';
}

function focusCountText(count, failed) {
  return plural(count, ' action', ' actions') + (failed ? ' · needs attention' : '');
}

// Notes focus mode keeps out of the transcript.
function isFocusHiddenNote(text) {
  const t = String(text == null ? '' : text);
  if (t.startsWith('∑') || t.startsWith('◫ context')) return true;
  if (/↑\s*\d+\s*↓\s*\d+\s*Σ\s*\d+/.test(t)) return true;
  if (/^◎ recalled \d+ memor(y|ies)$/.test(t.trim())) return true;
  if (t.startsWith('Mission card is stale —')) return true;
  return isBookkeeping(t);
}

function isFocusHiddenHook(event, status, detail) {
  const e = String(event || '');
  const s = String(status || '').toLowerCase();
  const d = String(detail || '');
  const none = d === 'No ' + e + ' hooks configured.';
  if ((e === 'SessionStart' || e === 'UserPromptSubmitted') && s.includes('skip') && none) return true;
  if (e === 'RunFinished' || e === 'PreMissionComplete') {
    if (s.includes('skip') && none) return true;
    if (new RegExp('^Ran \\d+ ' + e + ' hook\\(s\\)\\.$').test(d)) return true;
  }
  return false;
}

// ---- composer

const BUILTIN_SLASH = [
  {trigger: 'clear', kind: 'builtin', desc: 'Fold this season into Memory and start a fresh rail (same chat).'},
  {trigger: 'compact', kind: 'builtin', desc: 'Compact older context now — frees room, keeps your transcript (lossless).'},
  {trigger: 'tidy', kind: 'builtin', desc: 'Walk through cleaning this project’s chat + memory.'},
];

function slashQuery(text) {
  const t = String(text || '');
  if (!t.startsWith('/') || t.includes('\n')) return null;
  const rest = t.slice(1);
  const space = rest.search(/\s/);
  return space < 0 ? rest : rest.slice(0, space);
}

function slashScore(trigger, query) {
  const t = String(trigger || '').toLowerCase();
  const q = String(query || '').toLowerCase();
  if (!q) return 1;
  if (t === q) return 100;
  if (t.startsWith(q)) return 50;
  if (t.includes(q)) return 25;
  return 0;
}

function rankByScore(items, score, limit) {
  return items
      .map((item, index) => ({item, index, score: score(item)}))
      .filter((r) => r.score > 0)
      .sort((a, b) => b.score - a.score || a.index - b.index)
      .slice(0, limit)
      .map((r) => r.item);
}

function rankSlash(catalog, query) {
  return rankByScore(catalog, (c) => slashScore(c.trigger, query), 8);
}

// The mention at the end of the box: its start and query, or null.
function fileMention(text) {
  const m = String(text || '').match(/(^|\s)@([^\s@"'`,;:)\]}]*)$/);
  if (!m) return null;
  return {start: m.index + m[1].length, query: m[2]};
}

// Null when the path is left out.
function fileScore(path, query) {
  const p = String(path || '').toLowerCase();
  const q = String(query || '').toLowerCase().replace(/\\/g, '/');
  let base = 0;
  if (!q) base = 1;
  else if (p === q) base = 1000;
  else if (p.startsWith(q)) base = 800;
  else if (p.slice(p.lastIndexOf('/') + 1).startsWith(q)) base = 650;
  else if (p.includes(q)) base = 400;
  return base ? base - Math.min(p.length, 120) : null;
}

function rankFiles(paths, query) {
  return paths
      .map((path, index) => ({path, index, score: fileScore(path, query)}))
      .filter((r) => r.score !== null)
      .sort((a, b) => b.score - a.score || a.index - b.index)
      .slice(0, 8)
      .map((r) => r.path);
}

function slashEmptyText(query) {
  return query ? 'No matching commands' : 'Type a command';
}

function fileEmptyText(loading, hasIndex) {
  if (loading) return 'Loading project files…';
  return hasIndex ? 'No matching files' : 'Waiting for project files…';
}

const EFFORT_LABELS = {
  auto: 'Auto', none: 'None', minimal: 'Minimal', low: 'Light', medium: 'Medium', high: 'High', xhigh: 'Extra high',
  ultra: 'Ultra',
};
const DEFAULT_EFFORTS = ['auto', 'none', 'minimal', 'low', 'medium', 'high', 'xhigh', 'ultra'];

function effortLabel(id) {
  return EFFORT_LABELS[id] || String(id);
}

function shortMode(mode) {
  const m = String(mode || '');
  const lower = m.toLowerCase();
  if (lower === 'plan') return 'Plan';
  if (lower.startsWith('full')) return 'Full';
  if (lower.includes('accept')) return 'Accept';
  return short(m, 10);
}

function settingsChipText(model, effort, effortSupported, mode, compact) {
  const parts = [short(model, compact ? 10 : 16)];
  if (effortSupported) parts.push(short(effort, compact ? 6 : 10));
  parts.push(shortMode(mode));
  return parts.join(' · ');
}

// A ReasoningEffort event as the composer keeps it.
function readEffort(data) {
  const d = data && typeof data === 'object' ? data : {};
  const options = Array.isArray(d.options) && d.options.length ? d.options.map(String) : DEFAULT_EFFORTS.slice();
  let effort = String(d.effort == null ? '' : d.effort).toLowerCase();
  if (!options.includes(effort)) effort = options[0];
  const label = typeof d.label === 'string' && d.label.trim() ? d.label : effortLabel(effort);
  return {options, supported: d.supported === true, effort, label};
}

function imageCountSuffix(n) {
  return n ? ' [' + n + (n === 1 ? ' image' : ' images') + ']' : '';
}

// Whether a picked image can be sent as it is.
function keepImageAsIs(type, width, height, size) {
  return (type === 'image/jpeg' || type === 'image/webp') && Math.max(width, height) <= 1280 && size <= 400 * 1024;
}

function scaledSize(width, height, limit) {
  const longer = Math.max(width, height);
  if (longer <= limit) return {width, height};
  const f = limit / longer;
  return {width: Math.max(1, Math.round(width * f)), height: Math.max(1, Math.round(height * f))};
}

// ---- link

// Every frame the page may send, by type; "Ping" is the keep-alive.
const PAGE_FRAME_TYPES = new Set([
  'Prompt', 'QueuePrompt', 'Steer', 'Cancel', 'SetModel', 'SetReasoningEffort', 'SetMode', 'Answer', 'SetProject',
  'SwitchSession', 'Resync', 'Ping', 'FocusMission', 'ResumeMission', 'FocusCampaign', 'StartCampaign', 'AbortCampaign',
  'CampaignLaunchTest', 'CampaignMerge', 'CampaignDraftPr', 'GetProgress', 'Dequeue', 'SetQueuePaused', 'DraftAdd',
  'DraftEdit', 'DraftRemove', 'DraftRun', 'GetDraft', 'DraftMove', 'SyncSourceControl', 'StageAllSourceControl',
  'CommitSourceControl', 'GetFileDiff', 'KillBgJob', 'GetMcpHub', 'SetMcpSecret', 'SubscribePush', 'UnsubscribePush',
  'Reauthenticate',
]);

function retryDelay(retries) {
  return Math.min(1000 + 750 * retries, 6000);
}

function validRelayTicket(ticket) {
  return typeof ticket === 'string' && ticket.startsWith(RELAY_TICKET_PREFIX) && ticket.length > 40;
}

function validPhoneToken(token) {
  return typeof token === 'string' && token.length >= 40;
}

function linkHelpText(l) {
  if (l.phoneToken) return 'Mossvane desktop is unavailable. Keep this phone open and it will reconnect when the desktop returns.';
  if (l.relayTicket) return 'This managed relay pairing link expired or was already used. Generate a fresh phone link in Mossvane.';
  if (l.room && l.key) {
    return 'Relay connection closed. Check that Mossvane is open, the desktop relay URL still matches this relay, and the room/key link was copied completely.';
  }
  if (l.room) return 'Relay link is missing its access key. Re-scan the relay QR from Mossvane.';
  if (!l.token) {
    return 'Mossvane may require pairing. In Mossvane, open Connect a phone, generate a pairing QR, and scan it with this phone.';
  }
  return 'Could not reach the desktop. Check Tailscale Serve, that Mossvane is running, and that this device has not been revoked.';
}

function socketPath(l) {
  if (l.relayTicket || l.phoneToken) return '/relay/cloud/phone?ticket=' + encodeURIComponent(l.ticket || '');
  if (l.room) return '/relay/phone/' + encodeURIComponent(l.room) + (l.key ? '?key=' + encodeURIComponent(l.key) : '');
  return '/watch' + (l.token ? '?token=' + encodeURIComponent(l.token) : '');
}

function installQuery(relayed, installHost) {
  return '?via=' + (relayed ? 'relay' : 'tailscale') + (installHost ? '&host=' + encodeURIComponent(installHost) : '');
}

function transcriptKey(root, seq) {
  const r = String(root == null ? '' : root).replace(/^\\\\\?\\/, '').replace(/\//g, '\\').toLowerCase();
  return r + '::' + seq;
}

function unseenText(n) {
  return (n === 1 ? '1 new update' : n + ' new updates') + ' · Jump to latest';
}

// ---- deck

// FNV-1a over the first UTF-16 unit of each character, as 32-bit unsigned.
function fnv1a(text) {
  let h = 2166136261 >>> 0;
  for (const ch of String(text)) {
    h ^= ch.charCodeAt(0);
    h = Math.imul(h, 16777619) >>> 0;
  }
  return h >>> 0;
}

function agentFrequency(id) {
  const key = id ? String(id) : 'operator';
  return (140 + (fnv1a(key) % 450) / 100).toFixed(2);
}

// Maps n to [0, 1]; unsigned 32-bit arithmetic, logical shifts.
function intHash(n) {
  let x = n >>> 0;
  x = Math.imul(x, 747796405) >>> 0;
  x = (x + 2891336453) >>> 0;
  const r = (x >>> 28) + 4;
  x = Math.imul(((x >>> r) ^ x) >>> 0, 277803737) >>> 0;
  x = (x ^ (x >>> 22)) >>> 0;
  return (x & 0xffffff) / 0xffffff;
}

// Five digits redrawn 15 times a second while the call is being placed.
function dialReadout(seconds) {
  const base = Math.floor(15 * seconds);
  let digits = '';
  for (let i = 1; i <= 5; i++) digits += String(Math.floor(intHash(base + i) * 10) % 10);
  return digits.slice(0, 3) + '.' + digits.slice(3);
}

// Glitch strength of a connected agent at a time; 0 between bursts.
function burstStrength(seconds) {
  const window = Math.floor(seconds / 0.6);
  if (intHash((window ^ 0x51ed2a9f) >>> 0) < 0.86) return 0;
  const duration = 0.1 + 0.16 * intHash((window ^ 0xbeef) >>> 0);
  const t = seconds - window * 0.6;
  if (t >= duration) return 0;
  return (1 - t / duration) * (0.55 + 0.45 * intHash((window ^ 0x1234) >>> 0));
}

function dialGlitchStrength(seconds) {
  return 0.62 + 0.33 * intHash(Math.floor(13 * seconds));
}

// The bands of one glitched picture: fractions of the height and a
// sideways offset in pixels; a tear line when one is drawn.
function glitchBands(seconds, width, strength) {
  if (!(strength > 0.02)) return {bands: [], tear: null};
  const seed = Math.floor(120 * seconds);
  const count = 2 + Math.floor(3 * intHash(seed));
  const bands = [];
  for (let b = 0; b < count; b++) {
    const s = (seed + 4099 * b) >>> 0;
    const top = 0.85 * intHash(s);
    const bottom = Math.min(1, top + 0.05 + 0.12 * intHash((s ^ 0xa5a5) >>> 0));
    const offset = (intHash((s ^ 0x55aa) >>> 0) - 0.5) * width * 0.22 * strength;
    bands.push({top, bottom, offset, tint: (110 * strength) / 255});
  }
  const tear = intHash((seed ^ 0x7777) >>> 0) > 0.5 ? {at: intHash((seed ^ 0x3131) >>> 0), opacity: (70 * strength) / 255} : null;
  return {bands, tear};
}

const KATAKANA = Array.from({length: 56}, (_, i) => String.fromCharCode(0xff66 + i));

function tailGlyph(seconds, seed, i, tailLength) {
  const sum = ((Math.floor(48 * seconds) >>> 0) + (Math.floor(seed * 40503) >>> 0) + (Math.floor(97 * i) >>> 0) +
               (Math.floor(13 * tailLength) >>> 0)) >>> 0;
  return KATAKANA[(Math.imul(sum, 2654435761) >>> 0) % 56];
}

// The decoding picture of a message `elapsed` seconds after it began.
function decodeFrame(text, elapsed, seconds, seed) {
  const chars = Array.from(String(text));
  const n = chars.length;
  const span = Math.min(2.2, Math.max(0.5, 0.055 * n));
  const t = Math.max(0, Math.min(1, elapsed / span));
  const shown = Math.floor(t * n);
  if (shown >= n) return {text: chars.join(''), tail: [], caret: (0.9 * seconds) % 1 < 0.5};
  const tailLength = Math.min(8, n - shown);
  const tail = [];
  for (let i = 0; i < tailLength; i++) {
    tail.push({glyph: tailGlyph(seconds, seed, i, tailLength), opacity: tailLength > 1 ? 1 - (0.55 * i) / (tailLength - 1) : 1});
  }
  return {text: chars.slice(0, shown).join(''), tail, caret: false};
}

const APPROVAL_PREFIXES = ['approve-', 'setting-', 'hook-approval-', 'review-'];

function isApprovalId(id) {
  const s = String(id || '');
  return APPROVAL_PREFIXES.some((p) => s.startsWith(p));
}

// The text an answer sends: for multiple choice the chosen options then the
// typed text; otherwise the typed text or the first chosen option.
function answerText(multi, selected, typed) {
  const own = String(typed || '').trim();
  if (multi) return selected.concat(own ? [own] : []).join(', ');
  return own || selected[0] || '';
}

const MEMORY_TOOL = /^(FernvalePrepare|Memory|Project|Wiki|Skills|Recall|Brain)/i;

function memoryLight(toolName) {
  return MEMORY_TOOL.test(String(toolName || '')) ? 'ledDb' : 'ledFs';
}

function memoryStrength(d) {
  const v = typeof d === 'number' ? d : d && typeof d === 'object' ? Number(d.strength) : NaN;
  return Number.isFinite(v) ? Math.max(0, Math.min(1, v)) : 0;
}

function recalledBadge(n) {
  return n > 99 ? '99' : n > 0 ? String(n) : '';
}

function faceExpression(phase, running, connected) {
  if (/error|failed|blocked/i.test(String(phase || ''))) return 'error';
  if (running && connected) return 'execute';
  return 'idle';
}

function memoryTitle(text) {
  const line = String(text || '').split('\n').map((l) => l.trim()).find((l) => l) || '';
  return short(line, 72);
}

// Recalled memories (at most 24) grouped by kind in order of first sight.
function groupMemories(list) {
  const groups = [];
  for (const m of (Array.isArray(list) ? list : []).slice(0, 24)) {
    if (!m || typeof m !== 'object') continue;
    const kind = String(m.kind || 'memory');
    let g = groups.find((x) => x.kind === kind);
    if (!g) groups.push((g = {kind, items: []}));
    const text = asText(m.text != null ? m.text : m.summary);
    g.items.push({title: memoryTitle(text), text});
  }
  return groups;
}

// The strip's words for the live specialists.
function specialistsText(names) {
  if (!names.length) return '';
  const more = names.length > 2 ? ' +' + (names.length - 2) : '';
  return names.slice(0, 2).join(' · ') + more;
}

// ---- queue manager

function queueDotText(count) {
  return count > 9 ? '9+' : count > 0 ? String(count) : '';
}

function queueTitle(paused) {
  return paused ? 'Queue manager - paused (will not auto-run)' : 'Queue manager - live';
}

function queueLabel(count) {
  return count > 0 ? 'Open queue manager, ' + count + ' items' : 'Open queue manager';
}

// A Queue event that is not an object leaves an empty, live queue.
function readQueue(d) {
  if (!d || typeof d !== 'object' || Array.isArray(d)) return {paused: false, running: [], drafts: []};
  const list = (v) => (Array.isArray(v) ? v.filter((e) => e && typeof e === 'object') : []);
  return {paused: d.paused === true, running: list(d.running), drafts: list(d.drafts)};
}

// What saving the editor sends: an emptied draft is removed rather than
// kept blank.
function draftSaveKind(editingId, text, imageCount) {
  const empty = !String(text || '').trim() && !imageCount;
  if (editingId == null) return empty ? 'none' : 'add';
  return empty ? 'remove' : 'edit';
}

function runningNote(text) {
  const t = String(text || '').trim();
  return '▶ running · ' + (t ? short(t, 60) : '(image)');
}

// ---- push rules

const AWAY_RULES = [
  ['asks', 'Agent needs an answer', 'A prompt that needs your decision.'],
  ['failures', 'Run errors', 'A run stops with an error.'],
  ['attention', 'Campaign needs attention', 'A campaign is blocked, paused, or stalled.'],
  ['completion', 'Finished work', 'A run or campaign completes successfully.'],
];

// The four rules from their stored text: on unless stored false, except
// finished work, which is on only when stored true.
function readAwayRules(stored) {
  let raw = null;
  try {
    raw = stored ? JSON.parse(stored) : null;
  } catch (_) {}
  const o = raw && typeof raw === 'object' && !Array.isArray(raw) ? raw : {};
  return {asks: o.asks !== false, failures: o.failures !== false, attention: o.attention !== false,
          completion: o.completion === true};
}

// The subscription body: the browser's subscription plus the rules. The
// rules go even before the operator has touched them, so the desktop never
// pushes a kind the sheet shows as off.
function subscriptionBody(subscription, stored) {
  const body = Object.assign({}, subscription);
  body.away = readAwayRules(stored);
  return body;
}

function base64UrlBytes(text) {
  const clean = String(text || '').replace(/-/g, '+').replace(/_/g, '/');
  const padded = clean + '='.repeat((4 - (clean.length % 4)) % 4);
  const bin = typeof atob === 'function' ? atob(padded) : Buffer.from(padded, 'base64').toString('binary');
  const out = new Uint8Array(bin.length);
  for (let i = 0; i < bin.length; i++) out[i] = bin.charCodeAt(i);
  return out;
}

function pushSubscribePath(token) {
  return '/push/subscribe' + (token ? '?token=' + encodeURIComponent(token) : '');
}

// ---- background tasks

function jobElapsedSecs(job, nowMs) {
  const base = Math.max(0, Number(job && job.elapsed_secs) || 0);
  const started = Number(job && job.started_unix_ms);
  if (job && job.running && started > 0) return Math.max(base, Math.floor((nowMs - started) / 1000));
  return base;
}

function elapsedText(secs) {
  const s = Math.max(0, Math.floor(secs));
  if (s < 60) return s + 's';
  if (s < 3600) return Math.floor(s / 60) + 'm';
  return Math.floor(s / 3600) + 'h ' + Math.floor((s % 3600) / 60) + 'm';
}

function jobStateText(job, nowMs) {
  if (job.running) return elapsedText(jobElapsedSecs(job, nowMs));
  return job.exit != null && job.exit !== 0 ? 'exit ' + job.exit : 'done';
}

function tasksWord(n) {
  return n === 1 ? 'task' : 'tasks';
}

// ---- missions and campaigns

function statusDone(status) {
  return /done|complete/i.test(String(status || ''));
}

function statusLive(status) {
  const s = String(status || '');
  return /in.progress/i.test(s) || /^running$/i.test(s.trim()) || /claimed/i.test(s);
}

function statusNeedsAttention(status) {
  return /block|fail|stuck|paused/i.test(String(status || ''));
}

function missionCardDone(status) {
  return /^(done|complete|completed|finished|closed|verified)$/i.test(String(status || '').trim());
}

function statusDotColour(status) {
  const s = String(status || '');
  if (/done|complete/i.test(s)) return '#3fae5a';
  if (/progress|review|claimed|assigned/i.test(s)) return '#d8a200';
  if (/block|fail/i.test(s)) return '#d05757';
  return '#82868e';
}

// A checklist item's state: "done", "progress" or "open".
function todoState(status) {
  const s = String(status || '');
  if (/done|complete/i.test(s)) return 'done';
  if (/in[ \-_]?progress|active|doing/i.test(s)) return 'progress';
  return 'open';
}

function missionDeps(m) {
  return Array.isArray(m && m.deps) ? m.deps.map((d) => String(d)) : [];
}

// Missions in dependency order: each comes after the missions of the list
// it waits for; what a cycle leaves over follows in list order.
function dependencyOrder(missions) {
  const list = (Array.isArray(missions) ? missions : []).filter((m) => m && typeof m === 'object');
  const ids = new Set(list.map((m) => String(m.id)));
  const waiting = list.map((m) => new Set(missionDeps(m).filter((d) => ids.has(d) && d !== String(m.id))));
  const placed = new Array(list.length).fill(false);
  const queue = [];
  list.forEach((m, i) => {
    if (!waiting[i].size) queue.push(i);
  });
  const out = [];
  while (queue.length) {
    const i = queue.shift();
    if (placed[i]) continue;
    placed[i] = true;
    out.push(list[i]);
    const id = String(list[i].id);
    list.forEach((m, j) => {
      if (placed[j] || !waiting[j].has(id)) return;
      waiting[j].delete(id);
      if (!waiting[j].size) queue.push(j);
    });
  }
  list.forEach((m, i) => {
    if (!placed[i]) out.push(m);
  });
  return out;
}

function campaignTitleOf(m) {
  return String((m && (m.campaign_title || m.campaignTitle)) || '');
}

function campaignKind(missions) {
  if (missions.some((m) => statusNeedsAttention(m.status))) return 'blocked';
  if (missions.some((m) => statusLive(m.status))) return 'running';
  if (missions.length && missions.every((m) => statusDone(m.status))) return 'review';
  return 'ready';
}

// The board's campaigns in order of first appearance, each with its
// missions in dependency order, its counts, kind and focus mission.
function campaignGroups(board) {
  const byId = new Map();
  for (const m of Array.isArray(board) ? board : []) {
    if (!m || typeof m !== 'object' || m.campaign == null || String(m.campaign) === '') continue;
    const id = String(m.campaign);
    if (!byId.has(id)) byId.set(id, {id, title: '', list: []});
    const g = byId.get(id);
    g.list.push(m);
    if (campaignTitleOf(m)) g.title = campaignTitleOf(m);
  }
  return Array.from(byId.values()).map((g) => {
    const missions = dependencyOrder(g.list);
    const focus = missions.find((m) => statusNeedsAttention(m.status)) || missions.find((m) => statusLive(m.status)) ||
        missions.find((m) => !statusDone(m.status)) || missions[0];
    return {
      id: g.id, title: g.title || g.id, missions, done: missions.filter((m) => statusDone(m.status)).length,
      live: missions.filter((m) => statusLive(m.status)).length,
      blocked: missions.filter((m) => statusNeedsAttention(m.status)).length, kind: campaignKind(missions), focus,
    };
  });
}

const CAMPAIGN_STATE_TEXT = {blocked: 'needs attention', running: 'running', review: 'ready for review', ready: 'idle'};

// The campaign sheet's actions for a group of `kind`: [label, frame type].
function campaignActions(kind) {
  const out = [['Open on desk', 'FocusCampaign']];
  if (kind === 'ready') out.push(['Start', 'StartCampaign']);
  if (kind === 'blocked' || kind === 'running') out.push(['Continue', 'StartCampaign']);
  if (kind === 'review') out.push(['Launch test', 'CampaignLaunchTest'], ['Merge to main', 'CampaignMerge']);
  else out.push(['Abort', 'AbortCampaign']);
  return out;
}

function campaignCardKind(kind) {
  return /^(readyforreview|ready_for_review|finish)$/i.test(String(kind || '')) ? 'finish' : 'create';
}

function missionTitle(m) {
  return String((m && (m.title || m.id)) || '');
}

// The attention inbox's items, newest facts first as the sheet lists them.
// `attention` is null until the desktop has sent its own rows.
function attentionItems({ask, attention, board, traffic, lastRunError}) {
  const items = [];
  if (ask && ask.pending) {
    items.push({kind: 'ask', title: ask.approval ? 'Approval needed' : 'Agent needs an answer', body: ask.question,
                action: 'Answer now'});
  }
  if (Array.isArray(attention)) {
    for (const row of attention) {
      if (!row || typeof row !== 'object') continue;
      const target = row.target && typeof row.target === 'object' ? row.target : null;
      if (ask && ask.pending && target && /question|ask/i.test(String(target.kind || '')) &&
          String(target.id) === String(ask.id)) continue;
      if (ask && ask.pending && row.id != null && String(row.id) === String(ask.id)) continue;
      items.push({kind: /error|failure/i.test(String(row.kind || '')) ? 'err' : 'warn',
                  title: String(row.title || 'Needs attention'), body: String(row.source || ''),
                  action: String(row.action || 'Review'), target, desk: true});
    }
  } else {
    const blocked = (Array.isArray(board) ? board : []).filter((m) => m && statusNeedsAttention(m.status));
    if (blocked.length) {
      items.push({kind: 'warn', title: blocked.length + ' blocked campaign ' + (blocked.length === 1 ? 'step' : 'steps'),
                  body: missionTitle(blocked[0]) + ' · ' + String(blocked[0].status || ''), action: 'Review campaign'});
    }
    const asks = Number(traffic && traffic.pending_asks) || 0;
    if (asks > 0 && !(ask && ask.pending)) {
      items.push({kind: 'ask', title: 'Waiting for your answer',
                  body: asks + ' agent question' + (asks === 1 ? ' is' : 's are') + ' waiting on the desktop.',
                  action: 'Review transcript', transcript: true});
    }
  }
  if (lastRunError) items.push({kind: 'err', title: 'Latest run error', body: String(lastRunError), action: 'Review transcript'});
  return items;
}

// ---- menu drawer

// The drawer's "Go" entries in their order, each with the sheet it opens, a
// count (null where there is none to show) and whether it is marked for a
// look. Inbox is offered only while something needs attention.
function drawerGoEntries({attentionCount, board, sourceControl, mcpHub, queue, bgJobs}) {
  const entries = [];
  const attention = Number(attentionCount) || 0;
  if (attention > 0) entries.push({label: 'Inbox', sheet: 'attention', count: attention, marked: true});
  const groups = campaignGroups(board);
  entries.push({label: 'Campaigns', sheet: 'campaigns', count: groups.length,
                marked: groups.some((g) => g.kind === 'running' || g.kind === 'blocked')});
  entries.push({label: 'Mission board', sheet: 'board', count: null, marked: false});
  const scm = sourceControl && typeof sourceControl === 'object' && sourceControl.is_repo ? sourceControl : null;
  let changed = null;
  let drift = false;
  if (scm) {
    const paths = new Set();
    for (const key of ['conflicted', 'staged', 'unstaged', 'untracked']) {
      if (Array.isArray(scm[key])) for (const p of scm[key]) paths.add(String(p));
    }
    changed = paths.size;
    drift = !!String(scm.upstream || '').trim() && ((Number(scm.ahead) || 0) > 0 || (Number(scm.behind) || 0) > 0);
  }
  entries.push({label: 'Source control', sheet: 'sourceControl', count: changed, marked: drift});
  const hub = mcpHub && typeof mcpHub === 'object' ? mcpHub : null;
  const servers = hub && Array.isArray(hub.servers) ? hub.servers.filter((s) => s && typeof s === 'object') : [];
  entries.push({label: 'Capabilities', sheet: 'capabilities', count: hub ? servers.length : null,
                marked: servers.some((s) => Array.isArray(s.missing) && s.missing.length > 0)});
  const q = queue && typeof queue === 'object' ? queue : {paused: false};
  const queued = (Array.isArray(q.running) ? q.running.length : 0) + (Array.isArray(q.drafts) ? q.drafts.length : 0);
  entries.push({label: 'Queue manager', sheet: 'queue', count: q.paused && !queued ? 'hold' : queued,
                marked: q.paused === true});
  const running = (Array.isArray(bgJobs) ? bgJobs : []).filter((j) => j && j.running).length;
  entries.push({label: 'Tasks', sheet: 'tasks', count: running, marked: false});
  entries.push({label: 'Agent traffic', sheet: 'traffic', count: null, marked: false});
  entries.push({label: 'Progress', sheet: 'progress', count: null, marked: false});
  return entries;
}

function drawerEntryText(entry) {
  return entry.count == null ? entry.label : entry.label + ' · ' + entry.count;
}

if (typeof module !== 'undefined' && module.exports) {
  module.exports = {
    SHELL, RELAY_TICKET_PREFIX, short, plural, shownName, asText, escapeHtml, renderMarkdown, safeImageSrc, safeColor,
    safeHttpUrl, isHarnessPrompt, samePrompt, isBookkeeping, stripBookkeeping, toolCategory, toolGlyph,
    toolGroupLabel, toolPreview, bashCommand, delegateName, touchedPath, formatDuration, parseBashResult,
    focusFamily, focusHeadline, focusCountText, specialistsWaitLabel, isFocusHiddenNote, isFocusHiddenHook,
    BUILTIN_SLASH, slashQuery, slashScore, rankSlash, fileMention, fileScore, rankFiles, slashEmptyText,
    fileEmptyText, effortLabel, shortMode, settingsChipText, readEffort, imageCountSuffix, keepImageAsIs,
    scaledSize, retryDelay, validRelayTicket, validPhoneToken, linkHelpText, socketPath, installQuery,
    transcriptKey, unseenText, PAGE_FRAME_TYPES, fnv1a, agentFrequency, intHash, dialReadout, burstStrength,
    dialGlitchStrength, glitchBands, KATAKANA, tailGlyph, decodeFrame, isApprovalId, answerText, memoryLight,
    memoryStrength, recalledBadge, faceExpression, memoryTitle, groupMemories, specialistsText,
    queueDotText, queueTitle, queueLabel, readQueue, draftSaveKind, runningNote, AWAY_RULES, readAwayRules,
    subscriptionBody, base64UrlBytes, pushSubscribePath, jobElapsedSecs, elapsedText, jobStateText, tasksWord,
    statusDone, statusLive, statusNeedsAttention, missionCardDone, statusDotColour, todoState, dependencyOrder,
    campaignTitleOf, campaignKind, campaignGroups, CAMPAIGN_STATE_TEXT, campaignActions, campaignCardKind,
    missionTitle, attentionItems, drawerGoEntries, drawerEntryText, isRefusedToolResult, runCallsOutcome,
    runEndingText,
  };
}

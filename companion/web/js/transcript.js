// The transcript: prompts, the streamed reply and reasoning, tool calls
// (one entry or a group per call in the detailed mode, counted groups and
// one live line in focus mode), notes, cards and run summaries, rebuilt from
// the desktop's history after every reconnection. Event text reaches the
// page through textContent, or through the markdown subset, which escapes
// first.

const tools = new Map();
const asks = new Map();
let streaming = null;
let thinking = null;
let toolGroup = null;
let focusGroup = null;
let activityLine = null;
let following = true;
let unseen = 0;

function focusMode() {
  return store.get('mossvane_focus_mode') !== '0';
}

// ---- adding entries

function refreshHint() {
  $('startHint').hidden = $('log').children.length > 0;
}

function scrollToEnd(smooth) {
  const main = $('main');
  const reduced = window.matchMedia && window.matchMedia('(prefers-reduced-motion: reduce)').matches;
  main.scrollTo({top: main.scrollHeight, behavior: smooth && !reduced ? 'smooth' : 'auto'});
}

function noteNewEntry(grewOnly) {
  refreshHint();
  if (following) {
    requestAnimationFrame(() => scrollToEnd(false));
  } else if (!grewOnly && !state.catchingUp) {
    unseen += 1;
    const jump = $('jumpLatest');
    jump.textContent = unseenText(unseen);
    jump.hidden = false;
  }
}

function jumpToLatest() {
  following = true;
  unseen = 0;
  $('jumpLatest').hidden = true;
  scrollToEnd(true);
}

// Keeps the live focus group and the activity line at the end.
function append(node) {
  const log = $('log');
  const anchor = (focusGroup && focusGroup.live && focusGroup.node.parentNode === log && focusGroup.node) ||
      (activityLine && activityLine.parentNode === log && activityLine) || null;
  if (anchor) log.insertBefore(node, anchor);
  else log.appendChild(node);
  noteNewEntry(false);
  return node;
}

function endStreams() {
  finishAssistant();
  finishThinking();
  toolGroup = null;
}

function rail(cls, dot) {
  const node = el('div', 'rail ' + cls);
  node.style.setProperty('--dot', dot);
  const body = el('div', 'body');
  node.appendChild(body);
  return {node, body};
}

const DOTS = {ok: '#3fae5a', pending: '#d8a200', error: '#d05757', grey: '#82868e'};

// A note: one line of text; red for errors, green for ends, grey otherwise.
function meta(kind, text) {
  const t = String(text == null ? '' : text);
  if (focusMode() && isFocusHiddenNote(t)) return null;
  sealFocusGroup(false);
  endStreams();
  const dot = kind === 'error' ? DOTS.error : kind === 'ok' || kind === 'end' ? DOTS.ok : DOTS.grey;
  const r = rail('note ' + (kind || ''), dot);
  r.body.textContent = t;
  return append(r.node);
}

function card(kind, icon, title, tag, body) {
  endStreams();
  const node = el('div', 'card ' + (kind || ''));
  const head = el('div', 'cardhead');
  head.appendChild(el('span', 'icon', icon));
  head.appendChild(el('strong', 'title', title));
  if (tag != null && tag !== '') head.appendChild(el('span', 'tag', String(tag)));
  node.appendChild(head);
  if (body != null && body !== '') node.appendChild(el('div', 'cardbody', asText(body)));
  return append(node);
}

function unhandledCard(type, data) {
  const node = card('unknown', '?', 'unhandled event', String(type), asText(data));
  node.dataset.unhandled = '1';
}

function openPromptSheet(text) {
  $('promptText').textContent = text;
  $('promptSheet').hidden = false;
  $('promptBackdrop').hidden = false;
}

function userBubble(text) {
  sealFocusGroup(false);
  endStreams();
  const b = el('button', 'user', text);
  b.type = 'button';
  b.addEventListener('click', () => openPromptSheet(text));
  return append(b);
}

function clearTranscript() {
  $('log').textContent = '';
  streaming = thinking = toolGroup = focusGroup = activityLine = null;
  unseen = 0;
  $('jumpLatest').hidden = true;
  refreshHint();
}

// ---- the run

function setRunning(on) {
  const starting = !!on && !state.running;
  state.running = !!on;
  if (!on) state.stopPending = false;
  if (starting) startDialling();
  else drawAgentWell();
  syncVexilDelegates();
  redrawActivity();
  refreshComposer();
  refreshDeskBusy();
}

function endFocusRun() {
  state.focusRunOpen = false;
  state.focusAwaitingResync = true;
  tools.clear();
}

function stopRunDisplay() {
  setRunning(false);
}

function parkIdleLiveChrome() {
  state.liveDelegates = [];
  idleCampaignCards();
  redrawActivity();
}

function resetLiveBindings() {
  streaming = thinking = toolGroup = focusGroup = null;
  tools.clear();
  removeActivityLine();
}

function endRunDisplay(phaseDetail) {
  endFocusRun();
  state.focusAwaitingResync = false;
  parkIdleLiveChrome();
  setRunning(false);
  setPhase('idle', phaseDetail === 'idle' ? 'no active run' : phaseDetail);
}

function onRunStart(d) {
  const data = d && typeof d === 'object' ? d : {};
  tools.clear();
  focusGroup = null;
  state.focusGeneration += 1;
  state.focusRunOpen = true;
  state.focusAwaitingResync = false;
  state.focusActivity = data.established ? 'Working on the task…' : 'Connecting to the agent…';
  state.touchedFiles = [];
  state.runCalls = [];
  state.runUsage = null;
  state.contextBreakdown = null;
  state.agentAssigned = false;
  state.lastRunError = '';
  state.runStartedAt = Date.now();
  if (data.agent && typeof data.agent === 'object') setActiveAgent(mergeAgent(data.agent));
  const prompt = typeof data.prompt === 'string' ? data.prompt : '';
  if (!isHarnessPrompt(prompt) && !(state.lastLocalPrompt && samePrompt(prompt, state.lastLocalPrompt)) &&
      !(state.lastPrompt && samePrompt(prompt, state.lastPrompt))) {
    userBubble(prompt);
    setLastPrompt(prompt);
  }
  if (!state.needResync) state.lastLocalPrompt = '';
  setRunning(true);
  if (data.established) {
    markAgentConnected(true);
    setPhase('working', 'working…');
  } else {
    setPhase('dialing', 'connecting…');
  }
}

// ---- assistant text and reasoning

function finishAssistant() {
  if (!streaming) return;
  const s = streaming;
  streaming = null;
  renderAssistant(s, true);
  redrawActivity();
}

function renderAssistant(s, final) {
  const text = focusMode() ? stripBookkeeping(s.raw) : s.raw;
  s.node.hidden = !text.trim() || (focusMode() && isBookkeeping(text));
  // The markdown subset escapes the whole text before it adds markup.
  s.body.innerHTML = renderMarkdown(text);
  s.node.classList.toggle('streaming', !final);
}

function onText(chunk) {
  const text = typeof chunk === 'string' ? chunk : asText(chunk);
  setRunning(true);
  markAgentConnected(false);
  finishThinking();
  if (focusMode()) sealFocusGroup(false);
  toolGroup = null;
  if (!streaming) {
    const r = rail('assistant', DOTS.ok);
    streaming = {node: r.node, body: r.body, raw: ''};
    append(r.node);
  } else {
    noteNewEntry(true);
  }
  streaming.raw += text;
  renderAssistant(streaming, false);
  if (!streaming.node.hidden) {
    setLastAgentReply(streaming.raw);
    setPhase('streaming', 'assistant streaming');
  }
  redrawActivity();
}

function finishThinking() {
  if (!thinking) return;
  thinking.summary.textContent = 'Thought · ' + formatDuration(Date.now() - thinking.started);
  thinking = null;
}

function onReasoning(chunk) {
  finishAssistant();
  toolGroup = null;
  if (focusMode()) {
    state.focusActivity = 'Thinking through the work…';
    setPhase('reasoning', 'thinking through context');
    redrawActivity();
    return;
  }
  if (!thinking) {
    const details = el('details', 'thinking');
    const summary = el('summary', '', 'Thinking · 0ms');
    const pre = el('div', 'res');
    details.appendChild(summary);
    details.appendChild(pre);
    thinking = {node: details, summary, pre, started: Date.now(), raw: ''};
    append(details);
  }
  thinking.raw += typeof chunk === 'string' ? chunk : asText(chunk);
  thinking.pre.textContent = thinking.raw;
  thinking.summary.textContent = 'Thinking · ' + formatDuration(Date.now() - thinking.started);
  setPhase('reasoning', 'thinking through context');
}

// ---- tools, detailed mode

function toolDot(node, ok) {
  node.style.setProperty('--dot', ok === true ? DOTS.ok : ok === false ? DOTS.error : DOTS.pending);
}

function groupRefresh(g) {
  const names = g.calls.map((c) => c.name);
  const pending = g.calls.some((c) => c.ok === undefined);
  const failed = g.calls.some((c) => c.ok === false);
  const duration = pending ? '' : formatDuration(Math.max(...g.calls.map((c) => c.ended || 0)) - g.started);
  let label = toolGroupLabel(g.category, names, !pending, duration);
  if (g.category === 'delegate') {
    const specialists = g.calls.map((c) => delegateName(c.summary));
    label += ' · ' + specialists.slice(0, 3).join(', ') + (specialists.length > 3 ? ' +' + (specialists.length - 3) : '');
  }
  g.summary.textContent = label;
  if (g.category === 'delegate') {
    const faces = el('span', 'faces');
    const names = g.calls.map((c) => delegateName(c.summary));
    for (const n of names.slice(0, 5)) faces.appendChild(specialistFace(n));
    if (names.length > 5) faces.appendChild(el('span', 'more', '+' + (names.length - 5)));
    g.summary.appendChild(faces);
  }
  toolDot(g.node, failed ? false : pending ? undefined : true);
  if (!pending) g.details.open = false;
}

function bashCardNode(result, ok) {
  const c = parseBashResult(result, ok);
  const node = el('div', 'bash');
  const head = el('div', 'bashhead');
  head.appendChild(el('strong', '', 'Bash'));
  if (c.exit) head.appendChild(el('span', 'badge ' + (c.failed ? 'bad' : 'ok'), c.exit));
  head.appendChild(el('span', 'count', ' ' + c.countText + ' · '));
  const mode = el('button', 'mode', c.expanded ? 'full output' : 'tail preview');
  mode.type = 'button';
  head.appendChild(mode);
  node.appendChild(head);
  if (c.command) node.appendChild(el('div', 'cmdline', '$ ' + c.command));
  const out = el('pre', 'out');
  node.appendChild(out);
  let expanded = c.expanded;
  const draw = () => {
    out.textContent = '';
    const lines = expanded ? c.lines : c.tail;
    if (!c.lines.length) out.appendChild(el('span', 'line', '(no output)'));
    for (const l of lines) out.appendChild(el('div', 'line' + (l.red ? ' red' : ''), l.text));
    if (!expanded && c.tailNote) out.appendChild(el('div', 'tailnote', c.tailNote));
    mode.textContent = expanded ? 'full output' : 'tail preview';
  };
  mode.addEventListener('click', () => {
    expanded = !expanded;
    draw();
  });
  draw();
  node.dataset.failed = c.failed ? '1' : '0';
  return node;
}

function detailedToolStart(d, id, name, summary) {
  finishAssistant();
  finishThinking();
  const category = toolCategory(name);
  const call = {id, name, summary, started: Date.now(), ok: undefined};
  if (category) {
    if (!toolGroup || toolGroup.category !== category) {
      const details = el('details', 'group rail');
      const summaryNode = el('summary', '');
      details.appendChild(summaryNode);
      toolGroup = {category, calls: [], node: details, details, summary: summaryNode, started: Date.now()};
      append(details);
    } else {
      noteNewEntry(true);
    }
    const row = el('div', 'grouprow rail');
    if (name === 'Delegate') {
      const chip = el('span', 'delegatechip');
      chip.appendChild(specialistFace(delegateName(summary)));
      chip.appendChild(el('span', '', ' Delegate → ' + delegateName(summary) + ' '));
      chip.appendChild(el('span', 'task', delegateTask(summary)));
      row.appendChild(chip);
    } else {
      row.appendChild(el('span', 'name', name));
      row.appendChild(el('span', 'preview', ' ' + toolPreview(name, summary)));
    }
    row.appendChild(el('span', 'dur', ''));
    toolGroup.details.appendChild(row);
    call.group = toolGroup;
    call.row = row;
    toolGroup.calls.push(call);
    toolDot(row);
    groupRefresh(toolGroup);
  } else {
    toolGroup = null;
    const details = el('details', 'tool rail');
    const head = el('summary', '');
    const label = name === 'Delegate' ? 'Delegate → ' + delegateName(summary)
        : name === 'Bash' ? 'Bash ' + toolPreview(name, summary) : name + ' ' + toolPreview(name, summary);
    head.appendChild(el('span', 'label', label));
    const dur = el('span', 'dur', '');
    head.appendChild(dur);
    details.appendChild(head);
    toolDot(details);
    call.node = details;
    call.dur = dur;
    append(details);
  }
  tools.set(id, call);
}

function detailedToolDone(call, ok, result) {
  call.ok = ok;
  call.ended = Date.now();
  const duration = formatDuration(call.ended - call.started);
  if (call.group) {
    toolDot(call.row, ok);
    call.row.querySelector('.dur').textContent = ' ' + duration;
    if (call.name === 'Delegate') consultEntry(call.summary, result);
    groupRefresh(call.group);
    return;
  }
  toolDot(call.node, ok);
  call.dur.textContent = ' ' + duration;
  if (String(result || '').trim()) {
    call.node.appendChild(call.name === 'Bash' ? bashCardNode(result, ok) : el('div', 'res', String(result)));
  }
  if (['Edit', 'Write', 'MultiEdit', 'Bash', 'ApplyPatch', 'EditSymbol'].includes(call.name) || !ok) call.node.open = true;
}

// A specialist's face: the roster's avatar when it has one, else the
// initial in the agent's colour.
function specialistFace(name, tag) {
  const face = el(tag || 'span', 'face');
  face.dataset.face = String(name);
  paintSpecialistFace(face);
  face.title = name;
  return face;
}

// Painted in place, so a face keeps its listeners when the roster changes.
function paintSpecialistFace(face) {
  const name = face.dataset.face;
  const agent = findAgent(name);
  face.textContent = '';
  face.style.color = '';
  const src = agent ? safeImageSrc(agent.idleAvatarUrl || agent.avatarUrl || '') : '';
  if (src) {
    const img = el('img');
    img.src = src;
    img.alt = name;
    face.appendChild(img);
  } else {
    face.textContent = String(name).slice(0, 1).toUpperCase();
    const color = agent ? safeColor(agent.color) : '';
    if (color) face.style.color = color;
  }
}

function repaintSpecialistFaces() {
  for (const face of document.querySelectorAll('.face[data-face]')) paintSpecialistFace(face);
}

function consultEntry(summary, report) {
  const name = delegateName(summary);
  const r = rail('consult', DOTS.ok);
  const face = specialistFace(name, 'button');
  face.type = 'button';
  face.setAttribute('aria-label', name + ' report');
  r.body.appendChild(face);
  r.body.appendChild(el('span', '', ' ' + name + ' finished a report'));
  let bubble = null;
  face.addEventListener('click', () => {
    if (bubble) {
      bubble.remove();
      bubble = null;
      return;
    }
    bubble = el('div', 'card report');
    bubble.appendChild(el('strong', '', (name + ' · report').toUpperCase()));
    const body = el('div', 'assistant');
    const text = String(report || '').trim();
    if (text) body.innerHTML = renderMarkdown(text);
    else body.textContent = 'No report body.';
    bubble.appendChild(body);
    r.body.appendChild(bubble);
  });
  append(r.node);
}

// ---- tools, focus mode

function newFocusGroup() {
  const node = el('details', 'focusgroup rail live');
  const summary = el('summary', '');
  node.appendChild(summary);
  const g = {items: [], node, summary, live: true, sealed: false, generation: state.focusGeneration,
             id: ++state.focusGroupSeq};
  return g;
}

function focusGroupText(g, done, shownCount) {
  const finished = g.items.filter((i) => i.done);
  const failed = finished.some((i) => !i.ok);
  const count = shownCount == null ? finished.length : shownCount;
  return (failed ? '! ' : '+ ') + focusHeadline(finished.map((i) => ({family: i.family, ok: i.ok}))) + ' · ' +
      focusCountText(count, failed) + (done ? (failed ? '' : ' · complete') : '');
}

function reducedMotion() {
  return !!(window.matchMedia && window.matchMedia('(prefers-reduced-motion: reduce)').matches);
}

// A live group whose count jumps by more than one counts up to it, with a
// "+N" chip for a moment.
function countUp(g, from, to) {
  const added = to - from;
  const duration = Math.min(180 + 90 * added, 520);
  const started = performance.now();
  const chip = el('span', 'pluschip', ' +' + added);
  const token = (g.anim = (g.anim || 0) + 1);
  const step = (now) => {
    if (g.anim !== token) return;
    const t = Math.min(1, (now - started) / duration);
    const eased = 1 - Math.pow(1 - t, 3);
    g.summary.textContent = focusGroupText(g, false, Math.round(from + (to - from) * eased));
    g.summary.appendChild(chip);
    if (t < 1) requestAnimationFrame(step);
  };
  requestAnimationFrame(step);
  setTimeout(() => chip.remove(), 800);
}

function drawFocusGroup(g, done) {
  const finished = g.items.filter((i) => i.done);
  const shown = g.shownCount || 0;
  g.anim = (g.anim || 0) + 1;
  g.shownCount = finished.length;
  if (!done && shown > 0 && finished.length - shown > 1 && !reducedMotion()) countUp(g, shown, finished.length);
  else g.summary.textContent = focusGroupText(g, done);
  for (const row of g.node.querySelectorAll('.grouprow')) row.remove();
  for (const i of finished) {
    g.node.appendChild(el('div', 'grouprow', (i.ok ? '+ ' : '! ') + i.label + ' · ' + short(i.detail, 110)));
  }
  toolDot(g.node, finished.some((i) => !i.ok) ? false : done ? true : undefined);
  const inLog = g.node.parentNode === $('log');
  if (finished.length && !inLog) {
    const log = $('log');
    if (activityLine && activityLine.parentNode === log) log.insertBefore(g.node, activityLine);
    else log.appendChild(g.node);
    noteNewEntry(false);
  }
}

// Before other entries the finished actions become a card; the unfinished
// ones move to a sealed group that becomes a card when they finish.
function sealFocusGroup(force) {
  const g = focusGroup;
  if (!g) return;
  if (force) {
    for (const i of g.items) {
      if (!i.done) {
        i.done = true;
        i.ok = false;
        i.detail = 'The run ended before this action reported a result.';
      }
    }
  }
  const finished = g.items.filter((i) => i.done);
  const open = g.items.filter((i) => !i.done);
  focusGroup = null;
  if (finished.length) {
    g.items = finished;
    g.live = false;
    g.node.classList.remove('live');
    drawFocusGroup(g, true);
  } else {
    g.node.remove();
  }
  if (open.length) {
    const rest = newFocusGroup();
    rest.items = open;
    rest.sealed = true;
    rest.live = false;
    rest.node.classList.remove('live');
    for (const i of open) i.group = rest;
  }
}

function focusToolStart(id, name, summary) {
  if (name === 'LoadTools') {
    state.focusActivity = 'Continuing the task…';
    redrawActivity();
    return;
  }
  const family = focusFamily(name);
  if (name === 'Delegate') {
    state.liveDelegates.push(delegateName(summary));
    syncVexilDelegates();
    state.focusActivity = specialistsWaitLabel(state.liveDelegates);
  } else {
    state.focusActivity = family.running;
  }
  if (!id) {
    redrawActivity();
    return;
  }
  finishAssistant();
  if (!focusGroup || focusGroup.sealed || focusGroup.generation !== state.focusGeneration) {
    focusGroup = newFocusGroup();
  }
  const item = {id, name, family: family.key, label: family.done, detail: toolPreview(name, summary), ok: true,
                done: false, group: focusGroup, consult: name === 'Delegate', summary};
  focusGroup.items.push(item);
  tools.set(id, {focus: item, name, summary, started: Date.now()});
  redrawActivity();
}

function focusToolDone(call, ok, result) {
  const item = call.focus;
  item.done = true;
  item.ok = ok;
  if (!item.detail) item.detail = String(result || call.summary || '');
  const g = item.group;
  if (item.consult) {
    g.items = g.items.filter((i) => i !== item);
    const at = state.liveDelegates.indexOf(delegateName(call.summary));
    if (at >= 0) state.liveDelegates.splice(at, 1);
    consultEntry(call.summary, result);
  }
  if (g === focusGroup) {
    drawFocusGroup(g, false);
  } else if (g.sealed && g.items.every((i) => i.done) && g.items.length) {
    drawFocusGroup(g, true);
  }
  if (state.liveDelegates.length) {
    state.focusActivity = specialistsWaitLabel(state.liveDelegates);
    setPhase('working', 'waiting on specialists');
  } else if (!ok) {
    state.focusActivity = 'Checking a result before continuing…';
    setPhase('tool error', 'action needs attention');
  } else {
    state.focusActivity = 'Continuing the task…';
    setPhase('working', 'continuing the task');
  }
  redrawActivity();
}

function onToolStart(d) {
  const data = d && typeof d === 'object' ? d : {};
  const id = data.id == null ? '' : String(data.id);
  const name = String(data.name || 'tool');
  const summary = typeof data.summary === 'string' ? data.summary : '';
  setRunning(true);
  markAgentConnected(false);
  blinkLight(memoryLight(name));
  const touched = touchedPath(name, summary);
  if (touched && !state.touchedFiles.includes(touched)) state.touchedFiles.push(touched);
  if (focusMode()) {
    focusToolStart(id, name, summary);
    setPhase('tool', 'running ' + name);
    return;
  }
  if (name === 'Delegate') {
    state.liveDelegates.push(delegateName(summary));
    syncVexilDelegates();
  }
  detailedToolStart(data, id, name, summary);
  setPhase('tool', 'running ' + name);
}

function onToolDone(d) {
  const data = d && typeof d === 'object' ? d : {};
  const id = data.id == null ? '' : String(data.id);
  const ok = data.ok !== false;
  const result = typeof data.result === 'string' ? data.result : asText(data.result);
  const call = tools.get(id);
  // The desktop does not name the tool here; the page knows it from the start.
  const name = call ? call.name : typeof data.name === 'string' && data.name ? data.name : 'tool';
  (state.runCalls || (state.runCalls = [])).push({name, ok, result});
  if (!call) {
    if (!ok && !focusMode()) card('error', '!', 'tool failed', name, result);
    return;
  }
  tools.delete(id);
  if (call.focus) {
    focusToolDone(call, ok, result);
    return;
  }
  if (name === 'Delegate') {
    const at = state.liveDelegates.indexOf(delegateName(call.summary));
    if (at >= 0) state.liveDelegates.splice(at, 1);
  }
  detailedToolDone(call, ok, result);
  setPhase(ok ? 'tool done' : 'tool error', ok ? 'tool completed' : 'tool failed');
}

function onSubProgress(d) {
  const data = d && typeof d === 'object' ? d : {};
  setRunning(true);
  state.agentAssigned = true;
  const call = tools.get(data.id == null ? '' : String(data.id));
  const label = String(data.label || '');
  if (focusMode()) {
    if (call && call.focus) {
      state.focusActivity = call.name === 'Delegate' ? specialistsWaitLabel(state.liveDelegates)
                                                     : label || focusFamily(call.name).running;
      redrawActivity();
    }
    return;
  }
  if (!call) return;
  const host = call.row || call.node;
  host.appendChild(el('div', 'sub', '↳ ' + label));
  const subs = host.querySelectorAll('.sub');
  for (let i = 0; i < subs.length - 4; i++) subs[i].remove();
}

// ---- the activity line

function removeActivityLine() {
  if (activityLine) activityLine.remove();
  activityLine = null;
}

function redrawActivity() {
  if (typeof document === 'undefined' || !$('log')) return;
  const jobs = (state.bgJobs || []).filter((j) => j && j.running);
  const show = focusMode() && !state.focusAwaitingResync && (state.running || jobs.length);
  if (!show) {
    removeActivityLine();
    if (streaming) streaming.node.removeAttribute('aria-label');
    return;
  }
  if (streaming && !streaming.node.hidden) {
    removeActivityLine();
    streaming.node.setAttribute('aria-label', state.focusActivity || 'Assistant writing response');
    return;
  }
  let text;
  if (state.running) text = short(state.focusActivity || 'Working…', 88);
  else text = 'Background task · ' + ((jobs[0] && (jobs[0].command || jobs[0].label)) || 'working');
  if (!activityLine) {
    const r = rail('activity live', DOTS.pending);
    activityLine = r.node;
    $('log').appendChild(activityLine);
    noteNewEntry(true);
  } else if (activityLine.nextSibling) {
    $('log').appendChild(activityLine);
  }
  activityLine.querySelector('.body').textContent = text;
}

// ---- notes and cards

function onNotice(d) {
  const text = asText(d);
  if (text.startsWith('Mossvane restarted')) {
    if (state.restartNoticeShown) return;
    state.restartNoticeShown = true;
  }
  meta('notice', text);
  setPhase('notice', 'notice');
}

function onImage(d) {
  const data = d && typeof d === 'object' ? d : {};
  const src = safeImageSrc(data.data_url);
  sealFocusGroup(false);
  endStreams();
  const caption = typeof data.caption === 'string' && data.caption ? data.caption : 'screenshot';
  const node = el('figure', 'entryimg');
  if (src) {
    const img = el('img');
    img.alt = caption;
    img.src = src;
    img.addEventListener('click', () => {
      const viewer = $('imageViewer');
      viewer.textContent = '';
      const big = el('img');
      big.src = src;
      big.alt = caption;
      viewer.appendChild(big);
      viewer.hidden = false;
    });
    node.appendChild(img);
  }
  node.appendChild(el('figcaption', '', caption));
  append(node);
  setPhase('image', 'screenshot shared');
}

function onHook(d) {
  const data = d && typeof d === 'object' ? d : {};
  const event = String(data.event || 'lifecycle');
  const status = String(data.status || '');
  const detail = String(data.detail || '');
  if (focusMode() && isFocusHiddenHook(event, status, detail)) return;
  const bad = /fail|error|block/i.test(status);
  meta(bad ? 'error' : 'hook', '⚑ ' + event + ' · ' + status + (detail ? ' — ' + detail : ''));
  setPhase(bad ? 'hook error' : 'hook', event);
}

function onUsage(d) {
  const data = d && typeof d === 'object' ? d : {};
  state.runUsage = data;
  state.tokens = '↑' + (data.prompt_tokens || 0) + ' ↓' + (data.completion_tokens || 0) + ' Σ' + (data.total_tokens || 0);
  if (!focusMode()) {
    meta('usage', '∑ ' + state.tokens);
    setPhase('usage', 'usage reported');
  }
}

function onRecalled(list) {
  state.recalled = Array.isArray(list) ? list : [];
  drawBrainBadge();
  const n = state.recalled.length;
  meta('context', '◎ recalled ' + n + (n === 1 ? ' memory' : ' memories'));
  setPhase('context', 'context recalled');
}

function onContextBreakdown(d) {
  const data = d && typeof d === 'object' ? d : {};
  state.contextBreakdown = data;
  const sections = Array.isArray(data.sections) ? data.sections : [];
  if (focusMode() || !sections.length) return;
  const total = data.total_tokens || sections.reduce((s, x) => s + (Number(x && x.tokens) || 0), 0);
  meta('context', '◫ context ~' + total + ' tok · tap for buckets');
}

function onProgression(d) {
  const data = d && typeof d === 'object' ? d : {};
  sealFocusGroup(false);
  endStreams();
  const node = el('details', 'card progression');
  node.open = data.leveled_up === true;
  const head = el('summary', '', 'LVL ' + (data.level || 1) + ' ' + String(data.agent || 'agent') + ' ' +
                                       (data.leveled_up ? '▲ level up' : '+1 run'));
  node.appendChild(head);
  const clamp = (x) => Math.max(0, Math.min(1, Number(x) || 0));
  const bar = el('div', 'xpbar');
  const fill = el('div', 'xpfill');
  bar.appendChild(fill);
  node.appendChild(bar);
  const grow = () => {
    fill.style.width = clamp(data.bar_before) * 100 + '%';
    setTimeout(() => {
      fill.style.width = clamp(data.bar) * 100 + '%';
    }, 60);
  };
  node.addEventListener('toggle', () => {
    if (node.open) grow();
  });
  if (node.open) grow();
  else fill.style.width = clamp(data.bar) * 100 + '%';
  node.appendChild(el('div', '', 'run experience ' + (Number(data.runs) || 0) + ' runs'));
  if (data.mission) node.appendChild(el('div', '', '✔ mission complete · ' + String(data.mission)));
  const learned = Array.isArray(data.learned) ? data.learned : [];
  if (learned.length) {
    node.appendChild(el('div', '', 'learned this run · ' + learned.length));
    for (const l of learned) node.appendChild(el('div', 'muted', String((l && l.kind) || 'memory') + ' ' + String((l && l.summary) || '')));
  }
  append(node);
  if (state.running) setPhase(data.leveled_up ? 'level up' : 'progress', 'run experience');
  else if (data.leveled_up && state.phase !== 'finished' && state.phase !== 'idle') setPhase('level up', 'run experience');
}

const dispatchCards = new Map();

function onDispatchCard(d) {
  const data = d && typeof d === 'object' ? d : {};
  const id = String(data.id || '');
  let node = dispatchCards.get(id);
  if (!node || !node.isConnected) {
    endStreams();
    node = el('div', 'card dispatch');
    dispatchCards.set(id, node);
    append(node);
  }
  node.textContent = '';
  node.dispatchData = data;
  syncVexilDelegates();
  const [icon, label, body, color] = data.queued ? ['◷', 'queued', '', '#8a8a8a']
      : data.needs_you ? ['✋', 'needs you', 'Waiting for your answer on the desk…', '#5ad1e6']
      : data.running ? ['◌', 'running', String(data.activity || 'working…'), '#d8a200']
      : ['✓', 'done', String(data.synthesis || ''), '#3fae5a'];
  node.style.borderColor = color;
  const head = el('div', 'cardhead', icon + ' ' + String(data.specialist || 'Specialist') + ' · ' + short(data.title, 40) +
                                         ' · ' + label);
  head.style.color = color;
  node.appendChild(head);
  if (body) node.appendChild(el('div', 'cardbody', body));
  if (label === 'done') {
    const counts = [];
    if (data.files) counts.push(data.files + (data.files === 1 ? ' file' : ' files'));
    if (data.insertions) counts.push('+' + data.insertions);
    if (data.deletions) counts.push('-' + data.deletions);
    if (data.commits) counts.push(data.commits + (data.commits === 1 ? ' commit' : ' commits'));
    if (counts.length) node.appendChild(el('div', 'muted', counts.join('  ')));
  }
}

// ---- the end of a run

function bgJobWaits() {
  return (state.bgJobs || []).find((j) => j && j.running && j.awaits_active_session);
}

function runSummary(reason, ending) {
  const node = el('div', 'summary rail');
  node.style.setProperty('--dot', ending.attention ? DOTS.error : DOTS.ok);
  if (ending.attention) node.classList.add('attention');
  const parts = [ending.word, plural(state.touchedFiles.length, ' file', ' files')];
  if (!focusMode() && state.runUsage) {
    const u = state.runUsage;
    parts.push('~' + (u.total_tokens || (u.prompt_tokens || 0) + (u.completion_tokens || 0)) + ' tok');
    if (u.cache_read_tokens) parts.push('cache ' + u.cache_read_tokens);
  }
  const body = el('div', 'body', parts.join(' · '));
  node.appendChild(body);
  const files = el('div', 'files');
  for (const path of state.touchedFiles.slice(0, 8)) {
    const chip = el('button', 'filechip', short(path, 36));
    chip.type = 'button';
    chip.title = path;
    chip.addEventListener('click', () => requestFileDiff(path));
    files.appendChild(chip);
  }
  if (state.touchedFiles.length > 8) files.appendChild(el('span', 'filechip', '+' + (state.touchedFiles.length - 8) + ' more'));
  if (files.children.length) body.appendChild(files);
  if (ending.attention) node.appendChild(el('div', 'muted', ending.title + ' — ' + ending.explanation));
  append(node);
}

function onEnd(d) {
  const data = d && typeof d === 'object' ? d : {};
  const reason = String(data.stop_reason || 'done');
  // The desktop's own list covers every tool that changed files (a shell
  // command's too); a desktop that sends none leaves the names seen here.
  if (Array.isArray(data.changed_files)) {
    state.touchedFiles = data.changed_files.filter((p) => typeof p === 'string' && p);
  }
  state.focusRunOpen = false;
  if (focusMode()) {
    sealFocusGroup(true);
    state.focusActivity = '';
    tools.clear();
  }
  endStreams();
  parkIdleLiveChrome();
  setRunning(false);
  hangUpVexil(reason);
  const job = bgJobWaits();
  if (reason === 'idle' && job) {
    setPhase('waiting', job.command || 'background task running');
  } else if (reason === 'idle') {
    setPhase('idle', 'no active run');
  } else if (reason === 'parked-on-bg') {
    if (job) setPhase('waiting', job.command || 'parked on background job');
    else setPhase('idle', 'no active run');
  } else if (reason === 'handed-off') {
    setPhase('handoff', 'handed off');
  } else {
    // The same facts as the desktop's ending: a run none of whose calls
    // succeeded needs attention, whatever its stop reason says.
    const ending = runEndingText(reason, runCallsOutcome(state.runCalls));
    if (ending.attention) meta('error', '● ' + ending.word + ' · ' + reason);
    else if (!(focusMode() && reason === 'EndTurn')) meta('end', '● finished · ' + reason);
    runSummary(reason, ending);
    setPhase('finished', ending.attention ? 'run needs attention' : 'run finished');
  }
}

function onError(d) {
  const text = asText(d);
  state.focusRunOpen = false;
  sealFocusGroup(true);
  parkIdleLiveChrome();
  card('error', '!', 'error', '', text);
  state.lastRunError = text;
  setRunning(false);
  setPhase('error', 'error');
}

// ---- catch-up

function flushActions(actions) {
  if (!actions.length) return;
  const plain = actions.filter((a) => a.name !== 'Delegate' && a.name !== 'LoadTools');
  if (focusMode() && plain.length) {
    const g = newFocusGroup();
    g.live = false;
    g.node.classList.remove('live');
    g.items = plain.map((a) => {
      const f = focusFamily(a.name);
      return {family: f.key, label: f.done, detail: toolPreview(a.name, a.summary) || String(a.result || ''),
              ok: a.ok !== false, done: true};
    });
    drawFocusGroup(g, true);
  }
  for (const a of actions.filter((x) => x.name === 'Delegate')) consultEntry(a.summary, a.result);
  actions.length = 0;
}

function onRemoteHistory(d) {
  const data = d && typeof d === 'object' ? d : {};
  if (state.activeRoot && data.root && data.root !== state.activeRoot) return;
  const items = Array.isArray(data.items) ? data.items : [];
  const finishWait = () => {
    state.focusAwaitingResync = false;
    if (!state.running) parkIdleLiveChrome();
  };
  if (state.keepTranscript || (!state.needResync && $('log').children.length) || !items.length) {
    state.keepTranscript = false;
    // An empty conversation is in step too: the history a run sends at its
    // end must not then redraw, from the model's messages, what this page
    // already followed live.
    if (!items.length) state.needResync = false;
    finishWait();
    return;
  }
  state.catchingUp = true;
  clearTranscript();
  state.restartNoticeShown = false;
  state.needResync = false;
  const header = rail('note', DOTS.grey);
  header.body.textContent = '— catching up · conversation —';
  append(header.node);
  const actions = [];
  const prompts = [];
  for (const item of items) {
    if (typeof item === 'string') {
      flushActions(actions);
      if (!isHarnessPrompt(item)) {
        userBubble(item);
        prompts.push(item);
        setLastPrompt(item);
      }
      continue;
    }
    if (!item || typeof item !== 'object') continue;
    const key = Object.keys(item)[0];
    const value = item[key];
    if (key === 'Action') {
      const a = value && typeof value === 'object' ? value : {};
      actions.push({name: String(a.name || 'tool'), summary: String(a.summary || ''), result: a.result, ok: a.ok});
      continue;
    }
    flushActions(actions);
    if (key === 'User') {
      const text = asText(value);
      if (!isHarnessPrompt(text)) {
        userBubble(text);
        prompts.push(text);
        setLastPrompt(text);
      }
    } else if (key === 'Assistant') {
      const raw = value && typeof value === 'object' ? asText(value.content) : asText(value);
      const text = stripBookkeeping(raw);
      if (!text.trim() || (focusMode() && isBookkeeping(text))) continue;
      const r = rail('assistant', DOTS.ok);
      r.body.innerHTML = renderMarkdown(text);
      append(r.node);
      setLastAgentReply(text);
    } else if (key === 'Notice') {
      meta('notice', asText(value));
    }
  }
  flushActions(actions);
  state.catchingUp = false;
  state.focusAwaitingResync = false;
  if (state.lastLocalPrompt && !prompts.some((p) => samePrompt(p, state.lastLocalPrompt))) {
    userBubble(state.lastLocalPrompt);
    setRunning(true);
    setPhase('prompt', 'prompt sent');
  } else if (!state.running) {
    parkIdleLiveChrome();
  }
}

function bindTranscriptEvents() {
  const main = $('main');
  let pending = false;
  main.addEventListener('scroll', () => {
    if (pending) return;
    pending = true;
    requestAnimationFrame(() => {
      pending = false;
      following = main.scrollHeight - main.scrollTop - main.clientHeight <= 56;
      if (following) {
        unseen = 0;
        $('jumpLatest').hidden = true;
      }
    });
  });
  $('jumpLatest').addEventListener('click', jumpToLatest);
  $('promptClose').addEventListener('click', () => {
    $('promptSheet').hidden = true;
    $('promptBackdrop').hidden = true;
  });
  $('promptBackdrop').addEventListener('click', () => {
    $('promptSheet').hidden = true;
    $('promptBackdrop').hidden = true;
  });
  $('imageViewer').addEventListener('click', () => {
    $('imageViewer').hidden = true;
  });
}

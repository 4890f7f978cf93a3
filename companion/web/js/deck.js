// The deck: the operator and the agent on duty pictured as a radio call,
// the frequency readout, the glitch and link animations, the memory row,
// the specialists strip, and the agent's questions answered from its bubble.

const deck = {
  connectTimer: 0, dialTimer: 0, glitchFrame: 0, glitchTimer: 0, rainFrame: 0, decodeFrame: 0,
  decodeStart: 0, drops: [], faceUrl: '', bubbleOpen: false, selected: [], ledTimers: {}, answered: null,
};

const AGENT_FALLBACK_FACE = '/vexil/agent.jpg';
const LINK_MESSAGE = 'Connecting to mainframe';

function deckSeconds() {
  return performance.now() / 1000;
}

// ---- agent face

function setActiveAgent(agent) {
  if (!agent) return;
  state.activeAgent = agent;
  state.agent = agent.displayName || agent.name || 'Lead';
  drawAgentWell();
}

function agentFaceUrl(agent) {
  const expression = faceExpression(state.phase, state.running, state.agentAssigned);
  const pick = {error: agent.errorAvatarUrl, execute: agent.executeAvatarUrl, idle: agent.idleAvatarUrl}[expression];
  return safeImageSrc(pick || agent.avatarUrl || '');
}

function showFace(url) {
  if (url === deck.faceUrl) return;
  deck.faceUrl = url;
  const img = $('agImg');
  if (!url) {
    img.src = AGENT_FALLBACK_FACE;
    return;
  }
  const probe = new Image();
  probe.onload = () => {
    if (deck.faceUrl === url) img.src = url;
  };
  probe.onerror = () => {
    if (deck.faceUrl === url) img.src = AGENT_FALLBACK_FACE;
  };
  probe.src = url;
}

function drawAgentWell() {
  const agent = state.activeAgent;
  const well = $('wellAg');
  const connected = !!(agent && state.agentAssigned);
  well.classList.toggle('lit', connected);
  well.classList.toggle('dialing', !!(state.running && !state.agentAssigned));
  if (!agent) {
    showFace('');
    $('agStats').hidden = true;
  } else {
    showFace(agentFaceUrl(agent));
    $('agStats').hidden = false;
    $('agLvl').textContent = 'LVL ' + (Number(agent.level) > 0 ? Number(agent.level) : 1);
    const cls = $('agClass');
    cls.textContent = Array.from(String(agent.class || agent.displayName || agent.name || 'agent')).slice(0, 12).join('');
    cls.style.color = safeColor(agent.color) || '';
    const bar = Math.max(0, Math.min(1, Number(agent.bar) || 0));
    setTimeout(() => {
      $('agXpFill').style.width = bar * 100 + '%';
    }, 60);
  }
  drawReadout();
  refreshGlitch();
}

// ---- dialling and hanging up

function startDialling() {
  state.runStartedAt = Date.now();
  drawAgentWell();
}

function markAgentConnected(now) {
  clearTimeout(deck.connectTimer);
  const since = Date.now() - (state.runStartedAt || 0);
  if (now || since >= 1000) {
    state.agentAssigned = true;
    drawAgentWell();
    return;
  }
  deck.connectTimer = setTimeout(() => markAgentConnected(false), 1000 - since + 16);
}

function hangUpVexil(reason) {
  if (reason === 'parked-on-bg' || reason === 'handed-off') return;
  clearTimeout(deck.connectTimer);
  state.agentAssigned = false;
  drawAgentWell();
}

// ---- frequency

function drawReadout() {
  const readout = $('readout');
  readout.classList.toggle('live', !!(state.everOpened && state.running));
  const dialling = state.running && !state.agentAssigned;
  if (state.agentAssigned && state.activeAgent) {
    $('frequency').textContent = agentFrequency(state.activeAgent.id);
  } else if (dialling && !reducedMotion()) {
    $('frequency').textContent = dialReadout(deckSeconds());
  } else {
    $('frequency').textContent = '---.--';
  }
  if (dialling && !reducedMotion()) {
    if (!deck.dialTimer) deck.dialTimer = setInterval(drawReadout, 1000 / 15);
  } else if (deck.dialTimer) {
    clearInterval(deck.dialTimer);
    deck.dialTimer = 0;
  }
}

// ---- glitch

function stopGlitch() {
  cancelAnimationFrame(deck.glitchFrame);
  clearTimeout(deck.glitchTimer);
  deck.glitchFrame = deck.glitchTimer = 0;
  const canvas = $('agGlitch');
  const ctx = canvas.getContext && canvas.getContext('2d');
  if (ctx) ctx.clearRect(0, 0, canvas.width, canvas.height);
}

function glitchNow() {
  if (state.running && !state.activeAgent) return dialGlitchStrength(deckSeconds());
  if (state.agentAssigned && state.activeAgent) return burstStrength(deckSeconds());
  return -1;
}

function drawGlitch(strength) {
  const canvas = $('agGlitch');
  const img = $('agImg');
  const ctx = canvas.getContext && canvas.getContext('2d');
  if (!ctx) return;
  const w = canvas.clientWidth || 64;
  const h = canvas.clientHeight || 72;
  if (canvas.width !== w || canvas.height !== h) {
    canvas.width = w;
    canvas.height = h;
  }
  ctx.clearRect(0, 0, w, h);
  const {bands, tear} = glitchBands(deckSeconds(), w, strength);
  if (!img.complete || !img.naturalWidth) return;
  const sx = img.naturalWidth / w;
  const sy = img.naturalHeight / h;
  for (const b of bands) {
    const top = b.top * h;
    const height = Math.max(1, (b.bottom - b.top) * h);
    const layer = (dx, filter, alpha) => {
      ctx.save();
      ctx.filter = filter;
      ctx.globalAlpha = alpha;
      ctx.drawImage(img, 0, top * sy, img.naturalWidth, height * sy, b.offset + dx, top, w, height);
      ctx.restore();
    };
    layer(2, 'url(#glitchCyan)', b.tint);
    layer(-2, 'url(#glitchRed)', b.tint);
    layer(0, 'none', 1);
  }
  if (tear) {
    ctx.fillStyle = 'rgba(200,255,208,' + tear.opacity + ')';
    ctx.fillRect(0, Math.floor(tear.at * h), w, 1);
  }
}

function glitchTick() {
  deck.glitchFrame = 0;
  deck.glitchTimer = 0;
  const strength = glitchNow();
  if (strength < 0 || reducedMotion()) {
    stopGlitch();
    return;
  }
  drawGlitch(strength);
  if (strength > 0 || (state.running && !state.activeAgent)) deck.glitchFrame = requestAnimationFrame(glitchTick);
  else deck.glitchTimer = setTimeout(glitchTick, 120);
}

function refreshGlitch() {
  if (reducedMotion() || glitchNow() < 0) {
    stopGlitch();
    return;
  }
  if (!deck.glitchFrame && !deck.glitchTimer) glitchTick();
}

// ---- link overlay: rain and the decoding message

function linking() {
  return $('vexil').classList.contains('linking');
}

function refreshDeckLink() {
  const chip = $('conn');
  const released = chip.classList.length && !chip.classList.contains('live') && $('connText').textContent === 'installed';
  const on = !chip.classList.contains('live') && !released;
  const was = linking();
  $('vexil').classList.toggle('linking', on);
  if (on && !was) deck.decodeStart = deckSeconds();
  if (on) startLinkAnimation();
  else stopLinkAnimation();
  drawReadout();
}

function stopLinkAnimation() {
  cancelAnimationFrame(deck.rainFrame);
  deck.rainFrame = 0;
}

function startLinkAnimation() {
  if (reducedMotion()) {
    stopLinkAnimation();
    const canvas = $('vexilRain');
    const ctx = canvas.getContext && canvas.getContext('2d');
    if (ctx) ctx.clearRect(0, 0, canvas.width, canvas.height);
    $('vexilLinkMsg').textContent = LINK_MESSAGE;
    return;
  }
  if (!deck.rainFrame) deck.rainFrame = requestAnimationFrame(linkTick);
}

function drawDecoding(node, text, start, seed) {
  const now = deckSeconds();
  const frame = decodeFrame(text, now - start, now, seed);
  node.textContent = frame.text;
  for (const g of frame.tail) {
    const s = el('span', 'tail', g.glyph);
    s.style.opacity = String(g.opacity);
    node.appendChild(s);
  }
  if (frame.tail.length === 0) node.appendChild(el('span', 'caret', frame.caret ? '▌' : ' '));
}

function linkTick() {
  deck.rainFrame = 0;
  if (!linking() || reducedMotion()) return;
  const canvas = $('vexilRain');
  const ctx = canvas.getContext && canvas.getContext('2d');
  if (ctx) {
    const ratio = Math.min(2, window.devicePixelRatio || 1);
    const w = Math.max(1, Math.round(canvas.clientWidth * ratio));
    const h = Math.max(1, Math.round(canvas.clientHeight * ratio));
    const size = Math.max(10, Math.round(12 * ratio));
    if (canvas.width !== w || canvas.height !== h) {
      canvas.width = w;
      canvas.height = h;
      deck.drops = [];
    }
    const columns = Math.ceil(w / size);
    while (deck.drops.length < columns) deck.drops.push(-Math.floor(Math.random() * 21));
    ctx.fillStyle = 'rgba(2,9,4,0.14)';
    ctx.fillRect(0, 0, w, h);
    ctx.font = size + 'px "Hiragino Sans", "Hiragino Kaku Gothic ProN", "Noto Sans JP", "Yu Gothic", monospace';
    ctx.fillStyle = '#c8ffd0';
    ctx.shadowColor = '#00ff41';
    ctx.shadowBlur = 6;
    for (let c = 0; c < columns; c++) {
      const glyph = KATAKANA[Math.floor(Math.random() * KATAKANA.length)];
      ctx.fillText(glyph, c * size, deck.drops[c] * size);
      deck.drops[c] += 1;
      if (deck.drops[c] * size > h && Math.random() < 0.025) deck.drops[c] = 0;
    }
    ctx.shadowBlur = 0;
  }
  drawDecoding($('vexilLinkMsg'), LINK_MESSAGE, deck.decodeStart, 11);
  deck.rainFrame = requestAnimationFrame(linkTick);
}

// ---- memory row

function blinkLight(id) {
  const led = $(id);
  led.classList.add('on');
  clearTimeout(deck.ledTimers[id]);
  deck.ledTimers[id] = setTimeout(() => led.classList.remove('on'), 420);
}

function onMemoryStrength(d) {
  const f = memoryStrength(d);
  $('brainArc').setAttribute('stroke-dasharray', (f * 75.4).toFixed(2) + ' 75.4');
}

function drawBrainBadge() {
  const text = recalledBadge(state.recalled.length);
  $('brainBadge').textContent = text;
  $('brainBadge').hidden = !text;
}

function openPeek(title) {
  const peek = $('deckPeek');
  peek.textContent = '';
  peek.dataset.kind = '';
  peek.appendChild(el('div', 'kicker', title));
  peek.hidden = false;
  return peek;
}

function openInMind() {
  const n = state.recalled.length;
  const peek = openPeek('IN MIND · ' + (n ? String(n) : 'idle'));
  const groups = groupMemories(state.recalled);
  if (!groups.length) peek.appendChild(el('p', 'muted', 'No memories recalled for this run yet.'));
  for (const g of groups) {
    const box = el('details', 'memgroup');
    box.appendChild(el('summary', '', g.kind + ' · ' + g.items.length + ' ' + g.items[0].title));
    for (const m of g.items) {
      const one = el('details', 'memory');
      one.appendChild(el('summary', '', m.title));
      one.appendChild(el('div', 'prompttext', m.text));
      box.appendChild(one);
    }
    peek.appendChild(box);
  }
  const ctx = state.contextBreakdown;
  const sections = ctx && Array.isArray(ctx.sections) ? ctx.sections : [];
  if (sections.length) {
    peek.appendChild(el('div', 'grouphead', 'Context budget'));
    const total = Number(ctx.total_tokens) || sections.reduce((s, x) => s + (Number(x && x.tokens) || 0), 0) || 1;
    for (const s of sections) {
      const row = el('div', 'budget', String(s.label || '') + ' · ' + (Number(s.tokens) || 0));
      row.style.background = 'linear-gradient(90deg, var(--cgo) ' + Math.round(((Number(s.tokens) || 0) / total) * 100) +
                             '%, transparent 0)';
      peek.appendChild(row);
    }
  }
}

// ---- specialists strip

function liveSpecialists() {
  if (!state.running) return {list: [], working: false};
  const byName = new Map();
  let working = false;
  const add = (name, agent, task, fromDispatch) => {
    const key = String(name || '').toLowerCase();
    if (!key || byName.has(key)) return;
    byName.set(key, {name: String(name), agent: agent || findAgent(name), task: task || ''});
    if (fromDispatch) working = true;
  };
  for (const d of state.liveDelegates || []) {
    if (d && typeof d === 'object') add(d.name, d.agent, d.task, false);
    else add(d, null, '', false);
  }
  for (const card of typeof dispatchCards !== 'undefined' ? dispatchCards.values() : []) {
    const data = card && card.dispatchData;
    if (data && data.running && card.isConnected) add(data.specialist, null, data.title, true);
  }
  return {list: Array.from(byName.values()), working};
}

function deckFace(name, agent) {
  const a = agent || findAgent(name);
  const url = a ? safeImageSrc(a.idleAvatarUrl || a.avatarUrl || '') : '';
  if (url) {
    const img = el('img', 'face');
    img.alt = '';
    img.src = url;
    return img;
  }
  const face = el('span', 'face', Array.from(String(name || '?'))[0].toUpperCase());
  face.style.background = (a && safeColor(a.color)) || '#6aff99';
  return face;
}

function syncVexilDelegates() {
  const strip = $('vexilDelegates');
  const {list, working} = liveSpecialists();
  strip.textContent = '';
  strip.hidden = !list.length;
  const peek = $('deckPeek');
  const peekOpen = !peek.hidden && peek.dataset.kind === 'specialists';
  if (!list.length) {
    if (peekOpen) peek.hidden = true;
    return;
  }
  strip.appendChild(el('span', 'kicker', working ? 'Working' : 'Consulting'));
  for (const s of list.slice(0, 3)) strip.appendChild(deckFace(s.name, s.agent));
  if (list.length > 3) strip.appendChild(el('span', '', '+' + (list.length - 3)));
  strip.appendChild(el('span', '', specialistsText(list.map((s) => s.name))));
  strip.onclick = () => {
    const peek = openPeek((working ? 'WORKING' : 'CONSULTING') + ' · live');
    peek.dataset.kind = 'specialists';
    for (const s of list) {
      const row = el('div', 'specialist');
      row.appendChild(deckFace(s.name, s.agent));
      row.appendChild(el('strong', '', ' ' + s.name + ' '));
      row.appendChild(el('span', 'muted', s.task || 'Working…'));
      peek.appendChild(row);
    }
  };
  if (peekOpen) strip.onclick();
}

// ---- operator bubble

function setLastPrompt(text) {
  state.lastPrompt = String(text || '');
  $('opBubble').hidden = !state.lastPrompt;
}

function flashNode(node) {
  if (!node) return;
  node.scrollIntoView({block: 'center'});
  node.classList.add('flash');
  setTimeout(() => node.classList.remove('flash'), 1600);
}

function openOperatorBubble() {
  const sheet = $('opSheet');
  sheet.textContent = '';
  sheet.appendChild(el('div', 'bubblehead', 'OPERATOR · tap to jump to this message'));
  const body = el('button', 'choice prompttext', state.lastPrompt);
  body.type = 'button';
  body.addEventListener('click', () => {
    sheet.hidden = true;
    const users = Array.from($('log').querySelectorAll('.user'));
    const target = users.reverse().find((u) => samePrompt(u.textContent, state.lastPrompt)) || users[0];
    flashNode(target);
  });
  sheet.appendChild(body);
  sheet.hidden = false;
}

// ---- agent bubble and questions

function setLastAgentReply(text) {
  state.lastAgentReply = String(text || '');
  drawAgentButton();
}

function drawAgentButton() {
  const ask = state.lastAgentAsk;
  const btn = $('agBubble');
  btn.hidden = !(ask || state.lastAgentReply);
  btn.classList.toggle('pulse', !!(ask && ask.pending));
}

function sendAnswer(text) {
  const ask = state.lastAgentAsk;
  if (!ask || !ask.pending) return;
  if (!send({type: 'Answer', data: {id: ask.id, text}})) {
    meta('error', 'answer not sent · phone is offline');
    setPhase('offline', 'answer not sent');
    return;
  }
  meta('ok', 'answered · ' + short(text, 64));
  asks.delete(ask.id);
  ask.pending = false;
  deck.selected = [];
  setPhase('answered', 'answer sent');
  closeAgentBubble();
}

function closeAgentBubble() {
  deck.bubbleOpen = false;
  $('agSheet').hidden = true;
  drawAgentButton();
}

function openAgentBubble() {
  deck.bubbleOpen = true;
  const sheet = $('agSheet');
  sheet.textContent = '';
  const ask = state.lastAgentAsk;
  if (ask && ask.pending) {
    sheet.appendChild(el('div', 'bubblehead', ask.approval ? 'AGENT · needs your approval' : 'AGENT · asking you'));
    sheet.appendChild(el('div', 'question prompttext', ask.question));
    const opts = el('div', 'opts');
    for (const option of ask.options) {
      const b = el('button', 'opt', option);
      b.type = 'button';
      if (ask.approval && /deny/i.test(option)) b.classList.add('safe');
      if (ask.multi && deck.selected.includes(option)) b.classList.add('on');
      b.addEventListener('click', () => {
        if (!ask.multi) {
          sendAnswer(option);
          return;
        }
        const at = deck.selected.indexOf(option);
        if (at >= 0) deck.selected.splice(at, 1);
        else deck.selected.push(option);
        b.classList.toggle('on', at < 0);
      });
      opts.appendChild(b);
    }
    if (ask.multi) {
      const clear = el('button', 'opt', 'Clear');
      clear.type = 'button';
      clear.addEventListener('click', () => {
        deck.selected = [];
        for (const n of opts.querySelectorAll('.opt.on')) n.classList.remove('on');
      });
      opts.appendChild(clear);
    }
    sheet.appendChild(opts);
    const row = el('div', 'answerrow');
    const input = el('input');
    input.type = 'text';
    input.placeholder = ask.multi ? 'Add free text…' : 'Your own answer…';
    input.setAttribute('aria-label', input.placeholder);
    const reply = el('button', '', 'Reply');
    reply.type = 'button';
    const submit = () => {
      const text = answerText(ask.multi, ask.options.filter((o) => deck.selected.includes(o)), input.value);
      if (text) sendAnswer(text);
    };
    reply.addEventListener('click', submit);
    input.addEventListener('keydown', (e) => {
      if (e.key === 'Enter') {
        e.preventDefault();
        submit();
      }
    });
    row.appendChild(input);
    row.appendChild(reply);
    sheet.appendChild(row);
  } else if (ask) {
    sheet.appendChild(el('div', 'bubblehead', 'AGENT · last question'));
    sheet.appendChild(el('div', 'question prompttext', ask.question));
    const opts = el('div', 'opts');
    for (const option of ask.options.slice(0, 8)) {
      const b = el('button', 'opt', option);
      b.type = 'button';
      b.disabled = true;
      opts.appendChild(b);
    }
    sheet.appendChild(opts);
  } else if (state.lastAgentReply) {
    sheet.appendChild(el('div', 'bubblehead', 'AGENT · tap to jump to this message'));
    const body = el('button', 'choice prompttext', short(state.lastAgentReply, 400));
    body.type = 'button';
    body.addEventListener('click', () => {
      closeAgentBubble();
      const all = $('log').querySelectorAll('.assistant');
      flashNode(all[all.length - 1]);
    });
    sheet.appendChild(body);
  } else {
    deck.bubbleOpen = false;
    return;
  }
  sheet.hidden = false;
  drawAgentButton();
}

function onAskUser(d) {
  const data = d && typeof d === 'object' ? d : {};
  sealFocusGroup(false);
  endStreams();
  if (!state.running) setRunning(true);
  markAgentConnected(true);
  const id = data.id != null && String(data.id) ? String(data.id) : 'ask-' + Date.now();
  asks.clear();
  const ask = {
    id, question: typeof data.question === 'string' && data.question ? data.question : 'Question',
    options: Array.isArray(data.options) ? data.options.map((o) => asText(o)) : [], multi: data.multi === true,
    approval: isApprovalId(id), pending: true,
  };
  asks.set(id, ask);
  state.lastAgentAsk = ask;
  deck.selected = [];
  setPhase('ask', 'answer needed');
  openAgentBubble();
}

function onAskResolved(d) {
  const id = d && typeof d === 'object' && d.id != null ? String(d.id) : '';
  if (id) asks.delete(id);
  else asks.clear();
  const ask = state.lastAgentAsk;
  if (ask && (!id || ask.id === id)) state.lastAgentAsk = null;
  closeAgentBubble();
  meta('', 'ask resolved');
  setPhase('running', 'ask resolved');
}

function onHandoff(d) {
  const data = d && typeof d === 'object' ? d : {};
  const agent = findAgent(data.agent_name || '') || findAgent(data.agent_id || '');
  const name = String(data.agent_name || (agent && agent.displayName) || 'another agent');
  if (agent) setActiveAgent(agent);
  meta('', '→ handed off to ' + name);
  setPhase('handoff', 'handed to ' + name);
}

// ---- background tasks

let tasksTicker = 0;

function runningJobs() {
  return state.bgJobs.filter((j) => j && j.running);
}

function refreshTasksButton() {
  const n = runningJobs().length;
  const btn = $('bgTasks');
  btn.hidden = !n;
  $('bgTaskBadge').textContent = String(n);
  btn.setAttribute('aria-label', 'Show ' + n + ' running background ' + tasksWord(n));
  btn.title = n + ' background ' + tasksWord(n) + ' running';
  const peek = $('deckPeek');
  if (peek.dataset.kind === 'tasks' && !peek.hidden) {
    if (!n) peek.hidden = true;
    else drawTasksPeek();
  }
  if (!$('tasksDrawer').hidden) drawTasksDrawer();
  refreshTasksTicker();
}

// While the peek or the drawer shows a running job, its time moves on.
function refreshTasksTicker() {
  clearInterval(tasksTicker);
  const peek = $('deckPeek');
  const tasksOpen = () => (!peek.hidden && peek.dataset.kind === 'tasks') || !$('tasksDrawer').hidden;
  const tick = () => {
    if (!tasksOpen() || !runningJobs().length) {
      clearInterval(tasksTicker);
      tasksTicker = 0;
      return;
    }
    if (!peek.hidden && peek.dataset.kind === 'tasks') drawTasksPeek();
    if (!$('tasksDrawer').hidden) drawTasksDrawer();
  };
  tasksTicker = runningJobs().length && tasksOpen() ? setInterval(tick, 1000) : 0;
}

function jobLabel() {
  const running = runningJobs();
  if (!running.length) return '';
  return short(String(running[0].command || 'task'), 36) + (running.length > 1 ? ' +' + (running.length - 1) : '');
}

function onBgJobs(list) {
  const before = runningJobs().length;
  state.bgJobs = Array.isArray(list) ? list.filter((j) => j && typeof j === 'object') : [];
  const running = runningJobs();
  const waits = running.find((j) => j.awaits_active_session);
  if (waits) {
    state.focusAwaitingResync = false;
    if (!state.running) {
      state.focusActivity = 'Background task · ' + jobLabel();
      setPhase('waiting', jobLabel() || 'background task running');
    }
  } else if (!state.running && state.phase === 'waiting') {
    state.focusActivity = '';
    setPhase('idle', 'no active run');
  }
  if (running.length > before && !focusMode()) {
    const command = short(String(running[0].command || 'task'), 48);
    meta('', running.length === 1 ? '◌ background · ' + command : '◌ ' + running.length + ' background tasks · ' + command);
  }
  refreshTasksButton();
  redrawActivity();
  if (sheetOpen('trafficSheet')) drawTraffic();
}

// ---- tasks drawer

function openTasksDrawer() {
  closeDrawer();
  closeScmDrawer();
  $('tasksDrawer').hidden = false;
  $('tasksBackdrop').hidden = false;
  drawTasksDrawer();
  refreshTasksTicker();
}

function closeTasksDrawer() {
  $('tasksDrawer').hidden = true;
  $('tasksBackdrop').hidden = true;
}

function drawTasksDrawer() {
  const body = $('tasksBody');
  body.textContent = '';
  const jobs = state.bgJobs.filter((j) => j && typeof j === 'object');
  const n = runningJobs().length;
  const head = el('div', 'schead');
  head.appendChild(el('strong', '', n ? n + ' running' : 'Idle'));
  head.appendChild(el('div', 'muted', 'Background cargo, tests, and dev servers parked on the desk.'));
  body.appendChild(head);
  if (!jobs.length) {
    body.appendChild(el('p', 'muted', 'No background tasks. When the agent parks on cargo, tests, or a dev server, they show up here — same list as desktop TASKS.'));
    return;
  }
  const now = Date.now();
  for (const job of jobs) {
    const row = el('div', 'qrow task');
    row.appendChild(el('span', job.running ? 'jobdot on' : 'jobdot', job.running ? '●' : '○'));
    row.appendChild(el('span', 'qtext', String(job.command || 'task')));
    const chip = job.running ? (job.readiness ? String(job.readiness) + ' · ' : '') + jobStateText(job, now)
                             : jobStateText(job, now);
    row.appendChild(el('span', 'chip', chip));
    if (job.running) {
      const stop = el('button', '', 'Stop');
      stop.type = 'button';
      stop.addEventListener('click', () => stopJob(job));
      row.appendChild(stop);
    }
    body.appendChild(row);
  }
}

function stopJob(job) {
  if (send({type: 'KillBgJob', data: {id: Number(job.id)}})) meta('', 'stopping task · desk notified');
  else meta('error', 'stop not sent · phone is offline');
}

function drawTasksPeek() {
  const jobs = state.bgJobs.filter((j) => j && typeof j === 'object');
  const n = runningJobs().length;
  const peek = openPeek('TASKS · ' + (n ? String(n) : 'idle'));
  peek.dataset.kind = 'tasks';
  if (!jobs.length) peek.appendChild(el('p', 'muted', 'No background tasks on the desk.'));
  for (const job of jobs) {
    const row = el('div', 'qrow task');
    row.appendChild(el('span', 'qtext', String(job.command || 'task')));
    row.appendChild(el('span', 'muted', jobStateText(job, Date.now())));
    if (job.running) {
      const stop = el('button', '', 'Stop');
      stop.type = 'button';
      stop.addEventListener('click', () => stopJob(job));
      row.appendChild(stop);
    }
    peek.appendChild(row);
  }
}

function bindDeck() {
  $('bgTasks').addEventListener('click', (e) => {
    e.stopPropagation();
    drawTasksPeek();
    refreshTasksButton();
  });
  $('tasksBackdrop').addEventListener('click', closeTasksDrawer);
  $('tasksClose').addEventListener('click', closeTasksDrawer);
  $('opBubble').addEventListener('click', (e) => {
    e.stopPropagation();
    if ($('opSheet').hidden) openOperatorBubble();
    else $('opSheet').hidden = true;
  });
  $('agBubble').addEventListener('click', (e) => {
    e.stopPropagation();
    if (deck.bubbleOpen) closeAgentBubble();
    else openAgentBubble();
  });
  $('brain').addEventListener('click', (e) => {
    e.stopPropagation();
    openInMind();
  });
  for (const id of ['agSheet', 'opSheet', 'deckPeek']) $(id).addEventListener('click', (e) => e.stopPropagation());
  $('vexilDelegates').addEventListener('click', (e) => e.stopPropagation());
  document.addEventListener('click', () => {
    $('deckPeek').hidden = true;
    $('opSheet').hidden = true;
  });
  // The chip's class is the link's own record of whether it is live.
  new MutationObserver(refreshDeckLink).observe($('conn'), {attributes: true, attributeFilter: ['class']});
  const motion = window.matchMedia && window.matchMedia('(prefers-reduced-motion: reduce)');
  if (motion && motion.addEventListener) {
    motion.addEventListener('change', () => {
      refreshDeckLink();
      refreshGlitch();
    });
  }
  refreshDeckLink();
}

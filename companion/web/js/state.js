// The page's frame: the one state object, storage that never throws, the
// status phase, the dispatcher of desktop events, the roster, project and
// chat switching with the per-chat transcript cache, and the menu drawer.

const $ = (id) => document.getElementById(id);

function el(tag, cls, text) {
  const node = document.createElement(tag);
  if (cls) node.className = cls;
  if (text != null) node.textContent = text;
  return node;
}

// Image thumbnails with a remove button each, redrawn whole: `onRemove`
// gets the index of the image to drop.
function drawThumbStrip(box, urls, altPrefix, onRemove) {
  box.textContent = '';
  urls.forEach((url, i) => {
    const t = el('div', 'thumb');
    const img = el('img');
    img.src = safeImageSrc(url);
    img.alt = altPrefix + ' ' + (i + 1);
    t.appendChild(img);
    const x = el('button', '', '×');
    x.type = 'button';
    x.setAttribute('aria-label', 'Remove image');
    x.addEventListener('click', () => onRemove(i));
    t.appendChild(x);
    box.appendChild(t);
  });
}

// The prefix an older install's page kept its values under: read once,
// moved to the current name, so a phone paired with it stays paired.
const LEGACY_STORE_PREFIX = 'fernvale_';

// A browser that refuses storage leaves the page on its defaults.
const store = {
  get(key) {
    try {
      const value = window.localStorage.getItem(key);
      if (value !== null || !key.startsWith('mossvane_')) return value;
      const legacyKey = LEGACY_STORE_PREFIX + key.slice('mossvane_'.length);
      const legacy = window.localStorage.getItem(legacyKey);
      if (legacy !== null) {
        window.localStorage.setItem(key, legacy);
        window.localStorage.removeItem(legacyKey);
      }
      return legacy;
    } catch (_) {
      return null;
    }
  },
  set(key, value) {
    try {
      window.localStorage.setItem(key, value);
    } catch (_) {}
  },
  remove(key) {
    try {
      window.localStorage.removeItem(key);
      if (key.startsWith('mossvane_')) window.localStorage.removeItem(LEGACY_STORE_PREFIX + key.slice('mossvane_'.length));
    } catch (_) {}
  },
};

const FALLBACK_ROSTER = [
  {id: 'agt_lead', displayName: 'Lead', class: 'engineer', color: '#5ad1e6', sigil: '⚙'},
  {id: 'agt_architect', displayName: 'Architect', class: 'architect', color: '#9d8cff', sigil: '◈'},
  {id: 'agt_reviewer', displayName: 'Reviewer', class: 'auditor', color: '#39d98a', sigil: '✓'},
  {id: 'agt_scribe', displayName: 'Scribe', class: 'scribe', color: '#ffb454', sigil: '✎'},
  {id: 'agt_scout', displayName: 'Scout', class: 'scout', color: '#e06ad1', sigil: '➳'},
];

const state = {
  phase: 'booting', phaseDetail: 'initial', running: false, stopPending: false, model: 'waiting', agent: 'Lead', tokens: '—',
  transport: 'direct', everOpened: false, deskLive: false, retries: 0, lastFrameAt: 0, vapidKey: '', project: '',
  roster: [], activeAgent: null, agentAssigned: false, runStartedAt: 0,
  lastLocalPrompt: '', lastPrompt: '', lastAgentAsk: null, lastAgentReply: '', restartNoticeShown: false, needResync: true,
  keepTranscript: false, catchingUp: false, lastRunError: '',
  slashCatalog: [], fileIndex: [], fileIndexLoading: false, attachedSkill: null, paletteKind: '', paletteActive: 0,
  paletteItems: [], pendingImages: [], models: [], effort: 'auto', effortLabel: 'Auto', effortSupported: false,
  effortOptions: DEFAULT_EFFORTS.slice(), ctxTab: 'model', mode: 'Accept edits',
  projects: [], activeRoot: '', projectSwitchPending: false, sessions: [], activeSeq: null,
  queue: {paused: true, running: [], drafts: []}, bgJobs: [], usage: null, sourceControl: null, diffPath: '', mcpHub: null,
  recalled: [], contextBreakdown: null, runUsage: null, touchedFiles: [], runCalls: [], liveDelegates: [], focusActivity: '',
  focusAwaitingResync: true, focusRunOpen: false, focusGeneration: 0, focusGroupSeq: 0,
};

// ---- phase

const OFF_PHASES = /offline|reconnecting|pair failed|error/i;

function setPhase(phase, detail) {
  state.phase = phase;
  state.phaseDetail = detail == null ? '' : String(detail);
  drawStatusLine();
  document.body.dataset.phase = phase;
  if (typeof refreshComposer === 'function') refreshComposer();
  if (typeof drawAgentWell === 'function') drawAgentWell();
}

function deckOn() {
  return state.everOpened && !OFF_PHASES.test(state.phase);
}

// ---- roster

function agentKey(a) {
  return String((a && (a.id || a.displayName || a.name)) || '').toLowerCase();
}

function findAgent(nameOrId) {
  const k = String(nameOrId || '').toLowerCase();
  return state.roster.find((a) => agentKey(a) === k || String(a.displayName || '').toLowerCase() === k) || null;
}

function mergeAgent(agent) {
  if (!agent || typeof agent !== 'object') return null;
  const key = agentKey(agent);
  if (!key) return null;
  let known = state.roster.find((a) => agentKey(a) === key);
  if (!known) {
    known = {};
    state.roster.push(known);
  }
  for (const [k, v] of Object.entries(agent)) {
    if (/AvatarUrl$|^avatarUrl$/.test(k) && !v && known[k]) continue;
    known[k] = v;
  }
  return known;
}

async function loadRoster() {
  let agents = null;
  if (!room) {
    try {
      const reply = await fetch('/roster' + (token ? '?token=' + encodeURIComponent(token) : ''), {cache: 'no-store'});
      if (reply.ok) {
        const body = await reply.json();
        if (body && Array.isArray(body.agents) && body.agents.length) agents = body.agents;
      }
    } catch (_) {}
  }
  state.roster = [];
  for (const a of agents || FALLBACK_ROSTER) mergeAgent(a);
  setActiveAgent(findAgent(state.agent) || state.roster[0]);
}

// ---- events

const AFTER_EVENT_REDRAW = new Set(['AskUser', 'AskResolved', 'Attention', 'Error', 'RunStart', 'Board', 'Traffic', 'Queue', 'BgJobs']);
const IGNORED_EVENTS = new Set(['Dispatch', 'AppControl', 'OpenWorkspace', 'History', 'Hello']);
const LIVE_EVENTS = new Set(['Text', 'Reasoning', 'ToolStart', 'ToolDone', 'SubProgress']);

const handlers = {
  RunStart: onRunStart, Text: onText, Reasoning: onReasoning, ToolStart: onToolStart, ToolDone: onToolDone,
  SubProgress: onSubProgress, Notice: onNotice, Image: onImage, Hook: onHook, Usage: onUsage, Recalled: onRecalled,
  ContextBreakdown: onContextBreakdown, Progression: onProgression, DispatchCard: onDispatchCard, End: onEnd,
  Error: onError, RemoteHistory: onRemoteHistory, Roster: onRoster, Projects: onProjects, Sessions: onSessions,
  Mode: onMode, ReasoningEffort: onReasoningEffort, Models: onModels, ModelSelected: onModelSelected,
  SlashCatalog: onSlashCatalog, FileIndex: onFileIndex, AskUser: onAskUser, AskResolved: onAskResolved,
  BgJobs: onBgJobs, Handoff: onHandoff, MemoryStrength: onMemoryStrength, Queue: onQueue, Draft: onDraft,
  Mission: onMission, Todos: onTodos, Board: onBoard, CampaignCard: onCampaignCard, Attention: onAttention,
  Traffic: onTraffic, Progress: onProgress, SourceControl: onSourceControl, FileDiff: onFileDiff,
  McpHub: onMcpHub,
};

function render(event) {
  if (!event || typeof event !== 'object') return;
  const type = event.type;
  const data = event.data;
  if (IGNORED_EVENTS.has(type)) return;
  if (LIVE_EVENTS.has(type) && focusMode() && (!state.focusRunOpen || state.focusAwaitingResync)) return;
  const handler = Object.prototype.hasOwnProperty.call(handlers, type) ? handlers[type] : null;
  if (handler) handler(data);
  else unhandledCard(type, data);
  if (AFTER_EVENT_REDRAW.has(type) && sheetOpen('attentionSheet')) drawInbox();
  if (AFTER_EVENT_REDRAW.has(type) || ['Projects', 'Sessions', 'Queue', 'McpHub', 'SourceControl'].includes(type)) {
    if (!$('drawer').hidden) buildDrawer();
  }
}

// Every face on the page is looked up again: the deck's, the specialists
// strip (live delegates and running dispatches) and those in the transcript.
function onRoster(list) {
  if (!Array.isArray(list)) return;
  for (const a of list) mergeAgent(a);
  setActiveAgent(findAgent(state.agent) || state.activeAgent || state.roster[0]);
  syncVexilDelegates();
  repaintSpecialistFaces();
}

// ---- projects and chats

const transcriptCache = new Map();
const lastChatOfRoot = new Map();

function stashTranscript(root, seq) {
  if (!root && seq == null) return;
  const clone = $('log').cloneNode(true);
  for (const n of clone.querySelectorAll('.live, [data-unhandled]')) n.remove();
  const key = transcriptKey(root, seq);
  transcriptCache.delete(key);
  transcriptCache.set(key, {html: clone.innerHTML, lastPrompt: state.lastPrompt, lastReply: state.lastAgentReply});
  while (transcriptCache.size > 16) transcriptCache.delete(transcriptCache.keys().next().value);
  lastChatOfRoot.set(transcriptKey(root, ''), seq);
}

function restoreTranscript(root, seq) {
  const entry = transcriptCache.get(transcriptKey(root, seq));
  if (!entry) return false;
  // The markup comes from this page's own transcript, never from an event.
  $('log').innerHTML = entry.html;
  setLastPrompt(entry.lastPrompt);
  setLastAgentReply(entry.lastReply);
  state.keepTranscript = true;
  state.needResync = false;
  refreshHint();
  return true;
}

function resetView() {
  resetLiveBindings();
  clearTranscript();
  setLastPrompt('');
  state.lastLocalPrompt = '';
  state.lastAgentAsk = null;
  asks.clear();
  closeAgentBubble();
  setLastAgentReply('');
  state.activeSeq = null;
  state.queue = {paused: true, running: [], drafts: []};
  refreshQueueButton();
  if (!$('queueSheet').hidden) drawQueueSheet();
  state.bgJobs = [];
  refreshTasksButton();
  state.recalled = [];
  state.contextBreakdown = null;
  state.runUsage = null;
  state.touchedFiles = [];
  state.runCalls = [];
  state.liveDelegates = [];
  resetWork();
  resetScm();
  state.mcpHub = null;
  if (sheetOpen('mcpSheet')) drawCaps();
  setActiveAgent(findAgent('Lead') || state.roster[0]);
  setRunning(false);
  hangUpVexil('project');
  drawBrainBadge();
}

function projectName() {
  const active = state.projects.find((p) => p.active);
  return (active && active.name) || state.project || 'Mossvane';
}

function refreshProjectButton() {
  const name = projectName();
  const btn = $('projectSwitch');
  btn.setAttribute('aria-label', (state.projects.length >= 2 ? 'Switch project: ' : 'Current project: ') + name);
}

function onProjects(list) {
  if (!Array.isArray(list)) return;
  state.projects = list.filter((p) => p && typeof p === 'object');
  const active = state.projects.find((p) => p.active);
  if (active && active.root && state.activeRoot && active.root !== state.activeRoot) {
    stashTranscript(state.activeRoot, state.activeSeq);
    resetView();
    state.activeRoot = String(active.root);
    const seq = lastChatOfRoot.get(transcriptKey(state.activeRoot, ''));
    if (seq !== undefined) restoreTranscript(state.activeRoot, seq);
    state.keepTranscript = false;
    state.needResync = true;
    state.restartNoticeShown = false;
    setPhase('live', 'project · ' + (active.name || ''));
    send({type: 'Resync'});
  } else if (active && active.root) {
    state.activeRoot = String(active.root);
  }
  if (active) {
    document.title = 'Vexil · ' + (active.name || '');
    $('title').textContent = document.title;
    let recents = [];
    try {
      recents = JSON.parse(store.get('mossvane_project_recents_v1') || '[]');
    } catch (_) {}
    if (!Array.isArray(recents)) recents = [];
    recents = [String(active.root)].concat(recents.filter((r) => r !== active.root)).slice(0, 12);
    store.set('mossvane_project_recents_v1', JSON.stringify(recents));
  }
  state.projectSwitchPending = false;
  refreshProjectButton();
  if (!$('projectPicker').hidden) {
    pickerNote = '';
    drawProjectPicker();
  }
}

function onSessions(list) {
  if (!Array.isArray(list)) return;
  state.sessions = list.filter((s) => s && typeof s === 'object');
  const active = state.sessions.find((s) => s.active);
  if (!active) return;
  if (state.activeSeq !== null && active.seq !== state.activeSeq) {
    stashTranscript(state.activeRoot, state.activeSeq);
    resetLiveBindings();
    state.activeSeq = active.seq;
    if (!restoreTranscript(state.activeRoot, active.seq) && !state.keepTranscript) {
      clearTranscript();
      state.needResync = true;
    }
    if (!active.running) endRunDisplay('idle');
    setPhase('live', 'chat · ' + short(active.label, 18));
  } else {
    state.activeSeq = active.seq;
    if (!active.running && !state.bgJobs.some((j) => j && j.running) && state.running) endRunDisplay('idle');
  }
}

// ---- project picker

let pickerOpenedAt = 0;
let pickerNote = '';

function projectRecents() {
  try {
    const list = JSON.parse(store.get('mossvane_project_recents_v1') || '[]');
    return Array.isArray(list) ? list.filter((r) => typeof r === 'string') : [];
  } catch (_) {
    return [];
  }
}

function closeProjectPicker() {
  $('projectPicker').hidden = true;
}

function openProjectPicker() {
  if (state.projects.length < 2) return;
  if (!$('projectPicker').hidden) {
    if (Date.now() - pickerOpenedAt < 450) return;
    closeProjectPicker();
    return;
  }
  pickerOpenedAt = Date.now();
  pickerNote = '';
  $('projectFind').value = '';
  $('projectPicker').hidden = false;
  drawProjectPicker();
}

function chooseProject(p) {
  if (p.active) {
    closeProjectPicker();
    return;
  }
  if (!send({type: 'SetProject', data: {root: String(p.root)}})) {
    pickerNote = 'Project switch was not sent — reconnecting.';
  } else {
    state.projectSwitchPending = true;
    pickerNote = 'Switching to ' + (p.name || p.root) + '…';
  }
  drawProjectPicker();
}

function drawProjectPicker() {
  const list = $('projectList');
  list.textContent = '';
  const q = $('projectFind').value.trim().toLowerCase();
  const matches = state.projects.filter((p) => !q || String(p.name || '').toLowerCase().includes(q) ||
                                              String(p.root || '').toLowerCase().includes(q));
  const recents = projectRecents();
  const rank = (p) => {
    const at = recents.indexOf(p.root);
    return at < 0 ? Infinity : at;
  };
  const byRecency = (a, b) => rank(a) - rank(b) || String(a.name).localeCompare(String(b.name));
  const current = matches.filter((p) => p.active);
  const rest = matches.filter((p) => !p.active);
  const working = rest.filter((p) => p.running).sort(byRecency);
  const recent = rest.filter((p) => !p.running && recents.includes(p.root)).sort(byRecency);
  const all = rest.filter((p) => !p.running && !recents.includes(p.root))
                  .sort((a, b) => String(a.name).localeCompare(String(b.name)));
  const section = (title, items) => {
    if (!items.length) return;
    list.appendChild(el('div', 'grouphead', title));
    for (const p of items) {
      const b = el('button', 'chip', String(p.name || p.root) + (p.active ? ' · current' : ''));
      b.type = 'button';
      b.title = String(p.root || '');
      b.disabled = state.projectSwitchPending;
      b.addEventListener('click', () => chooseProject(p));
      list.appendChild(b);
    }
  };
  section('Current project', current);
  section('Working now', working);
  section('Recent', recent);
  section('All projects', all);
  if (!matches.length) list.appendChild(el('p', 'muted', 'No projects match that name.'));
  if (pickerNote) list.appendChild(el('p', 'muted', pickerNote));
}

// ---- drawer

// The sheets other parts of the page open by name; a name it does not know
// opens the traffic sheet.
function openSheet(name) {
  const openers = {board: openBoard, progress: openProgress, queue: openQueueSheet, tasks: openTasksDrawer,
                   sourceControl: openScmDrawer};
  const open = Object.prototype.hasOwnProperty.call(openers, name) ? openers[name] : openTraffic;
  open();
}

function openDrawer() {
  closeScmDrawer();
  closeTasksDrawer();
  buildDrawer();
  $('drawer').hidden = false;
  $('drawerBackdrop').hidden = false;
}

function closeDrawer() {
  $('drawer').hidden = true;
  $('drawerBackdrop').hidden = true;
}

function closeAllDrawers() {
  closeDrawer();
  closeScmDrawer();
  closeTasksDrawer();
}

let drawerMoreOpen = false;

function drawerButton(text, action) {
  const b = el('button', '', text);
  b.type = 'button';
  b.addEventListener('click', action);
  return b;
}

const DRAWER_OPENERS = {attention: () => openInbox(), campaigns: () => openCampaignSheet(), capabilities: () => openCaps('')};

function openDrawerEntry(sheet) {
  if (Object.prototype.hasOwnProperty.call(DRAWER_OPENERS, sheet)) DRAWER_OPENERS[sheet]();
  else openSheet(sheet);
}

function buildDrawer() {
  const body = $('drawerBody');
  body.textContent = '';
  const id = el('div', 'identity');
  id.appendChild(el('div', '', projectName()));
  id.appendChild(el('span', 'chip', state.running ? 'working' : state.phase || 'idle'));
  id.appendChild(el('span', 'chip', state.agent));
  const parts = [state.model];
  if (state.effortSupported) parts.push(state.effortLabel);
  parts.push(state.mode, state.transport);
  id.appendChild(el('div', 'muted', parts.join(' · ')));
  body.appendChild(id);
  body.appendChild(el('div', 'grouphead', 'Go'));
  const entries = drawerGoEntries({attentionCount: inboxItems().length, board: work.board,
                                   sourceControl: state.sourceControl, mcpHub: state.mcpHub, queue: state.queue,
                                   bgJobs: state.bgJobs});
  for (const entry of entries) {
    const b = drawerButton(drawerEntryText(entry), () => openDrawerEntry(entry.sheet));
    b.dataset.go = entry.sheet;
    if (entry.marked) b.classList.add('marked');
    body.appendChild(b);
  }
  if (state.sessions.length > 1) {
    body.appendChild(el('div', 'grouphead', 'Chats'));
    for (const s of state.sessions) {
      const mark = s.active ? '▸' : s.needs_you ? '!' : s.running ? '●' : '○';
      const b = drawerButton(mark + ' ' + short(s.label, 22) + (s.needs_you ? ' ask' : ''), () => {
        if (!s.active && !send({type: 'SwitchSession', data: {seq: Number(s.seq)}})) {
          offlineNote('command not sent · phone is offline', 'command not sent');
        }
        closeDrawer();
      });
      body.appendChild(b);
    }
  }
  body.appendChild(el('div', 'grouphead', 'Display'));
  body.appendChild(drawerButton(focusMode() ? 'Focus mode: on' : 'Focus mode: off', () => {
    store.set('mossvane_focus_mode', focusMode() ? '0' : '1');
    redrawActivity();
    drawMissionDock();
    buildDrawer();
  }));
  body.appendChild(drawerButton('Enter key: ' + (enterSends() ? 'Sends' : 'New line'), () => {
    store.set('mossvane_enter_sends', enterSends() ? '0' : '1');
    refreshComposer();
    buildDrawer();
  }));
  const more = drawerButton((drawerMoreOpen ? '▾' : '▸') + ' More', () => {
    drawerMoreOpen = !drawerMoreOpen;
    buildDrawer();
  });
  more.setAttribute('aria-expanded', drawerMoreOpen ? 'true' : 'false');
  body.appendChild(more);
  if (drawerMoreOpen) {
    body.appendChild(drawerButton('When busy, Send: ' + (busySend() === 'steer' ? 'Steer' : 'Queue'), () => {
      store.set('mossvane_busy_send', busySend() === 'steer' ? 'queue' : 'steer');
      refreshComposer();
      buildDrawer();
    }));
    body.appendChild(drawerButton('Notification rules', openAwaySheet));
    body.appendChild(drawerButton('Reconnect', () => {
      closeDrawer();
      reconnectNow();
    }));
    body.appendChild(drawerButton('Jump to latest', () => {
      closeDrawer();
      jumpToLatest();
    }));
    body.appendChild(drawerButton('Clear transcript', () => {
      clearTranscript();
      closeDrawer();
    }));
  }
}

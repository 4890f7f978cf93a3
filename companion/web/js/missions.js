// Missions and campaigns as the desktop reports them: the mission card and
// campaign dock under the deck, the read-only mission board, the campaign
// sheet, campaign cards in the transcript, the attention inbox and the
// traffic and progress sheets. Every action is a frame the desk carries out.

const work = {
  mission: null, todos: [], board: [], attention: null, traffic: null, progress: null, progressAsked: false,
  cardOpen: false, cardTapped: false, cardUserOpen: false, cardSignature: '', cardTimer: 0, dockOpen: true,
  dockCampaign: '', boardDetail: '', campaignCards: new Map(),
};

// ---- sheets made on first use

function sheetBody(id, title, titleId) {
  let sheet = $(id);
  if (!sheet) {
    sheet = el('div', 'sheet');
    sheet.id = id;
    sheet.hidden = true;
    sheet.setAttribute('role', 'dialog');
    sheet.setAttribute('aria-label', title);
    const head = el('div', 'sheethead');
    const heading = el('strong', '', title);
    if (titleId) heading.id = titleId;
    head.appendChild(heading);
    const close = el('button', 'iconbtn', '×');
    close.type = 'button';
    close.setAttribute('aria-label', 'Close');
    close.addEventListener('click', () => closeSheet(id));
    head.appendChild(close);
    sheet.appendChild(head);
    const body = el('div', 'sheetbody');
    body.id = id + 'Body';
    sheet.appendChild(body);
    $('shell').appendChild(sheet);
  }
  const body = $(id + 'Body');
  body.textContent = '';
  return body;
}

function sheetOpen(id) {
  const sheet = $(id);
  return !!(sheet && !sheet.hidden);
}

function showSheet(id) {
  closeDrawer();
  $(id).hidden = false;
}

function closeSheet(id) {
  const sheet = $(id);
  if (sheet) sheet.hidden = true;
  if (typeof onSheetClosed === 'function') onSheetClosed(id);
}

function actionButton(text, action, cls) {
  const b = el('button', cls || '', text);
  b.type = 'button';
  b.addEventListener('click', (e) => {
    e.stopPropagation();
    action();
  });
  return b;
}

// A mission or campaign action: the note and phase say whether it left.
function deskAction(frame, label, phaseKind, offlineLabel) {
  if (!send(frame)) {
    meta('error', (offlineLabel || label) + ' not sent · phone is offline');
    setPhase('offline', (offlineLabel || label) + ' not sent');
    return false;
  }
  meta('ok', label + ' · desk notified');
  setPhase(phaseKind, label.toLowerCase());
  return true;
}

function missionAction(type, id, label) {
  return deskAction({type, data: {id: String(id)}}, label, 'board');
}

function campaignAction(type, id, label, offlineLabel) {
  return deskAction({type, data: {id: String(id)}}, label, 'campaign', offlineLabel);
}

function boardMission(id) {
  return work.board.find((m) => m && String(m.id) === String(id)) || null;
}

function currentMissionId() {
  return work.mission && work.mission.id != null ? String(work.mission.id) : '';
}

// ---- events

function onMission(d) {
  const data = d && typeof d === 'object' ? d : {};
  if (data.id == null || String(data.id) === '') {
    work.mission = null;
    drawMissionDock();
    return;
  }
  work.mission = data;
  drawMissionDock();
  setPhase('mission', String(data.status || ''));
}

function onTodos(list) {
  work.todos = Array.isArray(list) ? list.filter((t) => t && typeof t === 'object') : [];
  drawMissionDock();
  setPhase('planning', 'checklist updated');
}

function onBoard(list) {
  work.board = Array.isArray(list) ? list.filter((m) => m && typeof m === 'object') : [];
  if (sheetOpen('boardSheet')) drawBoard();
  drawMissionDock();
  if (sheetOpen('briefSheet')) drawCampaignSheet();
  if (sheetOpen('attentionSheet')) drawInbox();
}

function onAttention(list) {
  work.attention = Array.isArray(list) ? list : [];
  if (sheetOpen('attentionSheet')) drawInbox();
}

function onTraffic(d) {
  work.traffic = d && typeof d === 'object' ? d : null;
  if (sheetOpen('trafficSheet')) drawTraffic();
}

function onProgress(d) {
  work.progress = d && typeof d === 'object' ? d : {};
  if (sheetOpen('progressSheet')) drawProgress();
}

function resetWork() {
  work.mission = null;
  work.todos = [];
  work.board = [];
  work.attention = null;
  work.traffic = null;
  drawMissionDock();
  for (const id of ['boardSheet', 'briefSheet', 'attentionSheet', 'trafficSheet']) {
    if (sheetOpen(id)) closeSheet(id);
  }
}

// ---- mission card

function cardSignature() {
  const m = work.mission;
  const items = work.todos.map((t) => String(t.status || '') + '\u0001' + String(t.text || '')).join('\u0002');
  return m ? [m.id, m.status, m.title].map((x) => String(x == null ? '' : x)).join('\u0001') + '\u0003' + items
           : '\u0003' + items;
}

function noteCardChange() {
  const signature = cardSignature();
  if (signature === work.cardSignature) return;
  work.cardSignature = signature;
  if (focusMode() && !work.cardUserOpen) {
    work.cardOpen = false;
    return;
  }
  clearTimeout(work.cardTimer);
  work.cardOpen = true;
  work.cardTapped = false;
  work.cardTimer = setTimeout(() => {
    if (!work.cardTapped) {
      work.cardOpen = false;
      drawMissionDock();
    }
  }, 4000);
}

function missionCardNode() {
  const m = work.mission;
  const todos = work.todos;
  const done = m ? missionCardDone(m.status) : false;
  const title = m ? String(m.title || m.id || 'Mission') : 'Mission';
  const doneItems = todos.filter((t) => todoState(t.status) === 'done').length;
  const node = el('div', 'missioncard' + (done ? ' done' : '') + (work.cardOpen ? ' open' : ''));
  node.id = 'missionCard';
  const head = el('button', 'missionhead');
  head.type = 'button';
  head.setAttribute('aria-expanded', work.cardOpen ? 'true' : 'false');
  head.appendChild(el('span', 'kicker', done ? 'DONE' : 'MISSION'));
  head.appendChild(el('strong', 'missiontitle', title));
  head.appendChild(el('span', 'muted', doneItems + '/' + todos.length));
  let line;
  if (done) {
    line = todos.length ? doneItems + '/' + todos.length + ' complete' : m && m.title ? String(m.title) : 'Mission complete';
  } else {
    const item = todos.find((t) => todoState(t.status) === 'progress') || todos.find((t) => todoState(t.status) !== 'done');
    line = 'Current task · ' + (item ? String(item.text || '') : title);
  }
  head.appendChild(el('div', 'missionline', line));
  head.addEventListener('click', () => {
    clearTimeout(work.cardTimer);
    work.cardTapped = true;
    work.cardOpen = !work.cardOpen;
    work.cardUserOpen = work.cardOpen;
    drawMissionDock();
  });
  node.appendChild(head);
  if (work.cardOpen) {
    const body = el('div', 'missionbody');
    if (!todos.length) body.appendChild(el('p', 'muted', 'Laying out the plan…'));
    for (const t of todos) {
      const s = todoState(t.status);
      body.appendChild(el('div', 'todo ' + s, (s === 'done' ? '☑ ' : s === 'progress' ? '◐ ' : '☐ ') + String(t.text || '')));
    }
    if (m && !done) {
      const row = el('div', 'actions');
      row.appendChild(actionButton('Show on board', () => missionAction('FocusMission', m.id, 'Show on board')));
      const go = actionButton('Continue', () => missionAction('ResumeMission', m.id, 'Continue'));
      go.disabled = state.running;
      go.title = state.running ? 'Desk is busy' : 'Continue this mission on the desk';
      row.appendChild(go);
      body.appendChild(row);
    }
    node.appendChild(body);
  }
  return node;
}

// ---- campaign dock and map

function dockCampaign() {
  const current = currentMissionId() ? boardMission(currentMissionId()) || work.mission : null;
  const anchor = current || work.board.find((m) => statusLive(m.status)) || null;
  if (!anchor || anchor.campaign == null || String(anchor.campaign) === '') return null;
  const group = campaignGroups(work.board).find((g) => g.id === String(anchor.campaign));
  if (!group) return null;
  const active = state.running || group.missions.some((m) => statusLive(m.status) || statusNeedsAttention(m.status));
  return active ? group : null;
}

function campaignMapNode(group) {
  const map = el('button', 'campaignmap');
  map.type = 'button';
  const lone = group.missions.length === 1;
  const head = el('div', 'maphead');
  head.appendChild(el('span', 'kicker', lone ? 'Mission' : 'Campaign'));
  head.appendChild(el('span', '', ' ' + short(group.title, 28) + ' '));
  head.appendChild(el('span', 'muted', group.done + '/' + group.missions.length));
  map.appendChild(head);
  const nodes = el('div', 'mapnodes');
  const liveId = currentMissionId() && group.missions.some((m) => String(m.id) === currentMissionId())
      ? currentMissionId()
      : String((group.missions.find((m) => statusLive(m.status)) || {}).id || '');
  group.missions.forEach((m, i) => {
    if (i) nodes.appendChild(el('span', 'maplink'));
    const done = statusDone(m.status);
    const n = el('span', 'mapnode', done ? '✓' : String(i + 1));
    if (done) n.classList.add('done');
    if (String(m.id) === liveId) n.classList.add('live');
    if (/block|fail/i.test(String(m.status || ''))) n.classList.add('blocked');
    n.title = missionTitle(m) + ' · ' + String(m.status || 'pending');
    nodes.appendChild(n);
  });
  map.appendChild(nodes);
  map.addEventListener('click', openBoard);
  return map;
}

function campaignDockNode(group) {
  if (group.id !== work.dockCampaign) {
    work.dockCampaign = group.id;
    work.dockOpen = true;
  }
  const node = el('div', 'campaigndock');
  node.id = 'campaignDock';
  const toggle = el('button', 'docktoggle');
  toggle.type = 'button';
  toggle.setAttribute('aria-expanded', work.dockOpen ? 'true' : 'false');
  toggle.appendChild(el('span', '', work.dockOpen ? 'v' : '>'));
  toggle.appendChild(el('span', 'kicker', ' CAMPAIGN '));
  toggle.appendChild(el('strong', '', group.title));
  toggle.appendChild(el('span', 'muted', ' ' + group.done + '/' + group.missions.length));
  toggle.addEventListener('click', () => {
    work.dockOpen = !work.dockOpen;
    drawMissionDock();
  });
  node.appendChild(toggle);
  const focus = group.focus || {};
  node.appendChild(el('div', 'dockline', (group.blocked ? 'Needs attention' : 'Current mission') + ' · ' + missionTitle(focus) +
                                             ' ' + String(focus.status || '').replace(/[-_]/g, ' ')));
  if (work.dockOpen) {
    node.appendChild(campaignMapNode(group));
    if (!focusMode()) node.appendChild(actionButton('Open full mission board', openBoard));
  }
  return node;
}

function drawMissionDock() {
  const dock = $('missionDock');
  if (!dock) return;
  dock.textContent = '';
  if (focusMode() && !work.cardUserOpen) work.cardOpen = false;
  const group = dockCampaign();
  if (group) dock.appendChild(campaignDockNode(group));
  if (work.mission || work.todos.length) {
    noteCardChange();
    dock.appendChild(missionCardNode());
  } else {
    work.cardSignature = '';
  }
  dock.hidden = !dock.children.length;
}

// ---- mission board

function openBoard() {
  drawBoard();
  showSheet('boardSheet');
}

function agentName(id) {
  const a = findAgent(id);
  return String((a && (a.displayName || a.name)) || id || '');
}

function boardGroups() {
  const groups = [];
  const byKey = new Map();
  const campaigns = new Map(campaignGroups(work.board).map((g) => [g.id, g]));
  for (const m of dependencyOrder(work.board)) {
    const key = m.campaign != null && String(m.campaign) !== '' ? 'c:' + String(m.campaign) : 'm:';
    if (!byKey.has(key)) {
      const c = key.startsWith('c:') ? campaigns.get(String(m.campaign)) : null;
      const g = {key, campaign: c, name: c ? 'Campaign · ' + short(c.title, 28) : 'Missions', missions: []};
      byKey.set(key, g);
      groups.push(g);
    }
    byKey.get(key).missions.push(m);
  }
  return groups;
}

function drawBoard() {
  const body = sheetBody('boardSheet', 'Mission board');
  if (!work.board.length) {
    body.appendChild(el('p', 'muted', 'No missions on the board yet — plan a campaign or broadcast a mission from the desk (or just prompt below).'));
    return;
  }
  body.appendChild(el('p', 'muted', 'Read-only map. Focus highlights on the desk; Continue resumes a mission when the desk is idle.'));
  for (const g of boardGroups()) {
    const box = el('div', 'boardgroup');
    const done = g.missions.filter((m) => statusDone(m.status)).length;
    const head = el('div', 'grouphead', g.name + ' · ' + done + '/' + g.missions.length + ' done');
    box.appendChild(head);
    if (g.campaign) {
      const merge = actionButton('Merge to main ▸', () =>
          campaignAction('CampaignMerge', g.campaign.id, '▸ Merge campaign', 'Merge'));
      merge.disabled = state.running;
      merge.title = state.running ? 'Desk is busy — stop or wait, then merge'
                                  : 'Ask the desk to merge this finished campaign to main (the desk guards readiness)';
      box.appendChild(merge);
    }
    for (const m of g.missions) box.appendChild(boardRow(m));
    body.appendChild(box);
  }
}

function boardRow(m) {
  const id = String(m.id);
  const row = el('div', 'boardrow' + (id === currentMissionId() ? ' current' : ''));
  const main = el('button', 'boardmain');
  main.type = 'button';
  const dot = el('span', 'sdot');
  dot.style.background = statusDotColour(m.status);
  main.appendChild(dot);
  main.appendChild(el('strong', '', ' ' + missionTitle(m) + ' '));
  main.appendChild(el('span', 'muted', String(m.status || '')));
  const deps = missionDeps(m);
  const line = [];
  if (m.agent) line.push('◈ ' + agentName(m.agent));
  if (deps.length) line.push('after: ' + deps.map((d) => short(missionTitle(boardMission(d) || {id: d}), 18)).join(', '));
  if (line.length) main.appendChild(el('div', 'muted', line.join(' · ')));
  main.addEventListener('click', () => {
    work.boardDetail = work.boardDetail === id ? '' : id;
    drawBoard();
  });
  row.appendChild(main);
  if (work.boardDetail === id) {
    const detail = el('div', 'boarddetail');
    detail.appendChild(el('div', '', 'status: ' + String(m.status || '')));
    detail.appendChild(el('div', '', 'agent: ' + (m.agent ? agentName(m.agent) : 'unassigned')));
    detail.appendChild(el('div', '', 'depends on: ' + deps.map((d) => missionTitle(boardMission(d) || {id: d})).join(', ')));
    detail.appendChild(el('div', '', 'id: ' + id));
    const actions = el('div', 'actions');
    actions.appendChild(actionButton('Focus on desk', () => missionAction('FocusMission', id, 'Focus on desk')));
    if (!statusDone(m.status)) {
      const label = statusLive(m.status) ? 'Continue' : 'Resume';
      const go = actionButton(label, () => missionAction('ResumeMission', id, label));
      go.disabled = state.running;
      go.title = state.running ? 'Desk is busy — stop or wait, then continue' : 'Resume this mission on the desk';
      actions.appendChild(go);
    }
    detail.appendChild(actions);
    row.appendChild(detail);
  }
  return row;
}

// ---- campaign sheet

function openCampaignSheet() {
  drawCampaignSheet();
  showSheet('briefSheet');
}

function drawCampaignSheet() {
  const body = sheetBody('briefSheet', 'Campaigns');
  const groups = campaignGroups(work.board);
  if (!groups.length) {
    body.appendChild(el('p', 'muted', 'No campaigns on this project yet. Plan one from chat or the desktop board — they show up here so you can start, abort, or merge without asking the agent.'));
    return;
  }
  body.appendChild(el('p', 'muted', 'Start, abort, and merge run on the desk. Open on desk highlights the campaign on the desktop board.'));
  for (const g of groups) {
    const box = el('div', 'campaignblock' + (g.kind === 'blocked' ? ' blocked' : ''));
    box.dataset.campaign = g.id;
    box.appendChild(el('strong', '', g.title));
    box.appendChild(el('div', 'muted', g.done + '/' + g.missions.length + ' done · ' + CAMPAIGN_STATE_TEXT[g.kind] + ' · ' +
                                           missionTitle(g.focus)));
    const actions = el('div', 'actions');
    for (const [label, type] of campaignActions(g.kind)) {
      const b = actionButton(label, () => campaignAction(type, g.id, label));
      if (type === 'CampaignLaunchTest' || type === 'CampaignMerge') b.disabled = state.running;
      actions.appendChild(b);
    }
    box.appendChild(actions);
    body.appendChild(box);
  }
  body.appendChild(actionButton('Open full mission board', openBoard));
}

// ---- campaign cards in the transcript

function onCampaignCard(d) {
  const data = d && typeof d === 'object' ? d : {};
  const id = String(data.id == null ? '' : data.id);
  const kind = campaignCardKind(data.kind || 'create');
  const key = kind + '\u0001' + id;
  const known = work.campaignCards.get(key);
  const node = campaignCardNode(data, kind);
  if (known && known.isConnected) known.replaceWith(node);
  else append(node);
  work.campaignCards.set(key, node);
}

function campaignCardNode(data, kind) {
  const id = String(data.id == null ? '' : data.id);
  const node = el('div', 'card campaign');
  node.campaignData = data;
  node.dataset.campaign = id;
  const promoteIsMerge = data.promote_is_merge !== undefined ? data.promote_is_merge : data.promoteIsMerge;
  const busy = /^(running|working)$/i.test(String(data.status || '')) || data.running === true;
  let icon, title, tag;
  const actions = [];
  const open = () => campaignAction('FocusCampaign', id, 'Open panel');
  const abort = () => campaignAction('AbortCampaign', id, 'Abort');
  if (kind === 'finish') {
    [icon, title, tag] = ['✓', 'Ready for review', 'review'];
    actions.push(['Launch test', () => campaignAction('CampaignLaunchTest', id, 'Launch test')]);
    const promote = promoteIsMerge === false ? 'Commit to main' : 'Merge to main';
    actions.push([promote, () => campaignAction('CampaignMerge', id, promote)]);
    actions.push(['Open panel', open]);
    actions.push(['Draft PR', () => campaignAction('CampaignDraftPr', id, 'Draft PR'), promoteIsMerge === false]);
  } else if (busy && state.running) {
    [icon, title, tag] = ['◌', 'Campaign in progress', 'running'];
    actions.push(['Working…', () => {}, true], ['Open panel', open], ['Abort', abort]);
  } else if (busy) {
    [icon, title, tag] = ['◌', 'Campaign in progress', 'in progress'];
    actions.push(['Open panel', open, false, 'primary'], ['Abort', abort]);
  } else {
    [icon, title, tag] = ['⚑', 'Campaign', 'ready'];
    actions.push(['Start campaign', () => campaignAction('StartCampaign', id, 'Start campaign')], ['Open panel', open],
                 ['Abort', abort]);
  }
  const head = el('div', 'cardhead');
  head.appendChild(el('span', 'icon', icon));
  head.appendChild(el('strong', 'title', title));
  head.appendChild(el('span', 'tag', tag));
  node.appendChild(head);
  const body = el('div', 'cardbody');
  body.appendChild(el('strong', '', String(data.title || id)));
  if (data.goal) body.appendChild(el('div', '', String(data.goal)));
  const count = Number(data.mission_count !== undefined ? data.mission_count : data.missionCount) || 0;
  body.appendChild(el('div', 'muted', count + (count === 1 ? ' mission' : ' missions') + ' · id ' + short(id, 12)));
  if (data.placement) body.appendChild(el('div', 'muted', String(data.placement)));
  const row = el('div', 'actions');
  for (const [label, action, disabled, cls] of actions) {
    const b = actionButton(label, action, cls);
    b.disabled = !!disabled;
    row.appendChild(b);
  }
  body.appendChild(row);
  node.appendChild(body);
  return node;
}

// When a run ends no card keeps claiming the campaign is still working.
function idleCampaignCards() {
  for (const [key, node] of work.campaignCards) {
    const data = node.campaignData;
    if (!node.isConnected || !data || campaignCardKind(data.kind || 'create') !== 'create') continue;
    if (!(/^(running|working)$/i.test(String(data.status || '')) || data.running === true)) continue;
    const idle = Object.assign({}, data, {status: 'idle', running: false});
    const fresh = campaignCardNode(idle, 'create');
    node.replaceWith(fresh);
    work.campaignCards.set(key, fresh);
  }
}

// ---- attention inbox

function inboxItems() {
  return attentionItems({ask: state.lastAgentAsk, attention: work.attention, board: work.board, traffic: work.traffic,
                         lastRunError: state.lastRunError});
}

function openInbox() {
  drawInbox();
  showSheet('attentionSheet');
}

function drawInbox() {
  const body = sheetBody('attentionSheet', 'Attention');
  const items = inboxItems();
  if (!items.length) {
    body.appendChild(el('p', 'muted', 'Nothing needs attention. New agent questions, blocked campaign steps, run errors, and desktop review items appear here.'));
    return;
  }
  for (const item of items) {
    const row = el('button', 'inboxitem ' + item.kind);
    row.type = 'button';
    row.appendChild(el('strong', '', item.title));
    if (item.body) row.appendChild(el('div', 'muted', item.body));
    row.appendChild(el('span', 'chip', item.action));
    row.addEventListener('click', () => chooseInboxItem(item));
    body.appendChild(row);
  }
}

function scrollTranscriptEnd() {
  jumpToLatest();
}

function chooseInboxItem(item) {
  closeSheet('attentionSheet');
  const target = item.target;
  if (item.desk && target) {
    const kind = String(target.kind || '').toLowerCase();
    if (kind === 'chat' && target.id != null && Number.isFinite(Number(target.id))) {
      deskAction({type: 'SwitchSession', data: {seq: Number(target.id)}}, item.action || 'Open chat', 'board');
      return;
    }
    if (kind === 'mission') {
      missionAction('FocusMission', target.id, item.action || 'Review');
      openBoard();
      return;
    }
    if (kind === 'campaign') {
      campaignAction('FocusCampaign', target.id, item.action || 'Review');
      return;
    }
    if (kind === 'chat' || kind === 'dispatch' || kind === 'source') {
      meta('', (item.action || 'Review') + ' · desktop notified');
      scrollTranscriptEnd();
      return;
    }
  }
  if (item.kind === 'ask') {
    if (item.transcript) scrollTranscriptEnd();
    else if (state.lastAgentAsk && state.lastAgentAsk.pending) openAgentBubble();
    else meta('', 'The question is no longer open.');
  } else if (item.kind === 'warn') {
    openCampaignSheet();
  } else {
    scrollTranscriptEnd();
  }
}

// ---- traffic

function openTraffic() {
  drawTraffic();
  showSheet('trafficSheet');
}

function drawTraffic() {
  const body = sheetBody('trafficSheet', 'Agent traffic');
  const t = work.traffic;
  if (!t) {
    body.appendChild(el('p', 'muted', 'No traffic data yet — it arrives as soon as the desk publishes a snapshot.'));
    return;
  }
  const n = (k) => Number(t[k]) || 0;
  const row = (label, value, marked) => {
    const r = el('div', 'trafficrow' + (marked ? ' marked' : ''));
    r.appendChild(el('span', '', label));
    r.appendChild(el('strong', '', String(value)));
    body.appendChild(r);
  };
  const count = (label, value) => row(label, value, value > 0);
  body.appendChild(el('div', 'grouphead', 'Slots'));
  row('Main-tree writer', n('writers') + ' / ' + n('writer_limit'), n('writer_limit') > 0 && n('writers') >= n('writer_limit'));
  row('Isolated worktrees', n('worktrees') + ' / ' + n('worktree_limit'),
      n('worktree_limit') > 0 && n('worktrees') >= n('worktree_limit'));
  count('Pending merge-backs', n('pending_merges'));
  body.appendChild(el('div', 'grouphead', 'Queues'));
  count('Queued prompts', n('queued_prompts'));
  count('Pending kickoffs', n('pending_kickoffs'));
  count('Pending dispatches', n('pending_dispatches'));
  count('Waiting on your answer', n('pending_asks'));
  count('Background wakeups', n('background_wakeups'));
  count('Background tasks', runningJobs().length);
  body.appendChild(el('div', 'grouphead', 'Conductor'));
  row('Campaign active', t.conductor_active ? 'yes' : 'no', !!t.conductor_active);
  count('In-flight missions', n('inflight_missions'));
  count('Retrying missions', n('retrying_missions'));
  const deferrals = Array.isArray(t.deferrals) ? t.deferrals.map((x) => asText(x)) : [];
  if (deferrals.length) {
    body.appendChild(el('div', 'grouphead', 'Recent deferrals'));
    for (const d of deferrals.slice(-6).reverse()) body.appendChild(el('div', 'muted', d));
  }
}

// ---- progress

function openProgress() {
  work.progress = null;
  const body = sheetBody('progressSheet', 'Progress');
  showSheet('progressSheet');
  if (!send({type: 'GetProgress'})) {
    body.appendChild(el('p', 'muted', 'Couldn\u2019t load progress — phone is offline.'));
    return;
  }
  body.appendChild(el('p', 'muted', 'Loading progress…'));
}

function drawProgress() {
  const body = sheetBody('progressSheet', 'Progress');
  const p = work.progress || {};
  const stats = p.stats && typeof p.stats === 'object' ? p.stats : null;
  const achievements = Array.isArray(p.achievements) ? p.achievements.filter((a) => a && typeof a === 'object') : null;
  if (!stats && !achievements) {
    body.appendChild(el('p', 'muted', 'Couldn\u2019t load progress.'));
    return;
  }
  const s = stats || {};
  const tiles = el('div', 'tiles');
  for (const [label, key] of [['Changes', 'changesTotal'], ['Features', 'features'], ['Fixes', 'fixes'],
                              ['Missions', 'missionsCompleted'], ['Brain Lv', 'brainLevel'], ['Day streak', 'dayStreak']]) {
    const tile = el('div', 'tile');
    tile.appendChild(el('strong', '', String(Number(s[key]) || 0)));
    tile.appendChild(el('span', 'muted', label));
    tiles.appendChild(tile);
  }
  body.appendChild(tiles);
  body.appendChild(el('div', 'grouphead', 'Achievements'));
  if (!achievements || !achievements.length) {
    body.appendChild(el('p', 'muted', 'No achievements tracked yet — complete work to earn them.'));
    return;
  }
  for (const a of achievements) {
    const row = el('div', 'achievement');
    const earned = Number(a.tiersReached) > 0;
    row.appendChild(el('strong', '', (earned ? '★ ' : '☆ ') + String(a.title || '') + (a.tierLabel ? ' · ' + a.tierLabel : '')));
    if (a.desc) row.appendChild(el('div', 'muted', String(a.desc)));
    const value = a.value != null ? String(a.value) + (a.nextThreshold != null ? '/' + a.nextThreshold : '') : '';
    if (value) row.appendChild(el('div', 'muted', value));
    body.appendChild(row);
  }
}

// Buttons that need an idle desk follow the run.
function refreshDeskBusy() {
  drawMissionDock();
  if (sheetOpen('boardSheet')) drawBoard();
  if (sheetOpen('briefSheet')) drawCampaignSheet();
}

function bindMissions() {
  drawMissionDock();
}

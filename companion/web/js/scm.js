// Source control as the desktop reports it: the branch line and sync chip
// in the header, the side drawer that syncs, stages and commits, and the
// read-only file view. The git work is the desktop's; a busy mark that no
// answer ends runs out and asks for a fresh snapshot, so nothing stays busy.

const scm = {busy: '', timer: 0, doneUntil: 0, doneTimer: 0, commitMsg: ''};
const SCM_LIMIT_MS = {sync: 45000, stage: 20000, commit: 20000};

function scmData() {
  const d = state.sourceControl;
  return d && typeof d === 'object' ? d : null;
}

function scmList(d, key) {
  return Array.isArray(d && d[key]) ? d[key].map((p) => String(p)) : [];
}

function scmBranch(d) {
  return String((d && d.branch) || '').trim() || 'detached';
}

function scmHasUpstream(d) {
  return !!(d && String(d.upstream || '').trim());
}

// ---- header

function drawStatusLine() {
  const st = $('st');
  const d = scmData();
  const sync = $('stSync');
  if (d && d.is_repo) {
    const branch = scmBranch(d);
    st.textContent = shownName(branch);
    st.setAttribute('role', 'button');
    st.tabIndex = 0;
    st.setAttribute('aria-label', 'Branch ' + branch + ' — open source control');
    st.classList.add('branch');
  } else {
    st.textContent = state.phaseDetail || state.phase;
    st.removeAttribute('role');
    st.removeAttribute('tabindex');
    st.removeAttribute('aria-label');
    st.classList.remove('branch');
  }
  if (!d || !d.is_repo || !String(d.branch || '').trim()) {
    sync.hidden = true;
    return;
  }
  const up = scmHasUpstream(d);
  const ahead = Number(d.ahead) || 0;
  const behind = Number(d.behind) || 0;
  const syncing = scm.busy === 'sync';
  const done = !syncing && Date.now() < scm.doneUntil;
  sync.hidden = false;
  sync.textContent = done ? 'done' : up ? '↓' + behind + ' ↑' + ahead : 'Publish';
  sync.classList.toggle('warn', up && (ahead > 0 || behind > 0));
  sync.classList.toggle('busy', syncing);
  sync.classList.toggle('done', done);
  sync.disabled = syncing;
  sync.title = syncing ? (up ? 'Syncing with remote' : 'Publishing branch')
                       : up ? 'Sync this branch with remote' : 'Publish this branch to origin';
}

// ---- busy marks

function markScmBusy(kind) {
  clearTimeout(scm.timer);
  scm.busy = kind;
  scm.timer = setTimeout(() => {
    if (scm.busy !== kind) return;
    scm.busy = '';
    send({type: 'Resync'});
    redrawScm();
  }, SCM_LIMIT_MS[kind]);
  redrawScm();
}

function scmAction(frame, kind) {
  if (!send(frame)) {
    meta('error', 'source control not sent · phone is offline');
    return false;
  }
  markScmBusy(kind);
  return true;
}

function syncScm() {
  scmAction({type: 'SyncSourceControl'}, 'sync');
}

function redrawScm() {
  drawStatusLine();
  if (!$('scmDrawer').hidden) drawScmDrawer();
}

function onSourceControl(d) {
  const was = scm.busy;
  clearTimeout(scm.timer);
  scm.busy = '';
  state.sourceControl = d && typeof d === 'object' ? d : null;
  const data = scmData();
  if (was === 'commit' && !scmList(data, 'staged').length) scm.commitMsg = '';
  if (was === 'sync' && data && !data.error) {
    scm.doneUntil = Date.now() + 900;
    clearTimeout(scm.doneTimer);
    scm.doneTimer = setTimeout(drawStatusLine, 900);
  }
  redrawScm();
}

function resetScm() {
  clearTimeout(scm.timer);
  scm.busy = '';
  scm.commitMsg = '';
  scm.doneUntil = 0;
  state.sourceControl = null;
  state.diffPath = '';
  drawStatusLine();
  if (!$('scmDrawer').hidden) drawScmDrawer();
}

// ---- drawer

function openScmDrawer() {
  closeDrawer();
  closeTasksDrawer();
  $('scmDrawer').hidden = false;
  $('scmBackdrop').hidden = false;
  drawScmDrawer();
}

function closeScmDrawer() {
  $('scmDrawer').hidden = true;
  $('scmBackdrop').hidden = true;
}

const SCM_LISTS = [['Conflicts', 'conflicted', '!'], ['Staged', 'staged', 'S'], ['Changes', 'unstaged', 'M'],
                   ['Untracked', 'untracked', 'U']];

function drawScmDrawer() {
  const body = $('scmBody');
  // The message box keeps its text and caret across redraws.
  const old = body.querySelector('textarea');
  const hadFocus = old && document.activeElement === old;
  body.textContent = '';
  const d = scmData();
  if (!d) {
    body.appendChild(el('p', 'muted', 'Waiting for Source Control…'));
    return;
  }
  if (!d.is_repo) {
    body.appendChild(el('p', 'muted', 'This project is not a Git repository.'));
    return;
  }
  const up = scmHasUpstream(d);
  const ahead = Number(d.ahead) || 0;
  const behind = Number(d.behind) || 0;
  const staged = scmList(d, 'staged');
  const changed = scmList(d, 'unstaged').length + scmList(d, 'untracked').length;
  const total = SCM_LISTS.reduce((n, [, key]) => n + scmList(d, key).length, 0);
  const head = el('div', 'schead');
  head.appendChild(el('strong', '', shownName(scmBranch(d))));
  head.appendChild(el('div', 'muted', up ? String(d.upstream) : 'No upstream — Publish will set origin'));
  const chips = el('div', 'actions');
  chips.appendChild(el('span', 'chip' + (up && (ahead || behind) ? ' warn' : ''), up ? '↓' + behind + '  ↑' + ahead : 'No upstream'));
  chips.appendChild(el('span', 'chip', total ? total + ' changed' : 'Clean'));
  head.appendChild(chips);
  body.appendChild(head);
  if (d.error) body.appendChild(el('div', 'card error', asText(d.error)));
  if (scm.busy) {
    const text = {sync: up ? 'Syncing with remote…' : 'Publishing branch…', stage: 'Staging changes…', commit: 'Committing…'};
    body.appendChild(el('div', 'card work', text[scm.busy]));
  }
  const row = el('div', 'actions');
  row.appendChild(actionButton('Refresh', () => {
    if (!send({type: 'Resync'})) meta('error', 'refresh not sent · phone is offline');
  }));
  const sync = actionButton(scm.busy === 'sync' ? 'Syncing…' : up ? 'Sync ↓' + behind + ' ↑' + ahead : 'Publish', syncScm);
  sync.disabled = scm.busy === 'sync';
  row.appendChild(sync);
  body.appendChild(row);
  const box = el('textarea', 'commitmsg');
  box.rows = 3;
  box.value = scm.commitMsg;
  box.placeholder = staged.length ? 'Commit message (staged changes)…' : 'Stage changes to commit…';
  box.setAttribute('aria-label', 'Commit message');
  body.appendChild(box);
  const actions = el('div', 'actions');
  if (changed) {
    const stage = actionButton(scm.busy === 'stage' ? 'Staging…' : 'Stage all · ' + changed,
                               () => scmAction({type: 'StageAllSourceControl'}, 'stage'));
    stage.disabled = !!scm.busy;
    actions.appendChild(stage);
  }
  const commit = actionButton(scm.busy === 'commit' ? 'Committing…' : staged.length ? 'Commit · ' + staged.length : 'Commit',
                              () => {
                                const message = scm.commitMsg.trim();
                                if (message) scmAction({type: 'CommitSourceControl', data: {message}}, 'commit');
                              });
  const canCommit = () => staged.length > 0 && !!scm.commitMsg.trim() && !scm.busy;
  commit.disabled = !canCommit();
  box.addEventListener('input', () => {
    scm.commitMsg = box.value;
    commit.disabled = !canCommit();
  });
  actions.appendChild(commit);
  body.appendChild(actions);
  if (hadFocus) {
    box.focus();
    box.selectionStart = box.selectionEnd = box.value.length;
  }
  if (!total) {
    body.appendChild(el('p', 'muted', 'Working tree clean. When an agent or editor changes files, they show up here.'));
    return;
  }
  for (const [name, key, mark] of SCM_LISTS) {
    const paths = scmList(d, key);
    if (!paths.length) continue;
    const list = el('div', 'sclist');
    list.dataset.list = key;
    list.appendChild(el('div', 'grouphead', name + ' · ' + paths.length));
    for (const path of paths.slice(0, 80)) {
      const file = el('div', 'scfile');
      file.setAttribute('role', 'button');
      file.tabIndex = 0;
      file.title = 'View patch';
      file.appendChild(el('span', 'scmark', mark));
      file.appendChild(el('span', 'scpath', shownName(path)));
      file.addEventListener('click', () => requestFileDiff(path));
      file.addEventListener('keydown', (e) => {
        if (e.key === 'Enter' || e.key === ' ') {
          e.preventDefault();
          requestFileDiff(path);
        }
      });
      list.appendChild(file);
    }
    body.appendChild(list);
  }
}

// ---- file view

function requestFileDiff(path) {
  const p = String(path == null ? '' : path).trim();
  if (!p) return;
  state.diffPath = p;
  const body = sheetBody('diffSheet', 'File', 'diffTitle');
  $('diffTitle').textContent = shownName(p);
  $('diffSheet').setAttribute('aria-label', shownName(p));
  $('diffSheet').hidden = false;
  if (!send({type: 'GetFileDiff', data: {path: p}})) {
    body.appendChild(el('p', 'muted', 'Phone is offline — reconnect to view the file.'));
    return;
  }
  body.appendChild(el('p', 'muted', 'Loading…'));
}

function onFileDiff(d) {
  const data = d && typeof d === 'object' ? d : {};
  if (!$('diffSheet') || String(data.path || '').trim() !== state.diffPath) return;
  const body = sheetBody('diffSheet', 'File', 'diffTitle');
  const kind = String(data.kind || '');
  const text = typeof data.text === 'string' ? data.text : '';
  const plain = kind === 'file' || (kind === 'clean' && text !== 'No uncommitted changes.');
  if (plain || kind === 'diff' || kind === 'new') {
    const pre = el('pre', 'diff');
    for (const line of text.split('\n')) {
      let cls = '';
      if (!plain) {
        if (line.startsWith('+') && !line.startsWith('+++')) cls = 'add';
        else if (line.startsWith('-') && !line.startsWith('---')) cls = 'del';
        else if (line.startsWith('@@')) cls = 'hunk';
      }
      pre.appendChild(el('div', cls, line || ' '));
    }
    body.appendChild(pre);
  } else {
    body.appendChild(el('p', 'muted filemsg', text || 'No preview.'));
  }
  if (data.truncated) body.appendChild(el('p', 'muted', 'Truncated — open the file on the desk for the rest.'));
}

function bindScm() {
  const st = $('st');
  const open = () => {
    if (scmData() && scmData().is_repo) openScmDrawer();
  };
  st.addEventListener('click', open);
  st.addEventListener('keydown', (e) => {
    if (e.key === 'Enter' || e.key === ' ') {
      e.preventDefault();
      open();
    }
  });
  $('stSync').addEventListener('click', syncScm);
  $('scmBackdrop').addEventListener('click', closeScmDrawer);
  $('scmClose').addEventListener('click', closeScmDrawer);
}

// The queue manager: the desktop's running queue and draft backlog for the
// open chat, and the full-screen draft editor. The lists live on the
// desktop; the sheet only mirrors the last Queue event and sends commands.

const draftEditor = {editingDraftId: null, editorImages: [], deDirty: false, recognition: null, openings: 0};

function queueCount() {
  return state.queue.running.length + state.queue.drafts.length;
}

function refreshQueueButton() {
  const n = queueCount();
  const btn = $('queueBtn');
  const dot = $('queueDot');
  dot.textContent = queueDotText(n);
  dot.hidden = !n;
  btn.title = queueTitle(state.queue.paused);
  btn.setAttribute('aria-label', queueLabel(n));
}

function onQueue(d) {
  state.queue = readQueue(d);
  refreshQueueButton();
  if (!$('queueSheet').hidden) drawQueueSheet();
}

function openQueueSheet() {
  closeDrawer();
  $('queueSheet').hidden = false;
  $('queueBackdrop').hidden = false;
  drawQueueSheet();
}

function closeQueueSheet() {
  $('queueSheet').hidden = true;
  $('queueBackdrop').hidden = true;
}

function queueButton(text, title, action) {
  const b = el('button', '', text);
  b.type = 'button';
  if (title) {
    b.title = title;
    b.setAttribute('aria-label', title);
  }
  b.addEventListener('click', action);
  return b;
}

function drawQueueSheet() {
  const body = $('queueBody');
  body.textContent = '';
  const q = state.queue;
  const head = el('div', 'qrow');
  head.appendChild(el('strong', 'qtext', 'Running queue · ' + q.running.length));
  head.appendChild(queueButton(q.paused ? '▶ Resume' : '⏸ Pause', '', () => {
    const paused = !q.paused;
    if (!send({type: 'SetQueuePaused', data: {paused}})) {
      meta('error', 'pause not sent · phone is offline');
      return;
    }
    q.paused = paused;
    refreshQueueButton();
    drawQueueSheet();
  }));
  body.appendChild(head);
  if (q.paused) body.appendChild(el('p', 'muted', 'Paused — queued prompts wait here and won’t run until you resume.'));
  q.running.forEach((entry, i) => {
    const row = el('div', 'qrow running');
    const t = el('span', 'qtext', i + 1 + '. ' + String(entry.text || ''));
    t.title = String(entry.text || '');
    row.appendChild(t);
    row.appendChild(queueButton('×', 'Remove from queue', () => {
      if (!send({type: 'Dequeue', data: {id: Number(entry.id)}})) return;
      const at = q.running.indexOf(entry);
      if (at >= 0) q.running.splice(at, 1);
      refreshQueueButton();
      drawQueueSheet();
    }));
    body.appendChild(row);
  });
  if (!q.running.length) {
    body.appendChild(el('p', 'muted', 'Nothing queued yet. While the agent is busy, Send queues by default — or open this manager anytime.'));
  }
  body.appendChild(el('div', 'grouphead', 'Drafts · ' + q.drafts.length));
  body.appendChild(el('p', 'muted', 'Notes that never run on their own — draft ideas in a full editor, then ▶ Run one when ready. Saved on your desktop.'));
  body.appendChild(queueButton('＋ New draft', '', () => openDraftEditor(null)));
  q.drafts.forEach((draft, i) => {
    const row = el('div', 'qrow draft');
    const up = queueButton('↑', 'Move up', () => send({type: 'DraftMove', data: {id: Number(draft.id), up: true}}));
    up.disabled = i === 0;
    const down = queueButton('↓', 'Move down', () => send({type: 'DraftMove', data: {id: Number(draft.id), up: false}}));
    down.disabled = i === q.drafts.length - 1;
    row.appendChild(up);
    row.appendChild(down);
    const open = el('button', 'qtext', String(draft.text || '').trim() ? String(draft.text) : '(empty draft — tap to write)');
    open.type = 'button';
    open.addEventListener('click', () => openDraftEditor(draft));
    row.appendChild(open);
    const images = Number(draft.images) || 0;
    if (images) row.appendChild(el('span', 'muted', '▤ ' + images));
    row.appendChild(queueButton('▶', 'Run this draft now (or queue it if busy)', () => {
      if (!send({type: 'DraftRun', data: {id: Number(draft.id)}})) return;
      removeDraftRow(draft);
      meta('ok', '▶ running draft');
    }));
    row.appendChild(queueButton('×', 'Remove draft', () => {
      if (!send({type: 'DraftRemove', data: {id: Number(draft.id)}})) return;
      removeDraftRow(draft);
    }));
    body.appendChild(row);
  });
}

function removeDraftRow(draft) {
  const at = state.queue.drafts.indexOf(draft);
  if (at >= 0) state.queue.drafts.splice(at, 1);
  refreshQueueButton();
  drawQueueSheet();
}

// ---- draft editor

function openDraftEditor(draft) {
  draftEditor.editingDraftId = draft ? Number(draft.id) : null;
  draftEditor.editorImages = [];
  draftEditor.deDirty = false;
  $('deTitle').textContent = draft ? 'Edit draft' : 'New draft';
  $('deText').value = draft ? String(draft.text || '') : '';
  $('deDelete').hidden = !draft;
  drawDraftThumbs();
  $('draftEditor').hidden = false;
  const opening = ++draftEditor.openings;
  // The caret goes to the end only while the operator has not reached the
  // box first: moving it later would collapse a selection they made, and
  // what they type next would land beside the old text instead of over it.
  setTimeout(() => {
    const box = $('deText');
    if (opening !== draftEditor.openings || $('draftEditor').hidden || document.activeElement === box) return;
    box.focus();
    box.selectionStart = box.selectionEnd = box.value.length;
  }, 60);
  if (draft && Number(draft.images) > 0 && !send({type: 'GetDraft', data: {id: Number(draft.id)}})) {
    meta('error', 'draft photos not sent · phone is offline');
  }
}

function closeDraftEditor() {
  if (draftEditor.recognition) draftEditor.recognition.stop();
  $('draftEditor').hidden = true;
  draftEditor.editingDraftId = null;
  draftEditor.editorImages = [];
  draftEditor.deDirty = false;
}

function onDraft(d) {
  const data = d && typeof d === 'object' ? d : {};
  if ($('draftEditor').hidden || draftEditor.editingDraftId == null || draftEditor.deDirty) return;
  if (Number(data.id) !== Number(draftEditor.editingDraftId)) return;
  const images = Array.isArray(data.images) ? data.images.filter((u) => typeof u === 'string' && safeImageSrc(u)) : [];
  draftEditor.editorImages = images.slice(0, 4);
  drawDraftThumbs();
}

function drawDraftThumbs() {
  drawThumbStrip($('deThumbs'), draftEditor.editorImages, 'draft image', (i) => {
    draftEditor.editorImages.splice(i, 1);
    draftEditor.deDirty = true;
    drawDraftThumbs();
  });
}

async function addDraftImages(files) {
  if (await appendImages(files, draftEditor.editorImages, 'up to 4 images') > 0) draftEditor.deDirty = true;
  drawDraftThumbs();
}

function saveDraft() {
  const text = $('deText').value;
  const images = draftEditor.editorImages.slice();
  const id = draftEditor.editingDraftId;
  const kind = draftSaveKind(id, text, images.length);
  if (kind === 'remove') send({type: 'DraftRemove', data: {id}});
  else if (kind === 'edit') send({type: 'DraftEdit', data: {id, text, images}});
  else if (kind === 'add') send({type: 'DraftAdd', data: {text, images}});
  closeDraftEditor();
}

function runDraft() {
  const text = $('deText').value;
  const images = draftEditor.editorImages.slice();
  if (!text.trim() && !images.length) {
    meta('error', 'nothing to run yet');
    return;
  }
  const id = draftEditor.editingDraftId;
  let sent;
  if (id != null) {
    send({type: 'DraftEdit', data: {id, text, images}});
    sent = send({type: 'DraftRun', data: {id}});
  } else {
    sent = send({type: 'Prompt', data: {text, images}});
  }
  if (!sent) {
    meta('error', 'run not sent · phone is offline');
    return;
  }
  closeDraftEditor();
  meta('ok', runningNote(text));
}

function bindDraftDictation() {
  const Speech = window.SpeechRecognition || window.webkitSpeechRecognition;
  if (!Speech) return;
  const mic = $('deMic');
  mic.hidden = false;
  mic.addEventListener('click', () => {
    if (draftEditor.recognition) {
      draftEditor.recognition.stop();
      return;
    }
    const box = $('deText');
    const before = box.value;
    const r = new Speech();
    r.lang = navigator.language || 'en-US';
    r.interimResults = true;
    r.onresult = (e) => {
      let heard = '';
      for (let i = 0; i < e.results.length; i++) heard += e.results[i][0].transcript;
      box.value = before + (heard && before && !before.endsWith(' ') ? ' ' : '') + heard;
      draftEditor.deDirty = true;
    };
    r.onerror = () => r.stop();
    r.onend = () => {
      draftEditor.recognition = null;
      mic.classList.remove('on');
    };
    draftEditor.recognition = r;
    mic.classList.add('on');
    r.start();
  });
}

function bindQueue() {
  $('queueBtn').addEventListener('click', openQueueSheet);
  $('queueClose').addEventListener('click', closeQueueSheet);
  $('queueBackdrop').addEventListener('click', closeQueueSheet);
  $('deBack').addEventListener('click', () => (draftEditor.deDirty ? saveDraft() : closeDraftEditor()));
  $('deSave').addEventListener('click', saveDraft);
  $('deRun').addEventListener('click', runDraft);
  $('deDelete').addEventListener('click', () => {
    if (draftEditor.editingDraftId != null) send({type: 'DraftRemove', data: {id: draftEditor.editingDraftId}});
    closeDraftEditor();
  });
  $('deText').addEventListener('input', () => {
    draftEditor.deDirty = true;
  });
  $('deImg').addEventListener('click', () => $('deImgInput').click());
  $('deCam').addEventListener('click', () => $('deCamInput').click());
  for (const id of ['deImgInput', 'deCamInput']) {
    $(id).addEventListener('change', async (e) => {
      await addDraftImages(e.target.files);
      e.target.value = '';
    });
  }
  bindDraftDictation();
  refreshQueueButton();
  if (goShortcut === 'queue') openQueueSheet();
  else if (goShortcut === 'draft') openDraftEditor(null);
}

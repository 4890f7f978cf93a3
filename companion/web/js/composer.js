// The composer: the prompt box and its primary button (send, queue, steer
// or stop), the slash and file palettes, images, dictation and the run
// settings sheet. Every action is one frame through `send`; a frame that
// cannot go leaves the operator's input in place and says so.

function busySend() {
  return store.get('mossvane_busy_send') === 'steer' ? 'steer' : 'queue';
}

function enterSends() {
  return store.get('mossvane_enter_sends') !== '0';
}

function offlineNote(text, detail) {
  meta('error', text);
  if (detail) setPhase('offline', detail);
}

function boxText() {
  return $('cmd').value;
}

function primaryMode() {
  const text = boxText().trim();
  if (state.running) {
    if (!text) return state.stopPending ? 'stopping' : 'stop';
    return busySend();
  }
  if (text || state.pendingImages.length || state.attachedSkill) return 'send';
  return 'idle';
}

const PRIMARY_FACES = {
  stop: ['■', 'Stop the running agent'],
  stopping: ['■', 'Stopping…'],
  steer: ['↳', 'Steer — nudge the running agent (hold for Queue)'],
  queue: ['◗', 'Queue — run after current work (hold for Steer)'],
  send: ['↑', ''],
  idle: ['↑', 'Type a prompt to send'],
};

function refreshComposer() {
  if (typeof document === 'undefined' || !$('send')) return;
  const mode = primaryMode();
  const btn = $('send');
  const [face, title] = PRIMARY_FACES[mode];
  btn.textContent = face;
  btn.title = mode === 'send' ? (enterSends() ? 'Send  (Enter)' : 'Send  (Ctrl+Enter)') : title;
  btn.setAttribute('aria-label', btn.title);
  btn.dataset.mode = mode;
  btn.disabled = mode === 'idle' || mode === 'stopping';
  btn.classList.toggle('stop', mode === 'stop' || mode === 'stopping');
  $('cmd').setAttribute('enterkeyhint', enterSends() ? 'send' : 'enter');
  refreshSettingsChip();
}

function clearBox() {
  $('cmd').value = '';
  resizeBox();
}

function resizeBox() {
  const box = $('cmd');
  box.style.height = 'auto';
  box.style.height = Math.min(box.scrollHeight, 112) + 'px';
}

// ---- the primary button

function pressPrimary(choice) {
  if (state.paletteKind && state.paletteItems.length) {
    pickPalette(state.paletteActive);
    return;
  }
  const mode = choice || primaryMode();
  if (mode === 'stop') return sendStop();
  if (mode === 'queue') return sendQueue();
  if (mode === 'steer') return sendSteer();
  if (mode === 'send') return sendPrompt();
}

function sendStop() {
  if (!send({type: 'Cancel'})) return offlineNote('stop not sent · phone is offline', 'stop not sent');
  state.stopPending = true;
  meta('cancel', '■ stop requested · waiting for agent to halt');
  setPhase('cancel', 'stop requested');
}

function sendQueue() {
  const text = boxText().trim();
  const images = state.pendingImages.slice();
  if (!text && !images.length) return;
  if (!send({type: 'QueuePrompt', data: {text, images}})) {
    return offlineNote('queue not sent · phone is offline', 'queue not sent');
  }
  clearBox();
  state.pendingImages = [];
  drawThumbs();
  meta('queued', '◷ queued · ' + short(text || '(image)', 60));
  if (!state.running) setPhase('queued', 'prompt queued');
  refreshComposer();
}

function sendSteer() {
  const text = boxText().trim();
  if (!text) return;
  if (!send({type: 'Steer', data: {text}})) return offlineNote('steer not sent · phone is offline', 'steer not sent');
  clearBox();
  userBubble('↳ steer: ' + text);
  setRunning(true);
  setPhase('steer', 'steer sent');
}

function sendPrompt() {
  const typed = boxText().trim();
  const skill = state.attachedSkill;
  const text = skill ? '/' + skill.trigger + (typed ? ' ' + typed : '') : typed;
  const images = state.pendingImages.slice();
  if (!text && !images.length) return;
  const command = text.startsWith('/') && !text.includes('\n') && !skill && !/\s/.test(typed);
  if (!send({type: 'Prompt', data: {text, images}})) {
    return offlineNote('prompt not sent · phone is offline', 'message not sent');
  }
  following = true;
  clearBox();
  state.attachedSkill = null;
  drawSkillChip();
  closePalette();
  if (command) {
    meta('command', text);
    setPhase('command', text);
    refreshComposer();
    return;
  }
  const shown = (typed || (skill ? '/' + skill.trigger : '') || '(image)') + imageCountSuffix(images.length);
  userBubble(shown);
  state.lastLocalPrompt = shown;
  setLastPrompt(shown);
  state.pendingImages = [];
  drawThumbs();
  setRunning(true);
  setPhase('prompt', 'prompt sent');
}

// Holding the button in queue or steer mode opens the fan of both choices.
function bindSendFan() {
  const btn = $('send');
  const fan = $('sendFan');
  let holdTimer = null;
  let fanOpen = false;
  let swallowClick = false;
  let highlighted = '';
  const choices = [['queue', 'Queue', 'Run after current work'], ['steer', 'Steer', 'Nudge the running agent']];
  const highlight = (which) => {
    highlighted = which;
    for (const b of fan.children) b.classList.toggle('active', b.dataset.choice === which);
  };
  const openFan = () => {
    fan.textContent = '';
    for (const [id, label, hint] of choices) {
      const b = el('button', '', label + (busySend() === id ? ' · default' : '') + ' — ' + hint);
      b.type = 'button';
      b.dataset.choice = id;
      fan.appendChild(b);
    }
    fan.hidden = false;
    const r = btn.getBoundingClientRect();
    const width = fan.offsetWidth;
    fan.style.left = Math.max(8, Math.min(r.right - width, window.innerWidth - width - 8)) + 'px';
    fan.style.top = Math.max(8, r.top - 10 - fan.offsetHeight) + 'px';
    fanOpen = true;
    highlight(busySend());
  };
  const closeFan = () => {
    fan.hidden = true;
    fanOpen = false;
  };
  btn.addEventListener('pointerdown', (e) => {
    const mode = primaryMode();
    if (mode !== 'queue' && mode !== 'steer') return;
    clearTimeout(holdTimer);
    holdTimer = setTimeout(openFan, 320);
    try {
      btn.setPointerCapture(e.pointerId);
    } catch (_) {}
  });
  btn.addEventListener('pointermove', (e) => {
    if (!fanOpen) return;
    const over = document.elementFromPoint(e.clientX, e.clientY);
    const choice = over && over.closest && over.closest('#sendFan button');
    if (choice) highlight(choice.dataset.choice);
  });
  btn.addEventListener('pointerup', () => {
    clearTimeout(holdTimer);
    if (!fanOpen) return;
    closeFan();
    swallowClick = true;
    pressPrimary(highlighted);
  });
  btn.addEventListener('pointercancel', () => {
    clearTimeout(holdTimer);
    closeFan();
  });
  btn.addEventListener('click', (e) => {
    if (swallowClick) {
      swallowClick = false;
      e.preventDefault();
      return;
    }
    pressPrimary();
  });
}

// ---- palettes

function catalog() {
  return state.slashCatalog.length ? state.slashCatalog : BUILTIN_SLASH;
}

function closePalette() {
  state.paletteKind = '';
  state.paletteItems = [];
  state.paletteActive = 0;
  $('cmdPalette').hidden = true;
}

function refreshPalette() {
  const text = boxText();
  const pal = $('cmdPalette');
  const slash = !state.attachedSkill && !state.running ? slashQuery(text) : null;
  if (slash !== null) {
    state.paletteKind = 'slash';
    state.paletteItems = rankSlash(catalog(), slash);
    drawPalette(state.paletteItems.length ? '' : slashEmptyText(slash));
    return;
  }
  const mention = !state.running ? fileMention(text) : null;
  if (mention) {
    state.paletteKind = 'file';
    state.paletteItems = rankFiles(state.fileIndex, mention.query);
    drawPalette(state.paletteItems.length ? '' : fileEmptyText(state.fileIndexLoading, state.fileIndex.length > 0));
    return;
  }
  closePalette();
  pal.hidden = true;
}

function drawPalette(empty) {
  const pal = $('cmdPalette');
  pal.textContent = '';
  pal.hidden = false;
  if (state.paletteActive >= state.paletteItems.length) state.paletteActive = 0;
  if (!state.paletteItems.length) {
    pal.appendChild(el('div', 'palempty', empty));
    return;
  }
  state.paletteItems.forEach((item, i) => {
    const row = el('button', 'palitem' + (i === state.paletteActive ? ' active' : ''));
    row.type = 'button';
    row.setAttribute('role', 'option');
    if (state.paletteKind === 'slash') {
      row.appendChild(el('span', 'trigger', '/' + item.trigger));
      row.appendChild(el('span', 'kind', String(item.kind || 'builtin')));
      row.appendChild(el('span', 'desc', String(item.desc || '')));
    } else {
      row.appendChild(el('span', 'trigger', '@' + item));
    }
    row.addEventListener('mousedown', (e) => e.preventDefault());
    row.addEventListener('click', () => pickPalette(i));
    if (state.paletteKind === 'slash') {
      pal.appendChild(row);
      return;
    }
    const line = el('div', 'palline');
    line.appendChild(row);
    const peek = el('button', 'palpeek', 'peek');
    peek.type = 'button';
    peek.title = 'Read-only preview';
    peek.setAttribute('aria-label', 'Read-only preview');
    peek.addEventListener('mousedown', (e) => e.preventDefault());
    peek.addEventListener('click', () => {
      closePalette();
      requestFileDiff(String(item));
    });
    line.appendChild(peek);
    pal.appendChild(line);
  });
}

function pickPalette(index) {
  const item = state.paletteItems[index];
  if (item == null) return;
  if (state.paletteKind === 'slash') {
    if (item.kind === 'skill') {
      state.attachedSkill = {trigger: String(item.trigger), name: String(item.trigger)};
      clearBox();
      closePalette();
      drawSkillChip();
      refreshComposer();
      return;
    }
    const text = '/' + item.trigger;
    if (!send({type: 'Prompt', data: {text, images: []}})) {
      return offlineNote('command not sent · phone is offline', 'command not sent');
    }
    clearBox();
    closePalette();
    meta('command', text);
    setPhase('command', text);
    refreshComposer();
    return;
  }
  const text = boxText();
  const mention = fileMention(text);
  if (!mention) return;
  $('cmd').value = text.slice(0, mention.start) + '@' + item + ' ';
  closePalette();
  $('cmd').focus();
  refreshComposer();
}

function drawSkillChip() {
  const chip = $('skillChip');
  chip.textContent = '';
  if (!state.attachedSkill) {
    chip.hidden = true;
    return;
  }
  chip.hidden = false;
  chip.appendChild(el('span', 'chip', '/' + state.attachedSkill.trigger));
  const x = el('button', 'iconbtn', '×');
  x.type = 'button';
  x.setAttribute('aria-label', 'Remove skill');
  x.addEventListener('click', () => {
    state.attachedSkill = null;
    drawSkillChip();
    refreshComposer();
  });
  chip.appendChild(x);
}

// ---- images

function drawThumbs() {
  drawThumbStrip($('thumbs'), state.pendingImages, 'attached image', (i) => {
    state.pendingImages.splice(i, 1);
    drawThumbs();
    refreshComposer();
  });
}

function readAsDataUrl(blob) {
  return new Promise((resolve, reject) => {
    const r = new FileReader();
    r.onload = () => resolve(String(r.result));
    r.onerror = () => reject(r.error);
    r.readAsDataURL(blob);
  });
}

async function prepareImage(file) {
  if (file.size > 20 * 1024 * 1024) throw new Error('too large');
  let bitmap = null;
  try {
    bitmap = await createImageBitmap(file);
  } catch (_) {}
  if (bitmap && keepImageAsIs(file.type, bitmap.width, bitmap.height, file.size)) return readAsDataUrl(file);
  if (!bitmap) return readAsDataUrl(file);
  const size = scaledSize(bitmap.width, bitmap.height, 1280);
  try {
    const canvas = document.createElement('canvas');
    canvas.width = size.width;
    canvas.height = size.height;
    canvas.getContext('2d').drawImage(bitmap, 0, 0, size.width, size.height);
    const blob = await new Promise((resolve) => canvas.toBlob(resolve, 'image/jpeg', 0.7));
    if (!blob) return readAsDataUrl(file);
    return readAsDataUrl(blob);
  } catch (_) {
    return readAsDataUrl(file);
  }
}

// Prepares each picture of `files` and appends its data URL to `list` (at
// most 4, each at most 6 MB), saying in the meta line what was refused;
// `fullText` is the limit's wording. Returns how many were appended.
async function appendImages(files, list, fullText) {
  let added = 0;
  for (const file of Array.from(files || [])) {
    if (!String(file.type || '').startsWith('image/')) continue;
    if (list.length >= 4) {
      meta('error', fullText);
      break;
    }
    try {
      const url = await prepareImage(file);
      if (url.length > 6 * 1024 * 1024) {
        meta('error', 'image too large (max 6 MB): ' + short(file.name, 28));
        continue;
      }
      if (list.length >= 4) {
        meta('error', fullText);
        break;
      }
      list.push(url);
      added += 1;
    } catch (err) {
      meta('error', file.size > 20 * 1024 * 1024 ? 'image too large (max 6 MB): ' + short(file.name, 28)
                                                  : 'could not attach image');
    }
  }
  return added;
}

async function addImages(files) {
  await appendImages(files, state.pendingImages, 'up to 4 images per message');
  drawThumbs();
  refreshComposer();
}

// ---- settings

function refreshSettingsChip() {
  const box = $('cmd');
  const compact = document.activeElement === box || !!box.value || dictating;
  const text = settingsChipText(state.model, state.effortLabel, state.effortSupported, state.mode, compact);
  $('ctxChipText').textContent = text;
  $('ctxChip').title = text + ' — tap to change';
  $('modelChipText').textContent = state.model;
  $('effortChipText').textContent = state.effortLabel;
  $('modeChipText').textContent = state.mode;
}

function closeSettings() {
  $('ctxMenu').hidden = true;
}

function openSettings() {
  if (!state.effortSupported && state.ctxTab === 'effort') state.ctxTab = 'model';
  drawSettings();
  $('ctxMenu').hidden = false;
}

function settingsChoice(label, on, action) {
  const b = el('button', 'choice' + (on ? ' on' : ''), label);
  b.type = 'button';
  b.addEventListener('click', () => {
    action();
    closeSettings();
  });
  return b;
}

function drawSettings() {
  const sheet = $('ctxMenu');
  sheet.textContent = '';
  const head = el('div', 'sheethead');
  head.appendChild(el('strong', '', 'Run settings'));
  sheet.appendChild(head);
  const tabs = el('div', 'tabs');
  const tab = (id, label, value, disabled) => {
    const b = el('button', state.ctxTab === id ? 'on' : '', label + ' · ' + value);
    b.type = 'button';
    b.dataset.tab = id;
    b.disabled = !!disabled;
    if (disabled) b.title = 'Not available for this model';
    b.addEventListener('click', () => {
      state.ctxTab = id;
      drawSettings();
    });
    tabs.appendChild(b);
  };
  tab('model', 'Model', short(state.model, 14));
  tab('effort', 'Effort', state.effortSupported ? short(state.effortLabel, 10) : '—', !state.effortSupported);
  tab('mode', 'Mode', shortMode(state.mode));
  sheet.appendChild(tabs);
  const body = el('div', 'tabbody');
  sheet.appendChild(body);
  if (state.ctxTab === 'model') {
    if (!state.models.length) body.appendChild(el('p', 'muted', 'No models connected on the desktop yet — connect one in Mossvane.'));
    let group = null;
    for (const m of state.models) {
      if (m.group && m.group !== group) body.appendChild(el('div', 'grouphead', String(m.group)));
      group = m.group;
      body.appendChild(settingsChoice(String(m.model), !!m.current, () => {
        if (!send({type: 'SetModel', data: {key: String(m.key), model: String(m.model)}})) {
          return offlineNote('model change not sent · phone is offline');
        }
        state.model = String(m.model);
        for (const x of state.models) x.current = x === m;
        refreshComposer();
      }));
    }
  } else if (state.ctxTab === 'effort') {
    if (!state.effortSupported) {
      body.appendChild(el('p', 'muted', 'Thinking effort is not available for the active model.'));
    } else {
      body.appendChild(el('p', 'muted', 'How hard should it think?'));
      for (const id of state.effortOptions) {
        body.appendChild(settingsChoice(effortLabel(id), id === state.effort, () => {
          if (!send({type: 'SetReasoningEffort', data: {effort: id}})) {
            offlineNote('effort change not sent · phone is offline');
          }
        }));
      }
    }
  } else {
    body.appendChild(el('p', 'muted', 'What can the agent do?'));
    for (const mode of ['Plan', 'Accept edits', 'Full access']) {
      body.appendChild(settingsChoice(mode, mode.toLowerCase() === String(state.mode).toLowerCase(), () => {
        if (!send({type: 'SetMode', data: {mode}})) offlineNote('mode change not sent · phone is offline');
      }));
    }
  }
}

function onMode(d) {
  if (typeof d === 'string') state.mode = d;
  refreshComposer();
}

function onReasoningEffort(d) {
  const e = readEffort(d);
  state.effortOptions = e.options;
  state.effortSupported = e.supported;
  state.effort = e.effort;
  state.effortLabel = e.label;
  refreshComposer();
}

function onModels(list) {
  state.models = Array.isArray(list) ? list.filter((m) => m && typeof m === 'object') : [];
  const current = state.models.find((m) => m.current);
  if (current) state.model = String(current.model);
  refreshComposer();
}

function onModelSelected(d) {
  state.model = typeof d === 'string' && d ? d : 'model';
  refreshComposer();
}

function onSlashCatalog(list) {
  state.slashCatalog = Array.isArray(list) ? list.filter((c) => c && typeof c.trigger === 'string') : [];
  if (state.paletteKind) refreshPalette();
}

function onFileIndex(d) {
  if (Array.isArray(d)) {
    state.fileIndex = d.filter((p) => typeof p === 'string');
    state.fileIndexLoading = false;
  } else if (d && typeof d === 'object') {
    state.fileIndex = Array.isArray(d.paths) ? d.paths.filter((p) => typeof p === 'string') : [];
    state.fileIndexLoading = d.loading === true;
  }
  if (state.paletteKind) refreshPalette();
}

// ---- dictation

let dictating = false;
let recognition = null;

function bindDictation() {
  const Speech = window.SpeechRecognition || window.webkitSpeechRecognition;
  if (!Speech) return;
  const mic = $('mic');
  mic.hidden = false;
  mic.addEventListener('click', () => {
    if (recognition) {
      recognition.stop();
      return;
    }
    const before = boxText();
    recognition = new Speech();
    recognition.lang = navigator.language || 'en-US';
    recognition.continuous = false;
    recognition.interimResults = true;
    recognition.onresult = (e) => {
      let heard = '';
      for (let i = 0; i < e.results.length; i++) heard += e.results[i][0].transcript;
      $('cmd').value = before + (heard && before && !before.endsWith(' ') ? ' ' : '') + heard;
      onTyping();
    };
    recognition.onerror = (e) => {
      if (e.error === 'not-allowed') meta('error', 'microphone permission denied');
    };
    recognition.onend = () => {
      recognition = null;
      dictating = false;
      mic.classList.remove('on');
      refreshComposer();
    };
    dictating = true;
    mic.classList.add('on');
    recognition.start();
  });
}

// ---- wiring

function onTyping() {
  resizeBox();
  refreshComposer();
  refreshPalette();
}

function bindComposer() {
  const box = $('cmd');
  box.addEventListener('input', onTyping);
  box.addEventListener('focus', refreshComposer);
  box.addEventListener('blur', () => {
    // A late timer must not close the palette the box has since been
    // focused again for: a quick tap from Send back into the box types on.
    setTimeout(() => {
      const active = document.activeElement;
      if (active !== box && !$('cmdPalette').contains(active)) closePalette();
      refreshComposer();
    }, 180);
  });
  box.addEventListener('keydown', (e) => {
    if (state.paletteKind && state.paletteItems.length) {
      const n = state.paletteItems.length;
      if (e.key === 'ArrowDown' || e.key === 'ArrowUp') {
        e.preventDefault();
        state.paletteActive = (state.paletteActive + (e.key === 'ArrowDown' ? 1 : n - 1)) % n;
        drawPalette('');
        return;
      }
      if (e.key === 'Tab' || (e.key === 'Enter' && !e.shiftKey)) {
        e.preventDefault();
        pickPalette(state.paletteActive);
        return;
      }
      if (e.key === 'Escape') {
        e.preventDefault();
        closePalette();
        return;
      }
    }
    if (e.key !== 'Enter' || e.shiftKey || e.isComposing) return;
    if (e.ctrlKey || e.metaKey || enterSends()) {
      e.preventDefault();
      pressPrimary();
    }
  });
  bindSendFan();
  $('add').addEventListener('click', (e) => {
    e.stopPropagation();
    const menu = $('addMenu');
    menu.hidden = !menu.hidden;
    if (!menu.hidden) {
      const r = $('add').getBoundingClientRect();
      menu.style.left = Math.max(8, Math.min(r.left, window.innerWidth - menu.offsetWidth - 8)) + 'px';
      menu.style.top = Math.max(8, r.top - menu.offsetHeight - 6) + 'px';
    }
  });
  $('addMenu').addEventListener('click', (e) => {
    const b = e.target.closest('button');
    if (!b) return;
    $('addMenu').hidden = true;
    (b.dataset.add === 'camera' ? $('camInput') : $('imgInput')).click();
  });
  for (const id of ['imgInput', 'camInput']) {
    $(id).addEventListener('change', async (e) => {
      await addImages(e.target.files);
      e.target.value = '';
    });
  }
  $('ctxChip').addEventListener('click', (e) => {
    e.stopPropagation();
    if ($('ctxMenu').hidden) openSettings();
    else closeSettings();
  });
  // Tabs redraw the sheet, so the tapped element may be gone by the time
  // the document sees the click.
  $('ctxMenu').addEventListener('click', (e) => e.stopPropagation());
  document.addEventListener('click', (e) => {
    if (!$('addMenu').hidden && !$('addMenu').contains(e.target)) $('addMenu').hidden = true;
    if (!$('ctxMenu').hidden && !$('ctxMenu').contains(e.target)) closeSettings();
  });
  bindDictation();
  refreshComposer();
}

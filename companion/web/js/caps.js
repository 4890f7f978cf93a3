// The capabilities sheet: the project's MCP servers and skills, watch-only,
// and the secrets the servers need, which the phone may set but never read.
// A typed secret lives only in its field until it is sent.

const caps = {tab: 'MCP'};

function mcpHub() {
  const h = state.mcpHub;
  const hub = h && typeof h === 'object' ? h : {};
  const list = (x) => (Array.isArray(x) ? x.filter((e) => e && typeof e === 'object') : []);
  return {servers: list(hub.servers), secrets: list(hub.secrets), error: hub.error ? asText(hub.error) : ''};
}

function onMcpHub(d) {
  state.mcpHub = d && typeof d === 'object' ? d : null;
  if (sheetOpen('mcpSheet')) drawCaps();
}

function openCaps(tab) {
  if (tab) caps.tab = tab;
  drawCaps();
  showSheet('mcpSheet');
  send({type: 'GetMcpHub'});
}

function onSheetClosed(id) {
  if (id === 'mcpSheet') closeSecretDialog();
}

function drawCaps() {
  const body = sheetBody('mcpSheet', 'Capabilities');
  const hub = mcpHub();
  if (hub.error) body.appendChild(el('div', 'card error', hub.error));
  const tabs = el('div', 'tabs');
  tabs.setAttribute('role', 'tablist');
  for (const name of ['MCP', 'Skills', 'Secrets']) {
    const b = actionButton(name, () => {
      caps.tab = name;
      drawCaps();
    }, 'tab' + (caps.tab === name ? ' on' : ''));
    b.setAttribute('role', 'tab');
    b.setAttribute('aria-selected', caps.tab === name ? 'true' : 'false');
    tabs.appendChild(b);
  }
  body.appendChild(tabs);
  if (caps.tab === 'Skills') drawSkillsTab(body);
  else if (caps.tab === 'Secrets') drawSecretsTab(body, hub);
  else drawMcpTab(body, hub);
}

function drawMcpTab(body, hub) {
  body.appendChild(el('div', 'grouphead', 'MCP · ' + hub.servers.length));
  body.appendChild(el('p', 'muted', 'Ask the desk agent to add a server. This list is watch-only.'));
  if (!hub.servers.length) body.appendChild(el('p', 'muted', 'No MCP servers in this project yet.'));
  for (const s of hub.servers) {
    const row = el('div', 'mcprow');
    row.appendChild(el('strong', '', String(s.name || '') + (s.enabled === false ? ' · off' : '')));
    row.appendChild(el('div', 'muted', String(s.transport || '') + (s.detail ? ' · ' + String(s.detail) : '')));
    const missing = Array.isArray(s.missing) ? s.missing.map((m) => String(m)) : [];
    if (missing.length) {
      row.appendChild(actionButton('Needs secret: ' + missing.join(', '), () => {
        caps.tab = 'Secrets';
        drawCaps();
        openSecretDialog(missing[0]);
      }, 'warn'));
    } else if (Array.isArray(s.secret_refs) && s.secret_refs.length) {
      row.appendChild(el('span', 'chip', 'Secrets set'));
    }
    body.appendChild(row);
  }
}

function drawSkillsTab(body) {
  const skills = (state.slashCatalog || []).filter((c) => c.kind === 'skill');
  body.appendChild(el('div', 'grouphead', 'Skills · ' + skills.length));
  body.appendChild(el('p', 'muted', 'Ask the desk agent to add a skill. The phone only lists them.'));
  if (!skills.length) body.appendChild(el('p', 'muted', 'No skills installed yet.'));
  for (const s of skills) {
    const row = el('div', 'mcprow');
    row.appendChild(el('strong', '', '/' + s.trigger));
    if (s.desc) row.appendChild(el('div', 'muted', String(s.desc)));
    body.appendChild(row);
  }
}

function drawSecretsTab(body, hub) {
  body.appendChild(el('div', 'grouphead', 'Secrets · ' + hub.secrets.length));
  body.appendChild(el('p', 'muted', 'Values stay on the desk. Tap a secret to update it. The phone never reads a key back.'));
  for (const s of hub.secrets) {
    const name = String(s.name || '');
    const row = el('button', 'mcprow secret');
    row.type = 'button';
    row.appendChild(el('strong', '', name));
    row.appendChild(el('div', 'muted', s.set ? 'Set on desk · tap to update' : 'Missing · tap to set'));
    row.addEventListener('click', () => openSecretDialog(name));
    body.appendChild(row);
  }
  body.appendChild(actionButton('Add secret', () => openSecretDialog('')));
}

// ---- the secret dialog

function closeSecretDialog() {
  const dialog = $('secretDialog');
  if (!dialog) return;
  // The value never outlives the dialog.
  for (const input of dialog.querySelectorAll('input')) input.value = '';
  dialog.remove();
}

function secretField(type, placeholder, label) {
  const input = el('input');
  input.type = type;
  input.placeholder = placeholder;
  input.setAttribute('aria-label', label);
  input.autocomplete = type === 'password' ? 'new-password' : 'off';
  input.setAttribute('autocapitalize', 'off');
  input.setAttribute('autocorrect', 'off');
  input.spellcheck = false;
  return input;
}

function openSecretDialog(name) {
  closeSecretDialog();
  const known = !!name;
  const dialog = el('div', 'modal');
  dialog.id = 'secretDialog';
  dialog.setAttribute('role', 'dialog');
  dialog.setAttribute('aria-modal', 'true');
  const cardNode = el('div', 'modalcard');
  const head = el('div', 'sheethead');
  const title = known ? 'Update ' + name : 'Add a secret';
  dialog.setAttribute('aria-label', title);
  head.appendChild(el('strong', '', title));
  head.appendChild(actionButton('×', closeSecretDialog, 'iconbtn'));
  head.lastChild.setAttribute('aria-label', 'Close');
  cardNode.appendChild(head);
  let nameField = null;
  if (known) {
    cardNode.appendChild(el('p', 'muted', 'Paste a new key. The old value never leaves the desk.'));
  } else {
    nameField = secretField('text', 'e.g. github_token', 'Secret name');
    cardNode.appendChild(nameField);
  }
  const valueField = secretField('password', known ? 'New key' : 'Secret value', 'Secret value');
  cardNode.appendChild(valueField);
  const actions = el('div', 'actions');
  const save = actionButton(known ? 'Update key' : 'Save secret', () => {
    const secretName = known ? name : nameField.value.trim();
    const value = valueField.value;
    if (!secretName || !value) return;
    if (!send({type: 'SetMcpSecret', data: {name: secretName, value}})) {
      meta('error', 'secret not sent · phone is offline');
      return;
    }
    valueField.value = '';
    closeSecretDialog();
    meta('ok', 'secret sent to desk · ' + secretName);
  }, 'primary');
  actions.appendChild(save);
  actions.appendChild(actionButton('Cancel', closeSecretDialog));
  cardNode.appendChild(actions);
  dialog.appendChild(cardNode);
  dialog.addEventListener('click', (e) => {
    if (e.target === dialog) closeSecretDialog();
  });
  cardNode.addEventListener('click', (e) => e.stopPropagation());
  $('shell').appendChild(dialog);
  setTimeout(() => {
    if (!dialog.isConnected || dialog.contains(document.activeElement)) return;
    const first = [nameField, valueField].find((f) => f && !f.value);
    if (first) first.focus();
  }, 40);
}

// Push notifications: the browser's subscription made with the desktop's
// key and handed to the desktop with the notification rules, the bell in
// the drawer and the "Away mode" rules sheet.

const AWAY_KEY = 'mossvane_away_rules_v1';

function pushSupported() {
  return 'serviceWorker' in navigator && 'PushManager' in window && 'Notification' in window;
}

function pushOn() {
  return pushSupported() && Notification.permission === 'granted' && store.get('mossvane_push') === '1';
}

async function vapidKey() {
  if (state.vapidKey) return state.vapidKey;
  try {
    const reply = await fetch('/push/vapid', {cache: 'no-store'});
    if (reply.ok) {
      const body = await reply.json();
      if (body && typeof body.key === 'string' && body.key) state.vapidKey = body.key;
    }
  } catch (_) {}
  return state.vapidKey;
}

async function subscribePush(silent) {
  if (!pushSupported()) return false;
  const key = await vapidKey();
  if (!key) {
    if (!silent) meta('', 'Waiting for the desktop to share notification keys — try again in a second.');
    return false;
  }
  try {
    const reg = await navigator.serviceWorker.ready;
    let sub = await reg.pushManager.getSubscription();
    if (!sub) sub = await reg.pushManager.subscribe({userVisibleOnly: true, applicationServerKey: base64UrlBytes(key)});
    const body = subscriptionBody(sub.toJSON ? sub.toJSON() : sub, store.get(AWAY_KEY));
    if (room) {
      if (!send({type: 'SubscribePush', data: body})) throw new Error('phone is offline');
    } else {
      const reply = await fetch(pushSubscribePath(token), {
        method: 'POST', headers: {'Content-Type': 'application/json'}, body: JSON.stringify(body),
      });
      if (!reply.ok) throw new Error('the desktop answered ' + reply.status);
    }
    store.set('mossvane_push', '1');
    refreshBell();
    return true;
  } catch (err) {
    if (!silent) meta('error', 'could not enable notifications: ' + String((err && err.message) || err));
    return false;
  }
}

async function enablePush() {
  if (!pushSupported()) {
    meta('', 'This browser can’t push here. On iPhone: Share → Add to Home Screen, open the installed app, then try again.');
    return false;
  }
  let permission = Notification.permission;
  try {
    permission = await Notification.requestPermission();
  } catch (_) {}
  if (permission !== 'granted') {
    meta('error', 'Notifications were not allowed — enable them in your browser/site settings.');
    return false;
  }
  const ok = await subscribePush(false);
  if (ok) {
    meta('ok', '✓ Notifications on — you’ll be pinged when a run finishes, errors, or asks you a question, even with the app closed.');
  }
  return ok;
}

async function disablePush() {
  try {
    const reg = await navigator.serviceWorker.ready;
    const sub = await reg.pushManager.getSubscription();
    if (sub) {
      // The desktop hears of it only when the socket is up; the browser's
      // subscription ends either way.
      if (room) {
        try {
          send({type: 'UnsubscribePush', data: {endpoint: sub.endpoint}});
        } catch (_) {}
      }
      await sub.unsubscribe();
    }
  } catch (_) {}
  store.remove('mossvane_push');
  refreshBell();
  if (!$('awaySheet').hidden) drawAwaySheet('');
  meta('', 'Notifications off on this phone.');
}

function refreshBell() {
  const bell = document.getElementById('drawerBell');
  if (!bell) return;
  const on = pushOn();
  bell.setAttribute('aria-pressed', on ? 'true' : 'false');
  bell.setAttribute('aria-label', on ? 'Notifications on' : 'Enable notifications');
  bell.title = bell.getAttribute('aria-label');
  bell.textContent = on ? '🔔' : '🔕';
}

async function pressBell() {
  if (pushOn()) {
    await disablePush();
  } else {
    await enablePush();
    refreshBell();
    if (!$('awaySheet').hidden) drawAwaySheet('');
  }
}

function awayStateLine() {
  if (!pushSupported()) return 'This browser does not support push notifications here.';
  if (pushOn()) return room ? 'Changes sync over Cloud Relay.' : 'Changes sync with this phone’s encrypted push subscription.';
  return 'Turn on the bell in the menu to start receiving these alerts.';
}

function openAwaySheet() {
  closeDrawer();
  $('awaySheet').hidden = false;
  drawAwaySheet('');
}

function drawAwaySheet(stateLine) {
  const body = $('awayBody');
  body.textContent = '';
  body.appendChild(el('p', '', 'Choose what earns your attention while you are away. These rules apply only to this paired phone.'));
  body.appendChild(el('p', 'muted awaystate', stateLine || awayStateLine()));
  if (!pushSupported()) {
    body.appendChild(el('p', 'muted', 'On iPhone: Share → Add to Home Screen, open the installed app, then enable the bell.'));
    return;
  }
  const rules = readAwayRules(store.get(AWAY_KEY));
  for (const [key, label, desc] of AWAY_RULES) {
    const row = el('label', 'awayrule');
    const box = el('input');
    box.type = 'checkbox';
    box.checked = rules[key];
    box.dataset.rule = key;
    box.addEventListener('change', async () => {
      const next = {};
      for (const b of body.querySelectorAll('input[data-rule]')) next[b.dataset.rule] = b.checked;
      store.set(AWAY_KEY, JSON.stringify(next));
      const ok = pushOn() && (await subscribePush(true));
      body.querySelector('.awaystate').textContent =
          ok ? 'Rules saved to this paired phone.' : 'Rules saved on this phone; enable notifications to sync them.';
    });
    row.appendChild(box);
    const words = el('span', '');
    words.appendChild(el('strong', '', label));
    words.appendChild(el('div', 'muted', desc));
    row.appendChild(words);
    body.appendChild(row);
  }
  if (!pushOn()) {
    const b = el('button', '', 'Enable phone notifications');
    b.type = 'button';
    b.addEventListener('click', async () => {
      await enablePush();
      refreshBell();
      drawAwaySheet('');
    });
    body.appendChild(b);
  }
}

// Renewal keeps the desktop holding the current subscription and rules.
function renewPush() {
  if (pushOn()) subscribePush(true);
}

function bindPush() {
  $('drawerBell').addEventListener('click', pressBell);
  $('awayClose').addEventListener('click', () => {
    $('awaySheet').hidden = true;
  });
  refreshBell();
}

// The link: which of the three ways to the desktop this page takes, the
// credentials it keeps, pairing, managed enrolment and fresh relay tickets,
// and the socket with its watch and its retries. `connectSeq` names the
// current attempt; every handler and awaited call checks it first, so only
// one chain of attempts ever acts.

const query = new URLSearchParams(location.search);
let relayTicket = query.get('relay_ticket') || '';
let room = query.get('room') || (relayTicket ? 'cloud' : '');
const relayKey = query.get('key') || '';
const pairCode = query.get('pair') || '';
const goShortcut = query.get('go') || '';
let cloudApi = '';
{
  const given = query.get('cloud_api') || '';
  try {
    if (given && new URL(given).protocol === 'https:') cloudApi = given;
  } catch (_) {}
}
let token = store.get('mossvane_token') || '';
let cloudPhoneToken = store.get('mossvane_cloud_phone_token') || '';
if (!cloudApi) cloudApi = store.get('mossvane_cloud_api') || '';
let installHost = query.get('host');
if (installHost !== null) store.set('mossvane_install_host', installHost);
else installHost = store.get('mossvane_install_host') || '';
state.transport = room ? 'relay' : 'direct';

let ws = null;
let connectSeq = 0;
let retryTimer = null;
let helloWait = null;
let helloGiveUp = null;
let connectTimer = null;
let keepAliveTimer = null;
let enrollTimer = null;
let installedAppHandoff = false;
let enrolledThisLoad = false;
let installSheetShown = false;
let ticketRequest = null;

const ENROLMENT_ENDED = ['phone_not_enrolled', 'phone_revoked', 'phone_session_expired'];

function send(frame) {
  if (!frame || !PAGE_FRAME_TYPES.has(frame.type)) throw new Error('not a frame the page sends: ' + (frame && frame.type));
  if (!ws || ws.readyState !== WebSocket.OPEN) return false;
  ws.send(JSON.stringify(frame));
  return true;
}

function setConn(cls, text, dot) {
  const chip = $('conn');
  chip.className = 'chip ' + cls + (dot ? ' on' : '');
  $('connText').textContent = text;
}

function banner(cls, text) {
  const net = $('net');
  if (!text) {
    net.hidden = true;
    return;
  }
  net.hidden = false;
  net.className = 'net ' + cls;
  net.textContent = text;
  net.appendChild(el('span', 'retry', ' ⟳ tap to retry'));
}

function bareAddress(suffix) {
  try {
    history.replaceState(null, '', location.pathname + (suffix || ''));
  } catch (_) {}
}

function linkFacts() {
  return {phoneToken: cloudPhoneToken, relayTicket, room, key: relayKey, token};
}

// ---- pairing

async function redeemPairing() {
  setConn('work', 'pairing', false);
  setPhase('pairing', 'redeeming pairing code');
  let reply;
  try {
    reply = await fetch('/pair', {
      method: 'POST',
      headers: {'Content-Type': 'application/json'},
      body: JSON.stringify({code: pairCode, name: (navigator.platform || '') || 'phone'}),
    });
  } catch (_) {
    card('error', '!', 'cannot reach Mossvane to pair', 'network',
         'Open this page from the Tailscale HTTPS URL or the relay link shown in Mossvane, then scan a fresh pairing QR.');
    setPhase('pair failed', 'pairing network error');
    return;
  }
  let body = {};
  try {
    body = await reply.json();
  } catch (_) {}
  if (reply.ok && body && typeof body.token === 'string' && body.token) {
    token = body.token;
    store.set('mossvane_token', token);
    bareAddress('');
    setConn('work', 'paired', false);
    meta('ok', 'paired · this phone is trusted by Mossvane');
    setPhase('paired', 'device paired');
    return;
  }
  card('error', '!', 'pairing failed', String(reply.status),
       reply.status === 401 ? 'Pairing code is invalid, expired, or already used. Generate a fresh QR in Mossvane.'
                            : 'Pairing failed on the desktop.');
  setPhase('pair failed', 'pairing failed');
}

// ---- the cloud's phone calls

class CloudError extends Error {
  constructor(message, code) {
    super(message);
    this.code = code;
  }
}

async function cloudPost(path, body, bearer) {
  let origin;
  try {
    origin = new URL(cloudApi).origin;
  } catch (_) {
    throw new CloudError('This phone link is missing its Mossvane Cloud address. Create a new phone link in Mossvane.', 'no_cloud');
  }
  const headers = {'Content-Type': 'application/json'};
  if (bearer) headers.Authorization = 'Bearer ' + bearer;
  const reply = await fetch(origin + path, {method: 'POST', headers, cache: 'no-store', body: JSON.stringify(body)});
  let json = {};
  try {
    json = await reply.json();
  } catch (_) {}
  if (!json || typeof json !== 'object') json = {};
  if (!reply.ok) {
    throw new CloudError(typeof json.message === 'string' && json.message ? json.message
                                                                              : 'Mossvane Cloud could not connect this phone.',
                         typeof json.error === 'string' && json.error ? json.error : reply.status);
  }
  return json;
}

async function enrolPhone() {
  banner('work', 'Securing this phone with Mossvane Cloud...');
  let https = false;
  try {
    https = new URL(cloudApi).protocol === 'https:';
  } catch (_) {}
  if (!https) {
    throw new CloudError('This phone link is missing its Mossvane Cloud address. Create a new phone link in Mossvane.', 'no_cloud');
  }
  const label = String(navigator.userAgent || '').slice(0, 96) || 'Phone';
  const reply = await cloudPost('/v1/relay/phone/enroll', {ticket: relayTicket, device_label: label});
  if (!validRelayTicket(reply.relay_ticket) || !validPhoneToken(reply.phone_token)) {
    throw new CloudError('Mossvane Cloud returned an invalid phone enrollment.', 'invalid_enrollment');
  }
  cloudPhoneToken = reply.phone_token;
  cloudApi = new URL(cloudApi).origin;
  store.set('mossvane_cloud_phone_token', cloudPhoneToken);
  store.set('mossvane_cloud_api', cloudApi);
  relayTicket = '';
  room = 'cloud';
  enrolledThisLoad = true;
  bareAddress(installQuery(true, installHost));
  return reply.relay_ticket;
}

// One request at a time; a second caller shares the first one's answer.
function freshTicket() {
  if (!ticketRequest) {
    ticketRequest = (async () => {
      try {
        const reply = await cloudPost('/v1/relay/phone/session', {}, cloudPhoneToken);
        if (!validRelayTicket(reply.relay_ticket)) {
          throw new CloudError('Mossvane Cloud returned an invalid relay ticket.', 'invalid_ticket');
        }
        return reply.relay_ticket;
      } finally {
        ticketRequest = null;
      }
    })();
  }
  return ticketRequest;
}

function forgetEnrolment() {
  cloudPhoneToken = '';
  cloudApi = '';
  store.remove('mossvane_cloud_phone_token');
  store.remove('mossvane_cloud_api');
}

function enrolmentEnded() {
  banner('offline', 'This phone is no longer enrolled. Scan a new phone link in Mossvane.');
  setPhase('offline', 'phone enrollment required');
}

// ---- the socket

function stopTimers() {
  clearInterval(keepAliveTimer);
  clearInterval(enrollTimer);
  clearTimeout(retryTimer);
  clearTimeout(helloWait);
  clearTimeout(helloGiveUp);
  clearTimeout(connectTimer);
  keepAliveTimer = enrollTimer = retryTimer = helloWait = helloGiveUp = connectTimer = null;
}

function detach(socket, code, reason) {
  if (!socket) return;
  socket.onopen = socket.onmessage = socket.onclose = socket.onerror = null;
  try {
    socket.close(code, reason);
  } catch (_) {}
}

function scheduleRetry(ms) {
  clearTimeout(retryTimer);
  retryTimer = setTimeout(connect, ms);
}

function socketBusy() {
  return ws && (ws.readyState === WebSocket.CONNECTING || ws.readyState === WebSocket.OPEN);
}

async function connect() {
  if (installedAppHandoff) return;
  stopTimers();
  const seq = ++connectSeq;
  const old = ws;
  ws = null;
  detach(old);
  if (navigator.onLine === false) {
    banner('offline', 'Phone is offline. The cached app shell is open — live events resume when the network returns.');
    setPhase('offline', 'phone offline');
    scheduleRetry(2500);
    return;
  }
  banner('work', state.everOpened ? 'Live link dropped · reconnecting to Mossvane…' : 'Opening live link to Mossvane…');
  let ticket = '';
  if (relayTicket || cloudPhoneToken) {
    try {
      ticket = relayTicket ? await enrolPhone() : await freshTicket();
    } catch (err) {
      if (seq !== connectSeq) return;
      const code = err && err.code;
      if (ENROLMENT_ENDED.includes(code)) {
        forgetEnrolment();
        enrolmentEnded();
        return;
      }
      banner('offline', (err && err.message) || 'Mossvane Cloud could not connect this phone.');
      setPhase('offline', 'desktop relay unavailable');
      if (cloudPhoneToken) scheduleRetry(6000);
      return;
    }
  }
  if (seq !== connectSeq) return;
  const facts = linkFacts();
  facts.ticket = ticket;
  const address = (location.protocol === 'https:' ? 'wss://' : 'ws://') + location.host + socketPath(facts);
  let socket;
  try {
    socket = new WebSocket(address);
  } catch (_) {
    scheduleRetry(retryDelay(++state.retries));
    return;
  }
  ws = socket;
  let opened = false;
  connectTimer = setTimeout(() => {
    if (seq !== connectSeq || socket.readyState !== WebSocket.CONNECTING) return;
    detach(socket);
    ws = null;
    scheduleRetry(1200);
  }, 8000);
  socket.onopen = () => {
    if (seq !== connectSeq) return;
    opened = true;
    onSocketOpen(socket, seq);
  };
  socket.onmessage = (message) => {
    if (seq !== connectSeq) return;
    onSocketMessage(message.data);
  };
  socket.onclose = () => {
    if (seq !== connectSeq) return;
    onSocketClose(opened);
  };
}

function onSocketOpen(socket, seq) {
  clearTimeout(connectTimer);
  startLinkWatch(socket, seq);
  if (relayTicket) bareAddress('');
  state.everOpened = true;
  state.retries = 0;
  renewPush();
  for (const n of $('log').querySelectorAll('.card.error')) n.remove();
  state.needResync = true;
  state.keepTranscript = false;
  state.restartNoticeShown = false;
  state.deskLive = false;
  endFocusRun();
  stopRunDisplay();
  parkIdleLiveChrome();
  state.stopPending = false;
  for (const n of $('log').querySelectorAll('[data-unhandled]')) n.remove();
  send({type: 'Resync'});
  setConn('work', 'linking', true);
  const relayed = state.transport === 'relay';
  banner('work', relayed ? 'Linked to relay · waiting for the desktop…' : 'Opening live link to Mossvane…');
  setPhase('linking', 'waiting for desktop');
  helloWait = setTimeout(() => {
    if (seq !== connectSeq || state.deskLive) return;
    banner('work', relayed ? 'Desktop is not on this relay yet. Keep Mossvane open on the computer.' : 'Waiting for Mossvane to answer…');
  }, 4000);
  helloGiveUp = setTimeout(() => {
    if (seq !== connectSeq || state.deskLive || ws !== socket || socket.readyState !== WebSocket.OPEN) return;
    socket.close();
  }, 12000);
  checkShell();
}

function markDeskLive() {
  if (state.deskLive) return;
  state.deskLive = true;
  clearTimeout(helloWait);
  clearTimeout(helloGiveUp);
  setConn('live', 'live', true);
  banner('', '');
  if (enrolledThisLoad && !installSheetShown) {
    installSheetShown = true;
    $('installSheet').hidden = false;
  }
}

function onSocketMessage(text) {
  state.lastFrameAt = Date.now();
  let frame;
  try {
    frame = JSON.parse(text);
  } catch (_) {
    return;
  }
  if (!frame || typeof frame !== 'object') return;
  if (frame.type === 'Hello') {
    markDeskLive();
    const d = frame.data && typeof frame.data === 'object' ? frame.data : {};
    if (typeof d.vapid === 'string' && d.vapid) {
      state.vapidKey = d.vapid;
      renewPush();
    }
    if (typeof d.project === 'string') state.project = d.project;
    if (!state.activeRoot) {
      document.title = state.project ? 'Vexil · ' + state.project : 'Mossvane Vexil';
      $('title').textContent = document.title;
      setPhase('live', state.project ? 'project · ' + state.project : 'protocol ' + d.protocol);
    }
  } else if (frame.type === 'Event') {
    markDeskLive();
    render(frame.data);
  }
}

function onSocketClose(opened) {
  clearInterval(keepAliveTimer);
  clearInterval(enrollTimer);
  clearTimeout(helloWait);
  clearTimeout(helloGiveUp);
  clearTimeout(connectTimer);
  ws = null;
  state.deskLive = false;
  endFocusRun();
  parkIdleLiveChrome();
  setConn('work', 'retry', false);
  state.retries += 1;
  const help = linkHelpText(linkFacts());
  if (!opened && state.retries === 1) card('error', '!', 'connection blocked or unavailable', state.transport, help);
  if (state.retries === 4) meta('error', help);
  const delay = retryDelay(state.retries);
  if (state.retries === 1) {
    banner('work', 'Live link is unavailable · tap to retry');
    setPhase('reconnecting', 'waiting for setup');
  } else {
    banner('work', 'Live link closed · retrying in ' + Math.round(delay / 1000) +
                       's. Commands are held on the phone until reconnected.');
    setPhase('reconnecting', 'reconnecting…');
  }
  scheduleRetry(delay);
}

function startLinkWatch(socket, seq) {
  state.lastFrameAt = Date.now();
  keepAliveTimer = setInterval(() => {
    if (seq !== connectSeq || socket.readyState !== WebSocket.OPEN) return;
    send({type: 'Ping'});
    if (Date.now() - state.lastFrameAt > 28000) socket.close();
  }, 15000);
  if (cloudPhoneToken) {
    enrollTimer = setInterval(async () => {
      if (seq !== connectSeq || socket.readyState !== WebSocket.OPEN) return;
      try {
        await freshTicket();
      } catch (err) {
        if (seq !== connectSeq || !ENROLMENT_ENDED.includes(err && err.code)) return;
        clearInterval(keepAliveTimer);
        clearInterval(enrollTimer);
        forgetEnrolment();
        connectSeq += 1;
        ws = null;
        detach(socket, 4000, 'enrollment ended');
        enrolmentEnded();
      }
    }, 20000);
  }
}

function reconnectNow() {
  installedAppHandoff = false;
  state.retries = 0;
  connect();
}

async function checkShell() {
  try {
    const reply = await fetch('/version', {cache: 'no-store'});
    if (!reply.ok) return;
    const body = await reply.json();
    if (body && body.shell !== SHELL) $('updPill').hidden = false;
  } catch (_) {}
}

let lastForeground = 0;

function onForeground() {
  if (!linkStarted || document.visibilityState === 'hidden') return;
  const now = Date.now();
  if (now - lastForeground < 750) return;
  lastForeground = now;
  checkShell();
  if (installedAppHandoff) return;
  if (ws && ws.readyState === WebSocket.OPEN && state.deskLive) {
    endFocusRun();
    stopRunDisplay();
    state.focusAwaitingResync = true;
    send({type: 'Resync'});
  } else if (!ws || ws.readyState !== WebSocket.CONNECTING) {
    reconnectNow();
  }
}

function releaseToInstalledApp() {
  installedAppHandoff = true;
  clearTimeout(retryTimer);
  connectSeq += 1;
  const socket = ws;
  ws = null;
  stopTimers();
  detach(socket, 1000, 'Installed Mossvane Vexil takes over');
  setConn('', 'installed', false);
  banner('live', 'Mossvane Vexil is installed. This browser released the live link; open the app from your home screen.');
  setPhase('live', 'installed app ready');
}

let linkStarted = false;

async function startLink() {
  if (socketBusy()) return;
  if (!room && !cloudPhoneToken && !relayTicket && pairCode) await redeemPairing();
  linkStarted = true;
  if (!socketBusy()) connect();
}

function bindLinkEvents() {
  $('net').addEventListener('click', reconnectNow);
  $('conn').addEventListener('click', () => {
    if (!state.deskLive) reconnectNow();
  });
  $('installContinue').addEventListener('click', () => {
    $('installSheet').hidden = true;
  });
  window.addEventListener('offline', () => {
    banner('offline', 'Phone is offline. Live events, answers, steer, prompt, and stop commands cannot reach Mossvane yet.');
    setConn('offline', 'offline', false);
    setPhase('offline', 'phone offline');
  });
  window.addEventListener('online', () => {
    banner('work', 'Network returned · reconnecting to Mossvane…');
    connect();
  });
  document.addEventListener('visibilitychange', onForeground);
  window.addEventListener('pageshow', (e) => {
    if (e.persisted) onForeground();
  });
  window.addEventListener('focus', onForeground);
  window.addEventListener('appinstalled', () => {
    if (room === 'cloud' || cloudPhoneToken) releaseToInstalledApp();
  });
  $('updPill').addEventListener('click', () => {
    const pill = $('updPill');
    pill.disabled = true;
    pill.textContent = 'Updating…';
    location.reload();
  });
}

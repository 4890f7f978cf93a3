<script>
// Grok sign-in from the phone: the desktop starts a device-code sign-in and
// relays the code; the phone shows it with a link to xAI's sign-in page.
(function () {
  // The only places a relayed sign-in address may point.
  const XAI_SIGN_IN_HOSTS = ['accounts.x.ai', 'auth.x.ai'];
  let overlay = null;
  let codeNode = null;
  let linkNode = null;
  let copyNode = null;
  let reenableTimer = null;

  const trigger = document.createElement('button');
  trigger.type = 'button';
  trigger.id = 'grokReconnect';
  trigger.textContent = 'Reconnect Grok';
  trigger.title = 'Sign in to Grok from this paired phone';
  trigger.style.cssText = 'position:fixed;right:.65rem;top:calc(4.55rem + env(safe-area-inset-top));z-index:41;' +
      'min-height:36px;color:#e0d36f;background:#0b0f08;border:1px solid #e0d36f;border-radius:999px;padding:0 12px';
  trigger.hidden = true;
  // Inside the page's shell, so the page's sheets, drawers and dialogs stack
  // over the trigger and under the overlay.
  const layer = document.getElementById('shell') || document.body;
  layer.appendChild(trigger);

  function isGrok(d) {
    return d && typeof d === 'object' && String(d.provider || '').toLowerCase() === 'grok';
  }

  function enableTrigger() {
    clearTimeout(reenableTimer);
    trigger.disabled = false;
    trigger.textContent = 'Reconnect Grok';
  }

  function signInAddress(d) {
    for (const candidate of [d.verification_uri_complete, d.verification_uri]) {
      if (typeof candidate !== 'string' || !candidate) continue;
      try {
        const u = new URL(candidate);
        if (u.protocol === 'https:' && XAI_SIGN_IN_HOSTS.includes(u.hostname.toLowerCase())) return u.href;
      } catch (_) {}
      return '';
    }
    return '';
  }

  function makeOverlay() {
    overlay = document.createElement('div');
    overlay.id = 'mossvane-device-auth';
    overlay.hidden = true;
    overlay.style.cssText = 'position:fixed;inset:0;z-index:150;background:rgba(0,0,0,.72);backdrop-filter:blur(4px);' +
        'display:flex;align-items:center;justify-content:center;padding:16px';
    const box = document.createElement('div');
    box.style.cssText = 'max-width:420px;width:100%;background:#030604;border:1px solid #e0d36f;border-radius:12px;padding:16px';
    const title = document.createElement('h2');
    title.textContent = 'Reconnect Grok';
    const note = document.createElement('p');
    note.textContent = 'Open xAI, sign in, and enter this one-time code. Mossvane is waiting on the desktop.';
    codeNode = document.createElement('div');
    codeNode.className = 'grokcode';
    codeNode.style.cssText = 'font-size:28px;letter-spacing:.3em;text-align:center;margin:12px 0;user-select:all';
    linkNode = document.createElement('a');
    linkNode.textContent = 'Open xAI sign-in';
    linkNode.target = '_blank';
    linkNode.rel = 'noopener noreferrer';
    copyNode = document.createElement('button');
    copyNode.type = 'button';
    copyNode.textContent = 'Copy code';
    const hide = document.createElement('button');
    hide.type = 'button';
    hide.textContent = 'Hide';
    for (const action of [linkNode, copyNode, hide]) {
      action.style.cssText += ';display:flex;align-items:center;justify-content:center;min-height:44px;margin-top:8px';
    }
    copyNode.addEventListener('click', async () => {
      try {
        await navigator.clipboard.writeText(codeNode.textContent);
        copyNode.textContent = 'Copied';
      } catch (_) {
        copyNode.textContent = 'Select the code';
      }
    });
    hide.addEventListener('click', () => {
      overlay.hidden = true;
    });
    box.append(title, note, codeNode, linkNode, copyNode, hide);
    overlay.appendChild(box);
    layer.appendChild(overlay);
  }

  trigger.addEventListener('click', () => {
    if (!send({type: 'Reauthenticate', data: {provider: 'grok'}})) {
      meta('error', 'Reconnect request not sent; phone is offline.');
      return;
    }
    trigger.disabled = true;
    trigger.textContent = 'Preparing Grok...';
    clearTimeout(reenableTimer);
    reenableTimer = setTimeout(() => {
      if (trigger.disabled) enableTrigger();
    }, 4000);
  });

  const pageRender = render;
  render = function (event) {
    const type = event && event.type;
    const d = event && event.data;
    if (type === 'ProviderAuthStatus') {
      // A report whose flags are not true or false changes nothing.
      if (isGrok(d) && typeof d.connected === 'boolean' && (d.expired === undefined || typeof d.expired === 'boolean')) {
        // The button offers to sign in again only to a sign-in that exists:
        // one the desktop holds whose access has expired. The first update
        // the desktop sends a phone on connecting carries this state, so a
        // phone paired after the sign-in lapsed offers it too.
        const lapsed = d.connected && d.expired === true;
        trigger.hidden = !lapsed;
        if (lapsed && !trigger.disabled) trigger.textContent = 'Reconnect Grok';
      }
      return;
    }
    if (type === 'DeviceAuthorization') {
      if (!isGrok(d)) return;
      const address = signInAddress(d);
      if (!address || typeof d.user_code !== 'string' || !d.user_code) return;
      if (!overlay) makeOverlay();
      codeNode.textContent = d.user_code;
      linkNode.href = address;
      copyNode.textContent = 'Copy code';
      overlay.hidden = false;
      enableTrigger();
      return;
    }
    if (type === 'DeviceAuthorizationComplete') {
      if (!isGrok(d)) return;
      if (overlay) overlay.hidden = true;
      enableTrigger();
      const ok = d.ok === true;
      const message = typeof d.message === 'string' && d.message ? d.message : ok ? 'Grok reconnected.' : 'Grok sign-in failed.';
      meta(ok ? 'ok' : 'error', message);
      return;
    }
    pageRender(event);
  };
})();
</script>

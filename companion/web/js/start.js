// Start-up: the viewport variables, the service worker, the roster, then
// the link.

function bindViewport() {
  let queued = false;
  const apply = () => {
    queued = false;
    const vv = window.visualViewport;
    const height = vv ? vv.height : window.innerHeight;
    const top = vv ? vv.offsetTop : 0;
    const root = document.documentElement.style;
    root.setProperty('--app-height', height + 'px');
    root.setProperty('--app-top', top + 'px');
    const foot = $('foot').offsetHeight + 12;
    $('log').style.paddingBottom = '12px';
    $('jumpLatest').style.bottom = foot - $('foot').offsetHeight + 'px';
    if (following) scrollToEnd(false);
  };
  const schedule = () => {
    if (queued) return;
    queued = true;
    requestAnimationFrame(apply);
  };
  apply();
  window.addEventListener('resize', schedule);
  if (window.visualViewport) {
    window.visualViewport.addEventListener('resize', schedule);
    window.visualViewport.addEventListener('scroll', schedule);
  }
}

function bindFrame() {
  $('menuBtn').addEventListener('click', openDrawer);
  $('projectSwitch').addEventListener('click', (e) => {
    e.stopPropagation();
    openProjectPicker();
  });
  $('projectFind').addEventListener('input', drawProjectPicker);
  $('projectPicker').addEventListener('click', (e) => e.stopPropagation());
  document.addEventListener('click', () => {
    if (!$('projectPicker').hidden && Date.now() - pickerOpenedAt >= 450) closeProjectPicker();
  });
  $('drawerBackdrop').addEventListener('click', closeAllDrawers);
  document.addEventListener('keydown', (e) => {
    if (e.key === 'Escape') {
      closeProjectPicker();
      if ($('deckPeek').dataset.kind !== 'specialists') $('deckPeek').hidden = true;
      closeSettings();
      $('promptSheet').hidden = true;
      $('promptBackdrop').hidden = true;
    }
  });
}

async function boot() {
  setPhase('booting', 'initial');
  bindViewport();
  bindFrame();
  bindTranscriptEvents();
  bindComposer();
  bindDeck();
  bindQueue();
  bindMissions();
  bindScm();
  bindPush();
  bindLinkEvents();
  if ('serviceWorker' in navigator) navigator.serviceWorker.register('/sw.js').catch(() => {});
  await loadRoster();
  await startLink();
}

boot();

'use strict';
// Missions, campaigns and the attention inbox in headless Chromium against
// the real companion server: desk events draw the dock, board and sheets,
// and every action reaches the desktop's hub.
const test = require('node:test');
const assert = require('node:assert/strict');
const {until} = require('./host.js');
const {launch, pairPage, text} = require('./browser.js');

let browser;
test.before(async () => {
  browser = await launch();
});
test.after(async () => {
  await browser.close();
});

const event = (host, type, data) =>
  host.cmd({op: 'publish-frame', frame: {type: 'Event', data: data === undefined ? {type} : {type, data}}});
const pending = (host) => host.cmd({op: 'pending'});
// An event the page has surely drawn: a notice sent after it is in the log.
async function settled(host, page, label) {
  await event(host, 'Notice', 'mark ' + label);
  await page.locator('#log', {hasText: 'mark ' + label}).waitFor();
}

const board = [
  {id: 'm-plan', title: 'Plan the API', status: 'done', campaign: 'c-api', campaign_title: 'API rework', agent: 'agt_architect'},
  {id: 'm-build', title: 'Build endpoints', status: 'in_progress', campaign: 'c-api', deps: ['m-plan'], agent: 'agt_lead'},
  {id: 'm-docs', title: 'Write docs', status: 'blocked', campaign: 'c-api', deps: ['m-build']},
  {id: 'r-1', title: 'Release notes', status: 'done', campaign: 'c-rel', campaign_title: 'Release'},
  {id: 'r-2', title: 'Tag it', status: 'complete', campaign: 'c-rel', deps: ['r-1']},
  {id: 'solo', title: 'Tidy logs', status: 'pending'},
];

test('mission card, campaign dock and board: what shows and what each action sends', async (t) => {
  const {host, page} = await pairPage(browser, t);
  // Focus mode keeps the card shut until the operator opens it.
  await page.evaluate(() => localStorage.setItem('mossvane_focus_mode', '0'));
  await event(host, 'Board', board);
  await event(host, 'Mission', {id: 'm-build', title: 'Build endpoints', status: 'in_progress', campaign: 'c-api'});
  await event(host, 'Todos', [{text: 'Routes', status: 'done'}, {text: 'Handlers', status: 'in-progress'},
                              {text: 'Tests', status: 'pending'}]);
  const card = page.locator('#missionCard');
  await card.locator('.todo').first().waitFor();
  assert.match(await card.innerText(), /MISSION[\s\S]*Build endpoints[\s\S]*1\/3[\s\S]*Current task · Handlers/);
  const dock = page.locator('#campaignDock');
  assert.match(await dock.innerText(), /CAMPAIGN[\s\S]*API rework[\s\S]*1\/3/);
  assert.match(await dock.innerText(), /Needs attention · Write docs blocked/);
  assert.deepEqual(await dock.locator('.mapnode').allInnerTexts(), ['✓', '2', '3']);
  assert.equal(await dock.locator('.mapnode.live').innerText(), '2');
  assert.equal(await dock.locator('.mapnode.blocked').getAttribute('title'), 'Write docs · blocked');

  // The operator closes the card; a repeat of the same mission leaves it shut.
  await card.locator('.missionhead').click();
  await card.locator('.missionbody').waitFor({state: 'detached'});
  await event(host, 'Mission', {id: 'm-build', title: 'Build endpoints', status: 'in_progress', campaign: 'c-api'});
  await settled(host, page, 'repeat');
  assert.equal(await page.locator('#missionCard .missionbody').count(), 0);
  await event(host, 'Todos', [{text: 'Routes', status: 'done'}, {text: 'Handlers', status: 'done'},
                              {text: 'Tests', status: 'in progress'}]);
  await page.locator('#missionCard .missionbody').waitFor();
  await page.locator('#missionCard').getByRole('button', {name: 'Show on board'}).click();
  await until(async () => (await pending(host)).focusMission === 'm-build', 'FocusMission at the hub');
  assert.match(await page.locator('#log').innerText(), /Show on board · desk notified/);
  assert.equal(await text(page, 'st'), 'show on board');

  await dock.getByRole('button', {name: 'Open full mission board'}).click();
  const sheet = page.locator('#boardSheetBody');
  assert.match(await sheet.innerText(), /Read-only map\./);
  assert.deepEqual(await sheet.locator('.grouphead').allInnerTexts(),
                   ['Campaign · API rework · 1/3 done', 'Campaign · Release · 2/2 done', 'Missions · 0/1 done']);
  assert.match(await sheet.locator('.boardrow.current').innerText(), /Build endpoints[\s\S]*◈ Lead · after: Plan the API/);
  await sheet.locator('.boardrow', {hasText: 'Write docs'}).locator('.boardmain').click();
  const detail = sheet.locator('.boarddetail');
  assert.match(await detail.innerText(), /status: blocked\nagent: unassigned\ndepends on: Build endpoints\nid: m-docs/);
  await detail.getByRole('button', {name: 'Resume'}).click();
  await until(async () => (await pending(host)).resumeMission === 'm-docs', 'ResumeMission at the hub');
  assert.match(await page.locator('#log').innerText(), /Resume · desk notified/);
  await sheet.locator('.boardgroup', {hasText: 'Release'}).getByRole('button', {name: 'Merge to main ▸'}).click();
  await until(async () => (await pending(host)).campaignMerge === 'c-rel', 'CampaignMerge at the hub');
  assert.match(await page.locator('#log').innerText(), /▸ Merge campaign · desk notified/);

  // A mission without an id takes the card away.
  await event(host, 'Mission', {});
  await event(host, 'Todos', []);
  await page.locator('#missionCard').waitFor({state: 'detached'});
  assert.deepEqual(page.errors, []);
});

test('campaign sheet and campaign cards send their frames; offline they say so', async (t) => {
  const {host, page} = await pairPage(browser, t);
  await event(host, 'Board', board);
  // In focus mode, the page's default, the card opens only when tapped and
  // the dock has no board button.
  await event(host, 'Mission', {id: 'm-build', title: 'Build endpoints', status: 'in_progress', campaign: 'c-api'});
  await page.locator('#missionCard').waitFor();
  await settled(host, page, 'board');
  assert.equal(await page.locator('#missionCard .missionbody').count(), 0);
  assert.equal(await page.locator('#campaignDock').getByRole('button', {name: 'Open full mission board'}).count(), 0);
  await page.locator('#missionCard .missionhead').click();
  await page.locator('#missionCard .missionbody', {hasText: 'Laying out the plan…'}).waitFor();
  await page.locator('#menuBtn').click();
  await page.locator('#drawerBody').getByRole('button', {name: 'Campaigns'}).click();
  const sheet = page.locator('#briefSheetBody');
  const api = sheet.locator('.campaignblock', {hasText: 'API rework'});
  const release = sheet.locator('.campaignblock', {hasText: 'Release'});
  assert.match(await api.innerText(), /1\/3 done · needs attention · Write docs/);
  assert.ok(await api.evaluate((n) => n.classList.contains('blocked')));
  assert.deepEqual(await api.getByRole('button').allInnerTexts(), ['Open on desk', 'Continue', 'Abort']);
  assert.deepEqual(await release.getByRole('button').allInnerTexts(), ['Open on desk', 'Launch test', 'Merge to main']);
  await release.getByRole('button', {name: 'Launch test'}).click();
  await until(async () => (await pending(host)).campaignLaunchTest === 'c-rel', 'CampaignLaunchTest at the hub');
  await api.getByRole('button', {name: 'Abort'}).click();
  await until(async () => (await pending(host)).abortCampaign === 'c-api', 'AbortCampaign at the hub');
  assert.match(await page.locator('#log').innerText(), /Launch test · desk notified[\s\S]*Abort · desk notified/);
  await page.locator('#briefSheet').getByRole('button', {name: 'Close'}).click();

  await event(host, 'CampaignCard', {id: 'c-rel-0123456789', kind: 'ready_for_review', title: 'Release', goal: 'Ship 2.0',
                                     mission_count: 2, placement: 'worktree', promote_is_merge: false});
  const finish = page.locator('.card.campaign', {hasText: 'Ready for review'});
  await finish.waitFor();
  assert.match(await finish.innerText(), /Release\nShip 2\.0\n2 missions · id c-rel-01234…\nworktree/);
  assert.deepEqual(await finish.getByRole('button').allInnerTexts(), ['Launch test', 'Commit to main', 'Open panel', 'Draft PR']);
  assert.ok(await finish.getByRole('button', {name: 'Draft PR'}).isDisabled());
  await finish.getByRole('button', {name: 'Commit to main'}).click();
  await until(async () => (await pending(host)).campaignMerge === 'c-rel-0123456789', 'the finish card merge');
  assert.match(await page.locator('#log').innerText(), /Commit to main · desk notified/);

  // A create card redrawn in place as the campaign starts.
  await event(host, 'CampaignCard', {id: 'c-new', title: 'Fresh', mission_count: 1});
  const create = page.locator('.card.campaign[data-campaign="c-new"]');
  await create.getByRole('button', {name: 'Start campaign'}).click();
  await until(async () => (await pending(host)).startCampaign === 'c-new', 'StartCampaign at the hub');
  await event(host, 'CampaignCard', {id: 'c-new', title: 'Fresh', status: 'running', mission_count: 1});
  await create.locator('.tag', {hasText: 'in progress'}).waitFor();
  assert.equal(await create.count(), 1);
  assert.match(await create.innerText(), /1 mission · id c-new/);

  // While a run is on the busy card only works; when the run ends it is idle.
  await event(host, 'RunStart', {prompt: 'go', established: true});
  await event(host, 'CampaignCard', {id: 'c-new', title: 'Fresh', status: 'working', mission_count: 1});
  await create.locator('.tag', {hasText: 'running'}).waitFor();
  assert.ok(await create.getByRole('button', {name: 'Working…'}).isDisabled());
  await event(host, 'End', {stop_reason: 'done'});
  await create.locator('.tag', {hasText: 'ready'}).waitFor();
  assert.deepEqual(await create.getByRole('button').allInnerTexts(), ['Start campaign', 'Open panel', 'Abort']);

  await host.cmd({op: 'down'});
  await page.locator('#conn:not(.live)').waitFor();
  await create.getByRole('button', {name: 'Open panel'}).click();
  assert.match(await page.locator('#log').innerText(), /Open panel not sent · phone is offline/);
  assert.equal((await pending(host)).focusCampaign, null);
  assert.deepEqual(page.errors, []);
});

test('attention inbox: the board and traffic until the desktop sends its rows, even none', async (t) => {
  const {host, page} = await pairPage(browser, t);
  await event(host, 'Board', board);
  await event(host, 'Traffic', {pending_asks: 2, writers: 1, writer_limit: 1, worktrees: 0, worktree_limit: 0,
                                deferrals: ['d1', 'd2', 'd3', 'd4', 'd5', 'd6', 'd7']});
  await settled(host, page, 'traffic');
  await page.locator('#menuBtn').click();
  await page.locator('#drawerBody').getByRole('button', {name: 'Inbox · 2'}).click();
  const inbox = page.locator('#attentionSheetBody');
  assert.deepEqual(await inbox.locator('.inboxitem strong').allInnerTexts(),
                   ['1 blocked campaign step', 'Waiting for your answer']);
  assert.match(await inbox.innerText(), /Write docs · blocked[\s\S]*2 agent questions are waiting on the desktop\./);
  await event(host, 'Attention', []);
  await inbox.getByText('Nothing needs attention.', {exact: false}).waitFor();
  await event(host, 'Attention', [{kind: 'campaign', title: 'Campaign stalled', source: 'conductor', action: 'Open campaign',
                                   target: {kind: 'campaign', id: 'c-api'}},
                                  {kind: 'error', title: 'Merge failed', target: {kind: 'chat', id: 4}}]);
  await inbox.locator('.inboxitem.err', {hasText: 'Merge failed'}).waitFor();
  await inbox.locator('.inboxitem', {hasText: 'Campaign stalled'}).click();
  await until(async () => (await pending(host)).focusCampaign === 'c-api', 'FocusCampaign at the hub');
  assert.match(await page.locator('#log').innerText(), /Open campaign · desk notified/);
  await page.locator('#menuBtn').click();
  await page.locator('#drawerBody').getByRole('button', {name: 'Inbox · 2'}).click();
  await inbox.locator('.inboxitem', {hasText: 'Merge failed'}).click();
  await until(async () => (await pending(host)).sessionSwitch === 4, 'SwitchSession at the hub');

  await page.locator('#menuBtn').click();
  await page.locator('#drawerBody').getByRole('button', {name: 'Agent traffic'}).click();
  const traffic = page.locator('#trafficSheetBody');
  assert.match(await traffic.locator('.trafficrow.marked', {hasText: 'Main-tree writer'}).innerText(), /1 \/ 1/);
  assert.equal(await traffic.locator('.trafficrow.marked', {hasText: 'Isolated worktrees'}).count(), 0);
  assert.match(await traffic.locator('.trafficrow', {hasText: 'Campaign active'}).innerText(), /no/);
  assert.deepEqual(await traffic.locator('.grouphead ~ .muted').allInnerTexts(), ['d7', 'd6', 'd5', 'd4', 'd3', 'd2']);
  await page.locator('#trafficSheet').getByRole('button', {name: 'Close'}).click();

  await page.locator('#menuBtn').click();
  await page.locator('#drawerBody').getByRole('button', {name: 'Progress'}).click();
  const progress = page.locator('#progressSheetBody');
  assert.match(await progress.innerText(), /Loading progress…/);
  await until(async () => (await pending(host)).progress === true, 'GetProgress at the hub');
  await event(host, 'Progress', {stats: {changesTotal: 12, fixes: 3}, achievements: []});
  await progress.locator('.tile').first().waitFor();
  assert.deepEqual(await progress.locator('.tile').allInnerTexts(),
                   ['12\nChanges', '0\nFeatures', '3\nFixes', '0\nMissions', '0\nBrain Lv', '0\nDay streak']);
  assert.match(await progress.innerText(), /No achievements tracked yet — complete work to earn them\./);
  await event(host, 'Progress', {stats: {}, achievements: [{title: 'First fix', tierLabel: 'Bronze', desc: 'Fix a bug',
                                                            tiersReached: 1, value: 3, nextThreshold: 10}]});
  await progress.getByText('★ First fix · Bronze').waitFor();
  assert.match(await progress.innerText(), /Fix a bug\n3\/10/);
  await event(host, 'Progress', {});
  await progress.getByText('Couldn’t load progress.').waitFor();
  assert.deepEqual(page.errors, []);
});

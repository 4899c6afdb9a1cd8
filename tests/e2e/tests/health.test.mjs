// Web view health against the demo site: the failure screens (a 502 main
// frame with its retry, a page that renders nothing, a render process that
// dies) and the one-time cache refresh after a newer web build.
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import fs from 'node:fs';
import { afterEach, test } from 'node:test';
import { promisify } from 'node:util';

import { Client, screenshot, siteUrl, sleep, useDemoSite, waitFor } from '../lib/harness.mjs';

const run = promisify(execFile);
let clients = [];

useDemoSite();
afterEach(async () => {
  for (const client of clients) await client.stop();
  clients = [];
  await fixture('/__fixtures/hold?root=0&document=0&version=0');  // a failed test's hold
});

const fixture = async (path) => (await fetch(`${siteUrl}${path}`)).json();

async function start(options) {
  const client = await Client.start(options);
  clients.push(client);
  await client.waitForLog('WebView completed its first navigation.');
  return client;
}

// Sends the page of the site to one of the demo's health pages.
async function open(client, path) {
  const page = await client.page();
  await page.evaluate(`location.assign(${JSON.stringify(path)}); true`);
  return page;
}

const shownErrors = (client) => client.logMessages().filter((m) => m.startsWith('Showing WebView error for '));

// The failure screen slides in from below in 300 ms; the picture is taken after it.
async function screenOf(client, name) {
  await sleep(800);
  const file = await screenshot(name);
  if (file) assert.ok(fs.statSync(file).size > 0);
}

test('a 502 main frame shows the load-failure screen and retry brings the page back', async () => {
  await fixture('/__fixtures/bad-gateway?on=1');
  const client = await start();
  const page = await open(client, '/health/bad-gateway');
  await client.waitForLog('WebView main frame returned HTTP 502 for http://127.0.0.1:8766/health/bad-gateway');
  await waitFor('the failure screen', () => shownErrors(client).length === 1);
  assert.match(shownErrors(client)[0], /^Showing WebView error for http:\/\/127\.0\.0\.1:8766\/health\/bad-gateway\. \| 502: Bad Gateway$/);
  await screenOf(client, 'health-bad-gateway');

  await fixture('/__fixtures/bad-gateway?on=0');
  await pressRetry(client);
  await waitFor('the healed page', async () =>
    (await page.evaluate('document.querySelector("#healed")?.textContent ?? null')) === 'صفحه برگشت');
  await client.waitForLog('WebView main navigation stopped: http://127.0.0.1:8766/health/bad-gateway');
  await sleep(500);
  await screenOf(client, 'health-bad-gateway-healed');
  assert.equal(shownErrors(client).length, 1, 'the healed page shows no failure');
});

async function pressRetry(client) {
  const window = await client.windowId();
  await run('xdotool', ['windowactivate', '--sync', window]).catch(() => {});
  const before = client.logMessages().length;
  for (let i = 0; i < 4; i++) {
    await run('xdotool', ['key', '--window', window, 'Tab']);
    await run('xdotool', ['key', '--window', window, 'space']);
    await sleep(300);
    if (client.logMessages().slice(before).some((m) => m.startsWith('WebView main navigation started'))) return;
  }
  throw new Error('retry was not pressed');
}

test('a page that renders nothing shows the blank-page message with the log path', async () => {
  const client = await start();
  await open(client, '/health/blank');
  await client.waitForLog('Blank-page probe: ready=complete, bodyChildren=1, bodyTextLength=0, rootChildren=0');
  await waitFor('the failure screen', () => shownErrors(client).length === 1);
  assert.equal(shownErrors(client)[0],
    'Showing WebView error for http://127.0.0.1:8766/health/blank. | ' +
    `The website loaded but rendered no content. Diagnostic log: ${client.logPath}`);
  await screenOf(client, 'health-blank-page');
});

// The browser engine's render processes below the client, by their command line.
function renderProcesses(pid) {
  const parents = new Map();
  for (const entry of fs.readdirSync('/proc').filter((name) => /^\d+$/.test(name))) {
    try {
      const stat = fs.readFileSync(`/proc/${entry}/stat`, 'utf8');
      parents.set(Number(entry), Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]));
    } catch { /* ended meanwhile */ }
  }
  const below = (child) => {
    for (let p = parents.get(child); p; p = parents.get(p)) if (p === pid) return true;
    return false;
  };
  return [...parents.keys()].filter((child) => {
    if (!below(child)) return false;
    try {
      // A render process rewrites its command line as one text.
      return fs.readFileSync(`/proc/${child}/cmdline`, 'utf8').split(/[\0 ]/).includes('--type=renderer');
    } catch { return false; }
  });
}

test('a killed render process shows the process-failure message once', async () => {
  const client = await start();
  await client.page();
  const renderers = await waitFor('a render process', () => {
    const list = renderProcesses(client.process.pid);
    return list.length ? list : null;
  });
  for (const pid of renderers) process.kill(pid, 'SIGKILL');
  await waitFor('the failure screen', () => shownErrors(client).length >= 1);
  await sleep(500);
  const shown = shownErrors(client);
  assert.equal(shown.length, 1, shown.join('\n'));
  assert.match(shown[0], new RegExp(
    '^Showing WebView error for .* \\| A required WebView2 process failed \\(RENDER_PROCESS_EXITED, exit code -?\\d+\\)\\. ' +
    `Diagnostic log: ${client.logPath.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')}$`));
  assert.ok(client.logMessages().some((m) => m.startsWith('WebView2 process failure: kind=RENDER_PROCESS_EXITED')));
  await screenOf(client, 'health-process-failure');
});

// The start-up limit of 120 s after a navigation start runs for 3 s in this
// client, and the 2 s the first navigation and the recovery's reload wait
// for the network events runs for 10 minutes, so that a loaded machine whose
// DevTools page starts late cannot skip the wait this test is about
// (ORVEL_E2E_TIMER_LIMITS, a seam of the test build's clock; the secure
// store's 2 s limit is lengthened with it, and never comes into play: with
// no session bus its calls fail at once). Every other limit is the product's.
test('a main document that is never answered is named by the start-up probe and by the recovery\'s cancellation', async () => {
  await fixture('/__fixtures/hold?document=1');
  const client = await Client.start({ env: { ORVEL_E2E_TIMER_LIMITS: '120000=3000,2000=600000' } });
  clients.push(client);
  const document = `${siteUrl}/`;
  const escaped = document.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
  const pending = new RegExp(`^WebView2 pending startup requests \\(1\\): Document:${escaped}:\\d+s\\.$`);
  const canceled = new RegExp(`^WebView2 network request failed: type=Document, url=${escaped}, error=[^,]+, blocked=none, canceled=true\\.$`);
  const messages = () => client.logMessages();
  await waitFor('the probe after the recovery\'s reload', () => messages().filter((m) => pending.test(m)).length === 2, 60000)
    .catch((e) => { throw new Error(`${e.message}\n${messages().join('\n')}`); });
  const log = messages();
  const at = (test) => log.findIndex((m) => (typeof test === 'string' ? m === test : test.test(m)));
  const [firstProbe, secondProbe] = log.flatMap((m, i) => (pending.test(m) ? [i] : []));
  // The diagnostics listened before the first navigation was issued.
  assert.ok(at('WebView2 startup network diagnostics enabled.') >= 0, log.join('\n'));
  assert.ok(at('WebView2 startup network diagnostics enabled.') < at(`WebView main navigation started: ${document}.`), log.join('\n'));
  assert.ok(!log.some((m) => m.startsWith('WebView2 startup network diagnostics were not ready')), log.join('\n'));
  // The probe names the hanging document; stopping it names its address.
  assert.equal(log[firstProbe - 1], 'WebView navigation timeout reached; collecting a startup probe.');
  const recovery = at('Attempting one Windows startup recovery by clearing browser cache and service workers.');
  assert.ok(firstProbe < recovery, log.join('\n'));
  const cancellation = at(canceled);
  assert.ok(recovery < cancellation && cancellation < secondProbe, log.join('\n'));
  assert.ok(!log.some((m) => m.startsWith('WebView2 network request failed:') && m.includes('<invalid URL>')), log.join('\n'));
  // The recovery's reload went out and was seen as well (the second
  // probe's table holds its request); the failure follows. No document ever
  // came, so the address is unknown.
  await waitFor('the failure screen', () => shownErrors(client).length === 1);
  assert.match(shownErrors(client)[0], /^Showing WebView error for <invalid URL>\. \| .*\. Diagnostic log: /);
  await screenOf(client, 'health-document-never-answered');

  // The site answers again: retry brings the page.
  await fixture('/__fixtures/hold?document=0');
  await pressRetry(client);
  await client.waitForLog('WebView completed its first navigation.');
  const page = await client.page();
  assert.equal(await page.evaluate('document.querySelector("#welcome").textContent'), 'به اورل خوش آمدید');
  assert.equal(shownErrors(client).length, 1);
});

// The refresh's reload comes after the first load or, on a slow site, while
// that load is still running (the engine then reports no new loading
// period of its own); either way it is a navigation of its own.
// A hold keeps the version file (or the page's body) back until the other
// event has happened.
for (const { when, hold, letGoAfter } of [
  { when: 'after the first load', hold: 'version', letGoAfter: 'WebView completed its first navigation.' },
  { when: 'while the first load is still running', hold: 'root', letGoAfter: 'WebView cache refresh completed; reloading once.' },
]) test(`a newer web build clears the service worker and cache storage once and reloads once (${when})`, async () => {
  await fixture('/__fixtures/build-number?value=100');
  const first = await start();
  const page = await open(first, '/health/worker.html');
  await waitFor('the worker page', () => page.evaluate('location.pathname === "/health/worker.html" && (window.healthReady ?? false)'));
  assert.equal(await page.evaluate('navigator.serviceWorker.getRegistrations().then((r) => r.length)'), 1);
  assert.ok((await page.evaluate('caches.keys()')).includes('orvel-health'));
  await first.waitForLog('Background web version check received build 100.');
  await first.stop();
  clients = [];

  // The same user folders, a newer build on the site; this start's log
  // lines are the ones after the first start's.
  const earlier = first.logMessages().length;
  await fixture('/__fixtures/build-number?value=101');
  await fixture(`/__fixtures/hold?${hold}=1`);
  const second = await Client.start({ sameFoldersAs: first });
  clients.push(second);
  const session = () => second.logMessages().slice(earlier);
  await waitFor(`"${letGoAfter}"`, () => session().includes(letGoAfter), 60000);
  await fixture(`/__fixtures/hold?${hold}=0`);
  const refreshed = 'WebView cache refresh completed; reloading once.';
  await waitFor('the reload after the refresh', () => {
    const messages = session();
    const at = messages.indexOf(refreshed);
    return at >= 0 && messages.slice(at).some((m) => m.startsWith('WebView main navigation started'));
  }, 60000).catch((e) => { throw new Error(`${e.message}\n${session().join('\n')}`); });
  const reloaded = await second.page();
  assert.equal(await reloaded.evaluate('navigator.serviceWorker.getRegistrations().then((r) => r.length)'), 0);
  assert.deepEqual(await reloaded.evaluate('caches.keys()'), []);
  await sleep(1000);
  const messages = session();
  assert.equal(messages.filter((m) => m.startsWith('New web build detected')).length, 1);
  assert.equal(messages.filter((m) => m === 'WebView cache refresh completed; reloading once.').length, 1);
  assert.equal(messages.filter((m) => m.startsWith('WebView main navigation started')).length, 2, messages.join('\n'));
  const stoppedBeforeRefresh = messages.slice(0, messages.indexOf(refreshed))
    .filter((m) => m.startsWith('WebView main navigation stopped')).length;
  assert.equal(stoppedBeforeRefresh, hold === 'version' ? 1 : 0, messages.join('\n'));
});

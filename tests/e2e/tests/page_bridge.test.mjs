// The page's side of the browser: the hidden DevTools session never pauses
// the page, bridge answers stay with the document that asked, and what the
// engine would grant without a prompt is denied.
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { afterEach, test } from 'node:test';
import { promisify } from 'node:util';

import { CdpSession, listTargets } from '../lib/cdp.mjs';
import { Client, screenshot, siteUrl, useDemoSite, waitFor } from '../lib/harness.mjs';

const run = promisify(execFile);
let client;

useDemoSite();
afterEach(async (t) => {
  if (client) {
    await screenshot(t.name.replace(/\W+/g, '_'));
    await client.stop();
    client = null;
  }
});

async function start() {
  client = await Client.start();
  // The DevTools session is attached and answering.
  await client.waitForLog('WebView2 startup network diagnostics enabled.');
  await client.waitForLog('WebView completed its first navigation.');
  const page = await client.page();
  await waitFor('the bridge', () => page.evaluate('typeof window.hostBridge === "object"'));
  return page;
}

// Evaluates as if the user had clicked.
async function withGesture(page, expression) {
  const result = await page.send('Runtime.evaluate', { expression, userGesture: true, awaitPromise: true, returnByValue: true });
  if (result.exceptionDetails) throw new Error(result.exceptionDetails.text);
  return result.result.value;
}

test('the hidden DevTools session: network events arrive, a debugger statement does not pause the page', async () => {
  const page = await start();
  // A refused request of the page (port 9 is never allowed) reaches the
  // network diagnostics; its start is no longer tracked once the first
  // navigation has completed.
  await page.evaluate(`fetch('http://127.0.0.1:9/unreachable').catch(() => null); true`);
  await client.waitForLog('WebView2 network request failed: type=Fetch, url=<invalid URL>, error=net::ERR_UNSAFE_PORT', 15000);
  // The hidden DevTools page holds the engine's bindings and the channel
  // only: the frontend's own scripts (dozens of modules, most of that
  // page's memory) never run.
  const targets = await listTargets(client.debugPort);
  const devToolsTarget = targets.find((t) => t.url.startsWith('devtools://'));
  assert.ok(devToolsTarget, `a DevTools page among ${JSON.stringify(targets.map((t) => t.url))}`);
  const devTools = await CdpSession.connect(devToolsTarget.webSocketDebuggerUrl);
  try {
    // The frontend defines InspectorFrontendAPI when it runs. The guard
    // went in at the document's creation, before any of its scripts could
    // have sent a command.
    const state = await devTools.evaluate(`JSON.stringify({
      scripts: document.scripts.length,
      frontend: typeof window.InspectorFrontendAPI,
      channel: typeof window.__orvelDevTools,
      guardInstalledWhile: window.__orvelDevTools && window.__orvelDevTools.installedWhile })`);
    assert.deepEqual(JSON.parse(state),
      { scripts: 0, frontend: 'undefined', channel: 'object', guardInstalledWhile: 'loading' });
  } finally {
    devTools.close();
  }
  // Anti-copy code of video sites runs such statements in a loop.
  await page.evaluate(`window.__ticks = 0;
    window.__timer = setInterval(() => { debugger; window.__ticks += 1; }, 20); true`);
  await waitFor('the page running past its debugger statements', () => page.evaluate('window.__ticks >= 10'), 10000);
  // After a reload as well: the new document's scripts run straight through.
  await page.evaluate('setTimeout(() => location.reload(), 0); true');
  await waitFor('the reloaded document', () => page.evaluate(
    'window.__ticks === undefined && document.readyState === "complete"'));
  await page.evaluate(`window.__afterDebugger = false;
    setTimeout(() => { debugger; window.__afterDebugger = true; }, 0); true`);
  await waitFor('the statement after the debugger statement', () => page.evaluate('window.__afterDebugger === true'), 10000);
  await page.evaluate('clearInterval(window.__timer); true').catch(() => null);
});

test('an answer that comes after a reload does not settle the new document\'s call', async () => {
  const page = await start();
  // A call of the first document waits while the about dialog is open.
  await page.evaluate('window.hostBridge.callHandler("onAppContextMenuAction", "about"); true');
  const { stdout } = await waitFor('the about dialog', () =>
    run('xdotool', ['search', '--sync', '--onlyvisible', '--name', 'درباره']).catch(() => null));
  const dialog = stdout.trim().split('\n').pop();

  await page.evaluate('window.__firstDocument = true; setTimeout(() => location.reload(), 0); true');
  await waitFor('the new document with its bridge', () => page.evaluate(
    'window.__firstDocument === undefined && document.readyState === "complete" && typeof window.hostBridge === "object"'));
  // The new document's calls, numbered from 1 again: downloads that do not
  // end for minutes. The page's own start-up calls came first in both
  // documents, so one of these has the id of the dialog's call.
  await page.evaluate(`window.__answers = [];
    for (let i = 0; i < 12; i += 1) {
      window.__answers.push('pending');
      window.hostBridge.callHandler('onDownloadEvent', { url: ${JSON.stringify(`${siteUrl}/health/never-ends?n=`)} + i, token: 't' })
        .then((v) => { window.__answers[i] = v; }, (e) => { window.__answers[i] = 'rejected: ' + e.message; });
    }
    true`);

  // Closing the dialog answers the first document's call.
  await run('xdotool', ['windowactivate', '--sync', dialog]).catch(() => {});
  await run('xdotool', ['key', 'Return']);
  await waitFor('the browser window shown', async () => (await page.evaluate('document.visibilityState')) === 'visible');
  // A later call's answer comes after the dialog's: once it is here, the
  // dialog's answer has been dealt with.
  assert.equal(await page.evaluate('window.hostBridge.callHandler("noSuchHandler")'), null);
  assert.deepEqual(await page.evaluate('window.__answers'), Array(12).fill('pending'));
});

test('screen capture and pointer lock are denied', async () => {
  const page = await start();
  const capture = await withGesture(page, `navigator.mediaDevices.getDisplayMedia({ video: true, audio: true })
    .then((stream) => { stream.getTracks().forEach((t) => t.stop()); return 'granted'; }, (e) => 'denied: ' + e.name)`);
  assert.match(capture, /^denied: /);

  // Pointer lock on the user's own click, as a page would ask for it.
  await page.evaluate(`window.__lock = 'asked';
    document.addEventListener('pointerlockchange', () => { window.__lock = document.pointerLockElement ? 'locked' : 'released'; });
    document.addEventListener('pointerlockerror', () => { window.__lock = 'denied'; });
    document.addEventListener('pointerdown', () => {
      const result = document.body.requestPointerLock();
      if (result && result.catch) result.catch(() => { window.__lock = 'denied'; });
    }, { once: true });
    true`);
  const window = await client.windowId();
  await run('xdotool', ['mousemove', '--window', window, '400', '300', 'click', '1']);
  await waitFor('the answer to the pointer lock', async () => (await page.evaluate('window.__lock')) !== 'asked');
  assert.equal(await page.evaluate('window.__lock'), 'denied');
  assert.equal(await page.evaluate('document.pointerLockElement'), null);
});

test('content loading is logged once per new document, not for same-document changes', async () => {
  const page = await start();
  const loading = (path) => client.logMessages().filter((m) => m === `WebView2 content loading: ${siteUrl}${path}.`).length;
  await waitFor('the first document logged', () => loading('/') === 1);
  await page.evaluate(`history.pushState({}, '', '/courses' + location.search); location.hash = 'part-2'; true`);
  await page.evaluate('setTimeout(() => location.reload(), 0); true');
  await waitFor('the reloaded document logged', () => loading('/courses') === 1);
  assert.equal(loading('/'), 1);
  assert.equal(client.logMessages().filter((m) => m.startsWith('WebView2 content loading: ')).length, 2);
});

test('a navigation that starts while the page is still loading is logged as started', async () => {
  const page = await start();
  // The engine reports one start for a whole loading period; a link
  // followed during it is a navigation of its own (the web build refresh's
  // reload during the first load is the same case, in the health tests).
  const slow = `${siteUrl}/health/never-ends`;
  const started = () => client.logMessages().filter((m) => m === `WebView main navigation started: ${slow}.`).length;
  await page.evaluate(`location.href = ${JSON.stringify(slow)}; true`);
  await waitFor('the slow page loading', () => page.evaluate(
    'location.pathname === "/health/never-ends" && document.readyState === "loading"'));
  assert.equal(started(), 1);
  await page.evaluate(`window.__before = true; location.href = ${JSON.stringify(`${slow}?again`)}; true`);
  await waitFor('the second document', () => page.evaluate('window.__before === undefined && location.search.startsWith("?again")'));
  await waitFor('the second navigation logged', () => started() === 2, 15000);
  assert.ok(!client.logMessages().some((m) => m.startsWith(`WebView main navigation stopped: ${slow}`)));
});

test('a session end with the about dialog open ends the process cleanly', async () => {
  const page = await start();
  await page.evaluate('window.hostBridge.callHandler("onAppContextMenuAction", "about"); true');
  await waitFor('the about dialog', () =>
    run('xdotool', ['search', '--sync', '--onlyvisible', '--name', 'درباره']).catch(() => null));
  const ended = await client.stop();  // SIGTERM, as a session end sends
  client = null;
  assert.deepEqual(ended, { code: 0, signal: null });
});

// The whole path from process start to the web application on screen.
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { afterEach, test } from 'node:test';
import { promisify } from 'node:util';

import { Client, screenshot, siteUrl, sleep, useDemoSite, waitFor } from '../lib/harness.mjs';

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

test('opens the demo site with the seven query parameters and logs the navigation', async () => {
  client = await Client.start();
  await client.waitForLog('WebView completed its first navigation.');
  const page = await client.page();
  const href = await page.evaluate('location.href');
  const params = new URL(href).searchParams;
  assert.deepEqual([...params.keys()],
    ['app_version', 'device_id', 'device_name', 'device_type', 'platform', 'os_name', 'os_version']);
  assert.equal(params.get('app_version'), '3.1.40');
  assert.match(params.get('device_id'), /^v2_[0-9a-f]{64}$/);
  assert.equal(params.get('device_type'), 'desktop');
  assert.equal(params.get('platform'), 'windows');
  assert.equal(params.get('os_name'), 'windows');
  assert.equal(await page.evaluate('document.querySelector("#welcome").textContent'), 'به اورل خوش آمدید');

  const messages = client.logMessages();
  const order = [
    'Home page initialized for http://127.0.0.1:8766.',
    'WebView2 controller created.',
    'WebView main navigation started: http://127.0.0.1:8766/.',
    'WebView main navigation stopped: http://127.0.0.1:8766/.',
    'WebView completed its first navigation.',
  ].map((line) => messages.indexOf(line));
  assert.ok(order.every((i) => i >= 0), `missing lines in:\n${messages.join('\n')}`);
  assert.deepEqual([...order].sort((a, b) => a - b), order);
  // The network diagnostics were listening before the first navigation was issued.
  const enabled = messages.indexOf('WebView2 startup network diagnostics enabled.');
  assert.ok(enabled >= 0 && enabled < order[2], messages.join('\n'));
  // Nothing of the query reaches the log.
  assert.ok(!client.log().includes('device_id='));
  await screenshot('demo-site');
});

test('a page call to an unknown handler resolves to null', async () => {
  client = await Client.start();
  const page = await client.page();
  await waitFor('the bridge', () => page.evaluate('typeof window.hostBridge === "object"'));
  assert.equal(await page.evaluate('window.hostBridge.callHandler("noSuchHandler", 1, "x")'), null);
});

test('Ctrl+R reloads the page', async () => {
  client = await Client.start();
  await client.waitForLog('WebView completed its first navigation.');
  const page = await client.page();
  await page.evaluate('window.__beforeReload = true');
  const window = await client.windowId();
  await run('xdotool', ['windowactivate', '--sync', window]).catch(() => {});
  await run('xdotool', ['key', '--window', window, 'ctrl+r']);
  await waitFor('the reload', async () => (await page.evaluate('window.__beforeReload === undefined')));
  await client.waitForLog('WebView main navigation started');
});

// A machine whose display offers no OpenGL at all (no GLX, no EGL): the
// window's composition used to need it, and the window stayed empty.
test('without any OpenGL the site is drawn in software and shown', async () => {
  client = await Client.start({ env: { QT_XCB_GL_INTEGRATION: 'none' } });
  await client.waitForLog('WebView completed its first navigation.');
  const page = await client.page();
  assert.equal(await page.evaluate('document.querySelector("#welcome").textContent'), 'به اورل خوش آمدید');
  assert.ok(await client.windowId(), 'the window is shown');
});

test('minimising freezes the page and restoring resumes it', async () => {
  client = await Client.start();
  await client.waitForLog('WebView completed its first navigation.');
  const page = await client.page();
  // A page timer stamps the time every 50 ms: a frozen page leaves a gap.
  await page.evaluate('window.__stamps = []; setInterval(() => window.__stamps.push(Date.now()), 50); true');
  await client.disconnect();
  const window = await client.windowId();
  await run('xdotool', ['windowminimize', '--sync', window]);
  await client.waitForLog('WebView2 suspended because the Windows app was minimized.');
  await sleep(1500);
  await run('xdotool', ['windowactivate', '--sync', window]);
  await client.waitForLog('WebView2 resumed after the Windows app was restored.');
  const resumed = await client.page();
  const count = await resumed.evaluate('window.__stamps.length');
  await sleep(300);
  assert.ok(await resumed.evaluate('window.__stamps.length') > count, 'timers run again after the restore');
  const largestGap = await resumed.evaluate(
    'Math.max(...window.__stamps.slice(1).map((t, i) => t - window.__stamps[i]))');
  assert.ok(largestGap >= 1000, `timers stopped while minimised (largest gap ${largestGap} ms)`);
  const messages = client.logMessages();
  assert.equal(messages.filter((m) => m.startsWith('WebView2 suspended')).length, 1);
  assert.equal(messages.filter((m) => m.startsWith('WebView2 resumed')).length, 1);
});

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

// The pointer, the keyboard and the wheel met as the X server delivers
// them to the page, at the sizes a user gives the window.
// The colour on screen at (x, y) of the window, as "r,g,b".
async function pixel(window, x, y) {
  const { stdout } = await run('import', ['-window', window, '-crop', `1x1+${x}+${y}`, '-depth', '8', 'txt:-']);
  const match = stdout.match(/\((\d+),(\d+),(\d+)/);
  return match ? `${match[1]},${match[2]},${match[3]}` : stdout;
}

async function visibleWindows(client) {
  const { stdout } = await run('xdotool', ['search', '--onlyvisible', '--pid', String(client.process.pid)]);
  return stdout.trim().split('\n').filter(Boolean);
}

async function windowSize(window) {
  const { stdout } = await run('xdotool', ['getwindowgeometry', window]);
  const [, width, height] = stdout.match(/Geometry: (\d+)x(\d+)/);
  return { width: Number(width), height: Number(height) };
}

test('the page fills the window at every size and takes clicks, keys and the wheel', async () => {
  client = await Client.start();
  await client.waitForLog('WebView completed its first navigation.');
  const page = await client.page();
  // A page of one colour, a text field at its top left, and enough height
  // to scroll; what arrives is recorded.
  await page.evaluate(`(() => {
    document.body.innerHTML = '';
    document.documentElement.style.background = 'rgb(200, 30, 40)';
    document.body.style.cssText = 'margin: 0; height: 5000px; background: rgb(200, 30, 40)';
    const field = document.createElement('input');
    field.id = 'field';
    field.style.cssText = 'position: fixed; left: 20px; top: 20px; width: 300px; height: 40px';
    document.body.append(field);
    window.__wheel = 0;
    addEventListener('wheel', () => { window.__wheel += 1; });
    return true;
  })()`);
  const window = await client.windowId();
  await run('xdotool', ['windowactivate', '--sync', window]).catch(() => {});

  const size = await windowSize(window);
  const viewport = await page.evaluate('[innerWidth, innerHeight]');
  assert.deepEqual(viewport, [size.width, size.height]);
  await waitFor('the page on screen', async () =>
    (await pixel(window, size.width - 40, size.height - 10)) === '200,30,40');

  // The pointer puts the caret in the field; typed keys land in it.
  await run('xdotool', ['mousemove', '--window', window, '100', '40', 'click', '1']);
  await waitFor('the field focused', () => page.evaluate('document.activeElement?.id === "field"'));
  await run('xdotool', ['type', '--delay', '30', 'orvel 31']);
  await waitFor('the typed text', async () => (await page.evaluate('field.value')) === 'orvel 31', 10000);

  // A select element's list opens as a pop-up window of its own, and the
  // keys choose from it.
  await page.evaluate(`(() => {
    const choice = document.createElement('select');
    choice.id = 'choice';
    choice.style.cssText = 'position: fixed; left: 20px; top: 80px; width: 200px; height: 30px';
    for (const value of ['one', 'two', 'three']) choice.append(new Option(value, value));
    document.body.append(choice);
    return true;
  })()`);
  const windowsBefore = await visibleWindows(client);
  await run('xdotool', ['mousemove', '--window', window, '100', '95', 'click', '1']);
  await waitFor('the list', async () => (await visibleWindows(client)).length > windowsBefore.length, 10000);
  await run('xdotool', ['key', '--delay', '100', 'Down', 'Return']);
  await waitFor('the choice', async () => (await page.evaluate('choice.value')) === 'two', 10000);

  // The wheel over the page scrolls it.
  await run('xdotool', ['mousemove', '--window', window, '400', '400', 'click', '5', 'click', '5']);
  await waitFor('the wheel', async () => (await page.evaluate('window.__wheel')) > 0, 10000);
  await waitFor('the page scrolled', async () => (await page.evaluate('scrollY')) > 0, 10000);

  // A smaller and a larger window: the page follows, and is drawn to the
  // new bottom right corner.
  for (const [width, height] of [[900, 560], [1400, 900]]) {
    await run('xdotool', ['windowsize', '--sync', window, String(width), String(height)]);
    const now = await windowSize(window);
    await waitFor(`the page at ${now.width}x${now.height}`, async () =>
      JSON.stringify(await page.evaluate('[innerWidth, innerHeight]')) === JSON.stringify([now.width, now.height]));
    await waitFor(`the page drawn to ${now.width}x${now.height}`, async () =>
      (await pixel(window, now.width - 40, now.height - 10)) === '200,30,40');
  }
  assert.equal(await page.evaluate('field.value'), 'orvel 31');
});

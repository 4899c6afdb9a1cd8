// The client as a screen reader meets it, over AT-SPI: the web application's
// headings and links, the window title, the failure screen announced as an
// alert and worked with the keyboard, the page's context menu and the about
// dialog from the keyboard, and the start-up failure screen.
//
// The tree is read by lib/atspi_probe.py (Debian's python3 with pyatspi)
// from an accessibility bus of this file's own, started by a private
// session bus that the client uses too, so nothing is shared with another
// run on the machine. Keys are real X key presses (xdotool).
import assert from 'node:assert/strict';
import { execFile, spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { afterEach, test } from 'node:test';
import { promisify } from 'node:util';

import { Client, buildDir, root, screenshot, siteUrl, sleep, useDemoSite, waitFor } from '../lib/harness.mjs';

const run = promisify(execFile);
const probeScript = path.join(root, 'tests/e2e/lib/atspi_probe.py');

let sessionBus = null;  // { process, address, a11y, folder }
let clients = [];

useDemoSite({ setUp: startAccessibilityBus, tearDown: stopAccessibilityBus });
afterEach(async () => {
  for (const client of clients) await client.stop();
  clients = [];
  await fixture('/__fixtures/bad-gateway?on=0');
});

const fixture = async (where) => (await fetch(`${siteUrl}${where}`)).json();

// A session bus of this file's own whose only service is the accessibility
// bus (no keyring, no portal): a screen reader's desktop reduced to what it
// needs. Its runtime folder, where the accessibility bus puts its socket, is
// private too.
async function startAccessibilityBus() {
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'orvel-a11y-'));
  const services = path.join(folder, 'services');
  fs.mkdirSync(services);
  fs.writeFileSync(path.join(services, 'org.a11y.Bus.service'),
    '[D-BUS Service]\nName=org.a11y.Bus\nExec=/usr/libexec/at-spi-bus-launcher\n');
  const config = path.join(folder, 'bus.conf');
  fs.writeFileSync(config, `<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig><type>session</type><listen>unix:path=${folder}/bus</listen><servicedir>${services}</servicedir>
<policy context="default"><allow send_destination="*" eavesdrop="true"/><allow eavesdrop="true"/><allow own="*"/></policy>
</busconfig>`);
  const daemon = spawn('dbus-daemon', [`--config-file=${config}`, '--nofork', '--print-address'], {
    // The bus launcher keeps the screen reader's switch in settings: in
    // memory here, nothing of the user's is written.
    env: { ...process.env, XDG_RUNTIME_DIR: folder, GSETTINGS_BACKEND: 'memory' },
    stdio: ['ignore', 'pipe', 'inherit'],
  });
  const address = await new Promise((resolve) => daemon.stdout.once('data', (d) => resolve(d.toString().trim())));
  sessionBus = { process: daemon, address, folder };
  // As a screen reader starting does: the accessibility bus runs and says
  // that a screen reader is on, which is what turns the toolkit's bridge on.
  await probeRun(['start']);
}

async function stopAccessibilityBus() {
  if (!sessionBus) return;
  sessionBus.process.kill();
  fs.rmSync(sessionBus.folder, { recursive: true, force: true });
  sessionBus = null;
}

function probeRun(args) {
  return run('/usr/bin/python3', [probeScript, ...args], {
    env: { ...process.env, DBUS_SESSION_BUS_ADDRESS: sessionBus.address },
    timeout: 60000,
    maxBuffer: 64 << 20,
  });
}

// The client's tree as a screen reader reads it (see atspi_probe.py).
async function tree(client) {
  return JSON.parse((await probeRun(['tree', String(client.process.pid)])).stdout) ?? [];
}

// What has the focus: the deepest focused node (the toolkit's widget that
// holds the page is focused too, above the page's own focused element).
const focusedIn = (nodes) => nodes.filter((n) => n.states.includes('focused'))
  .reduce((deepest, n) => (!deepest || n.depth > deepest.depth ? n : deepest), null);
const describe = (node) => (node ? `${node.role} "${node.name}"` : 'nothing');

// Waits until the tree holds what `check` looks for; the last tree read is
// in the failure's message.
async function waitForTree(client, what, check, timeoutMs = 30000) {
  let last = [];
  try {
    return await waitFor(what, async () => {
      last = await tree(client);
      return check(last);
    }, timeoutMs, 300);
  } catch (e) {
    const shown = last.map((n) => `${'  '.repeat(n.depth)}${n.role} "${n.name}" [${n.states.join(' ')}]`);
    throw new Error(`${e.message}\n${shown.slice(0, 200).join('\n')}`);
  }
}

async function startClient(options = {}) {
  const client = await Client.start({ ...options, env: { DBUS_SESSION_BUS_ADDRESS: sessionBus.address, ...options.env } });
  clients.push(client);
  return client;
}

// The home page's first navigation; what the client logged and printed
// is in the failure's message.
async function firstNavigation(client) {
  try {
    await client.waitForLog('WebView completed its first navigation.');
  } catch (e) {
    throw new Error(`${e.message}\n${client.logMessages().slice(-20).join('\n')}\n${client.output.slice(-3000)}`);
  }
}

async function keys(client, ...names) {
  const window = await client.windowId();
  await run('xdotool', ['windowactivate', '--sync', window]).catch(() => {});
  for (const name of names) {
    await run('xdotool', ['key', '--clearmodifiers', name]);
    await sleep(150);
  }
}

// The failure screen, a dialog or the menu slides or fades in; the picture
// is taken after it.
async function picture(name) {
  await sleep(800);
  await screenshot(name);
}

test('the web application\'s headings and links reach a screen reader, and the window is titled after the page', async () => {
  const client = await startClient();
  await firstNavigation(client);
  const page = await client.page();
  const headings = await page.evaluate(
    `[...document.querySelectorAll('h1,h2,h3,h4,h5,h6')].map((h) => h.textContent.trim())`);
  const links = await page.evaluate(`[...document.querySelectorAll('a[href]')].map((a) => a.textContent.trim())`);
  assert.ok(headings.length > 0 && links.length > 0, 'the demo page has headings and links');

  const nodes = await waitForTree(client, 'the web document with its headings and links', (t) =>
    t.some((n) => n.role === 'document web') &&
    headings.every((h) => t.some((n) => n.role === 'heading' && n.name === h)) &&
    links.every((l) => t.some((n) => n.role === 'link' && n.name === l)) && t);
  assert.ok(nodes.some((n) => n.role === 'entry' || n.role === 'push button'), 'the page\'s controls too');

  // The frame is named after the page's title, the product's name without one.
  const frameName = async () => (await tree(client)).find((n) => n.depth === 0 && n.role === 'frame')?.name;
  assert.equal(await page.evaluate('document.title'), 'اورل');
  await waitFor('the page\'s title on the window', async () => (await frameName()) === 'اورل');
  await page.evaluate(`document.title = 'درس ۷ - اورل'; true`);
  await waitFor('the new title on the window', async () => (await frameName()) === 'درس ۷ - اورل');
  await page.evaluate(`document.title = ''; true`);
  await waitFor('the product\'s name on the window', async () => (await frameName()) === 'Orvel');
  const { stdout } = await run('xdotool', ['getwindowname', await client.windowId()]);
  assert.equal(stdout.trim(), 'Orvel');
});

test('a failure is announced as an alert with the focus on its action; Tab keeps it there and Enter retries', async () => {
  await fixture('/__fixtures/bad-gateway?on=1');
  const client = await startClient();
  await firstNavigation(client);
  const page = await client.page();
  await page.evaluate(`location.assign('/health/bad-gateway'); true`);
  const failed = await waitForTree(client, 'the alert with its focused action', (t) => {
    const alert = t.find((n) => n.role === 'alert' && n.name === 'صفحه بارگذاری نشد');
    const focused = focusedIn(t);
    return alert && focused?.role === 'push button' && focused.name === 'تلاش دوباره' && t;
  });
  const alert = failed.find((n) => n.role === 'alert');
  assert.equal(alert.description,
    'در ارتباط با سرور مشکلی پیش آمده است. اتصال اینترنت یا VPN خود را بررسی کنید و دوباره تلاش کنید.');
  assert.ok(failed.some((n) => n.role === 'label' && n.name === '502: Bad Gateway'), 'the details are read');
  assert.ok(!failed.some((n) => n.role === 'document web'), 'the hidden page is out of the tree');
  await picture('a11y-failure-focused');

  // Tab and Shift+Tab: the only action keeps the focus, so that Enter after
  // them retries; the page comes back with the keyboard focus in it.
  await fixture('/__fixtures/bad-gateway?on=0');
  await keys(client, 'Tab', 'shift+Tab', 'Return');
  await waitFor('the healed page', async () =>
    (await page.evaluate('document.querySelector("#healed")?.textContent ?? null')) === 'صفحه برگشت');
  await waitForTree(client, 'the focus in the page', (t) => {
    const focused = focusedIn(t);
    return focused && !t.some((n) => n.role === 'alert') && t.some((n) => n.role === 'document web') &&
      focused.role !== 'push button';
  });
  assert.equal(await page.evaluate('document.hasFocus()'), true);
});

test('the page\'s context menu and the about dialog work from the keyboard, and the focus comes back', async () => {
  const client = await startClient();
  await firstNavigation(client);
  const page = await client.page();
  await waitFor('the app menu script', () => page.evaluate('!!document.getElementById("orvel-app-context-menu")'));
  // The focus on the page's second link, as a keyboard user would have it.
  await page.evaluate('document.querySelector("nav a:nth-child(2)").focus(); true');
  const link = await page.evaluate('document.activeElement.textContent.trim()');
  const activeAction = () => page.evaluate('document.activeElement.dataset.action ?? null');
  const menuShown = () => page.evaluate('document.getElementById("orvel-app-context-menu").style.display !== "none"');

  // The Menu key: the menu with its first item focused; the arrows move.
  await keys(client, 'Menu');
  await waitFor('the menu from the Menu key', async () => (await menuShown()) && (await activeAction()) === 'reload');
  await waitForTree(client, 'the first item focused', (t) => describe(focusedIn(t)) === 'menu item "بارگذاری مجدد"');
  await picture('a11y-context-menu-keyboard');
  await keys(client, 'Down');
  await waitFor('the second item', async () => (await activeAction()) === 'back');
  await keys(client, 'Up', 'Up');
  await waitFor('the last item: the arrows wrap round', async () => (await activeAction()) === 'about');
  // Escape closes it and gives the focus back.
  await keys(client, 'Escape');
  await waitFor('the menu closed, the focus back on the link', async () => !(await menuShown()) &&
    (await page.evaluate('document.activeElement.textContent.trim()')) === link);

  // Shift+F10 opens it too; End and Enter run "about".
  await keys(client, 'shift+F10');
  await waitFor('the menu from Shift+F10', async () => (await activeAction()) === 'reload');
  await keys(client, 'End', 'Return');
  const dialog = await waitForTree(client, 'the about dialog with "Close" focused', (t) =>
    t.some((n) => n.role === 'dialog' && n.name === 'درباره اورل') &&
    describe(focusedIn(t)) === 'push button "Close"' && t);
  assert.ok(dialog.some((n) => n.role === 'push button' && n.name === 'www.orvel.example'), 'the website button');
  // The hidden page behind it claims no focus: a screen reader would take
  // the page's focus for the dialog's and not read "Close".
  assert.equal(await page.evaluate('document.activeElement === document.body'), true);
  await picture('a11y-about-dialog');
  await keys(client, 'Return');

  // Closed: the page is back with the focus where it was.
  await waitFor('the page shown again', async () => (await page.evaluate('document.visibilityState')) === 'visible');
  await waitFor('the focus back on the link', async () =>
    (await page.evaluate('document.hasFocus() && document.activeElement.textContent.trim()')) === link);
  await waitForTree(client, 'the link focused for the screen reader', (t) => describe(focusedIn(t)) === `link "${link}"`);
});

test('the start-up failure screen is announced with the focus on its log path, in a window with the product\'s name', async () => {
  const client = await startClient({ binary: path.join(buildDir, 'tests/noenv/orvel') });
  await client.waitForLog('Environment configuration failed.');
  const nodes = await waitForTree(client, 'the alert with the log path focused', (t) => {
    const focused = focusedIn(t);
    return t.some((n) => n.role === 'alert' && n.name === 'برنامه نتوانست راه\u200Cاندازی شود') &&
      focused?.role === 'label' && focused.name === client.logPath && t;
  });
  assert.equal(nodes.find((n) => n.role === 'alert').description, 'برای بررسی مشکل، فایل گزارش زیر را ارسال کنید:');
  // No page to be titled after: the product's name, not the program's.
  assert.equal(nodes.find((n) => n.depth === 0 && n.role === 'frame')?.name, 'Orvel');
  const { stdout } = await run('xdotool', ['getwindowname', await client.windowId()]);
  assert.equal(stdout.trim(), 'Orvel');
  await picture('a11y-startup-failure');
});

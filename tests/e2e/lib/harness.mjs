// Starts the demo site and the built client under the current X display,
// each test with fresh user folders, and gives the test what it observes:
// the diagnostics log, the page over the DevTools protocol, screenshots.
import { spawn, execFile } from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { after, before } from 'node:test';
import { fileURLToPath } from 'node:url';
import { promisify } from 'node:util';

import { CdpSession, listTargets } from './cdp.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
export const root = path.resolve(here, '../../..');
export const buildDir = process.env.ORVEL_BUILD_DIR || path.join(root, 'build');
export const clientBinary = path.join(buildDir, 'tests/e2eclient/orvel');
export const sitePort = 8766;  // the e2e client's packaged address
export const siteUrl = `http://127.0.0.1:${sitePort}`;
export const screenshotDir = path.join(buildDir, 'screenshots');

const run = promisify(execFile);
export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

export async function waitFor(what, predicate, timeoutMs = 30000, intervalMs = 100) {
  const deadline = Date.now() + timeoutMs;
  let last;
  while (Date.now() < deadline) {
    try {
      last = await predicate();
      if (last) return last;
    } catch (e) {
      last = e;
    }
    await sleep(intervalMs);
  }
  throw new Error(`Timed out waiting for ${what}${last instanceof Error ? `: ${last.message}` : ''}`);
}

async function freePort() {
  const server = net.createServer();
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  const { port } = server.address();
  await new Promise((r) => server.close(r));
  return port;
}

// A window manager, so that minimising and maximising behave as on a desktop.
let windowManager = null;
export async function ensureWindowManager() {
  if (windowManager || !process.env.DISPLAY) return;
  windowManager = spawn('openbox', ['--sm-disable'], { stdio: 'ignore' });
  windowManager.on('error', () => { windowManager = null; });
  await sleep(500);
}
export function stopWindowManager() {
  if (windowManager) windowManager.kill();
  windowManager = null;
}

// For a test file: a window manager and the demo site from before its first
// test until after its last, with the file's own `setUp` once the site runs
// and its `tearDown` before the site stops (the test runner does not wait
// for one root hook before starting the next, so they run in here). The
// site's process takes the fixture hosts it started (media, token endpoint)
// with it.
export function useDemoSite({ setUp = async () => {}, tearDown = async () => {} } = {}) {
  let site = null;
  before(async () => {
    await ensureWindowManager();
    site = await startSite();
    await setUp();
  });
  after(async () => {
    try {
      await tearDown();
    } finally {
      await site?.stop();
      stopWindowManager();
    }
  });
}

// Rejects when something already listens on `port` (another checkout's
// tests, say): the tests must not talk to a site that is not theirs.
async function ensurePortFree(port) {
  await new Promise((resolve, reject) => {
    const probe = net.createServer();
    probe.once('error', (e) => reject(new Error(`port ${port} for the demo site is taken (${e.code})`)));
    probe.listen(port, '127.0.0.1', () => probe.close(resolve));
  });
}

export async function startSite() {
  await ensurePortFree(sitePort);
  const site = spawn('python3', [path.join(root, 'web/demo/server.py'), '--port', String(sitePort)], {
    stdio: ['ignore', 'pipe', 'inherit'],
  });
  const exited = new Promise((resolve) => site.on('exit', resolve));
  await waitFor('the demo site', async () => (await fetch(`${siteUrl}/__fixtures/health`)).ok, 15000);
  // Resolves once the port is free again for the next file's site.
  return { stop: () => { site.kill(); return exited; } };
}

export async function screenshot(name) {
  if (!process.env.DISPLAY) return null;
  fs.mkdirSync(screenshotDir, { recursive: true });
  const file = path.join(screenshotDir, `e2e-${name}.png`);
  await run('import', ['-window', 'root', file]).catch(() => null);
  return file;
}

export class Client {
  // `sameFoldersAs`: an earlier client (or { home }) whose user folders this
  // start uses again, as a restart of the same user does. `binary`: another
  // build of the client (a core packaged otherwise).
  static async start({ args = [], env = {}, sameFoldersAs = null, binary = clientBinary } = {}) {
    const home = sameFoldersAs?.home ?? fs.mkdtempSync(path.join(os.tmpdir(), 'orvel-e2e-'));
    const folders = {};
    for (const name of ['local', 'state', 'config', 'data', 'cache', 'runtime']) {
      folders[name] = path.join(home, name);
      fs.mkdirSync(folders[name], { mode: 0o700, recursive: true });
    }
    const debugPort = await freePort();
    const client = new Client(home, folders, debugPort);
    client.process = spawn(binary, args, {
      env: {
        ...process.env,
        LOCALAPPDATA: folders.local,
        XDG_STATE_HOME: folders.state,
        XDG_CONFIG_HOME: folders.config,
        XDG_DATA_HOME: folders.data,
        XDG_CACHE_HOME: folders.cache,
        XDG_RUNTIME_DIR: folders.runtime,
        // The browser engine's sandbox cannot start as root, and the tests
        // drive the page over the DevTools protocol; the product sets neither.
        QTWEBENGINE_DISABLE_SANDBOX: '1',
        QTWEBENGINE_REMOTE_DEBUGGING: `127.0.0.1:${debugPort}`,
        // No session bus unless a test brings one: no keyring prompt, no
        // desktop portal, the secure store's fallbacks apply.
        DBUS_SESSION_BUS_ADDRESS: `unix:path=${path.join(home, 'no-bus')}`,
        ...env,
      },
      stdio: ['ignore', 'pipe', 'pipe'],
    });
    client.output = '';
    client.process.stdout.on('data', (d) => { client.output += d; });
    client.process.stderr.on('data', (d) => { client.output += d; });
    client.exited = new Promise((resolve) => client.process.on('exit', (code, signal) => resolve({ code, signal })));
    return client;
  }

  constructor(home, folders, debugPort) {
    this.home = home;
    this.folders = folders;
    this.debugPort = debugPort;
    this.session = null;
  }

  get logPath() { return path.join(this.folders.local, 'Orvel/logs/startup.log'); }

  log() {
    try { return fs.readFileSync(this.logPath, 'utf8'); } catch { return ''; }
  }

  // The log's messages without their timestamps.
  logMessages() {
    return this.log().split('\n').filter(Boolean).map((line) => line.slice(line.indexOf(' ') + 1));
  }

  async waitForLog(text, timeoutMs = 60000) {
    return waitFor(`log line "${text}"`, () => this.log().includes(text), timeoutMs);
  }

  // The page of the site, over the DevTools protocol.
  async page(timeoutMs = 60000) {
    if (this.session) return this.session;
    const target = await waitFor('the site page', async () => {
      const targets = await listTargets(this.debugPort);
      return targets.find((t) => t.type === 'page' && t.url.startsWith(siteUrl));
    }, timeoutMs);
    const session = await CdpSession.connect(target.webSocketDebuggerUrl);
    // The connection may first see the document the engine starts with.
    await waitFor('the site document', () => session.evaluate(
      `location.href.startsWith(${JSON.stringify(siteUrl)}) && document.readyState === 'complete'`), timeoutMs);
    this.session = session;
    return this.session;
  }

  // Closes the DevTools connection: the engine refuses to freeze a page
  // while a DevTools client is attached.
  async disconnect() {
    if (this.session) this.session.close();
    this.session = null;
    await sleep(300);
  }

  // The main window: of the program's visible windows (its native child
  // windows among them: the page draws into one of its own), the one the
  // window manager manages.
  async windowId() {
    return waitFor('the main window', async () => {
      const { stdout } = await run('xdotool', ['search', '--sync', '--onlyvisible', '--pid', String(this.process.pid)]);
      const windows = stdout.trim().split('\n').filter(Boolean);
      for (const window of windows.reverse()) {
        const { stdout: state } = await run('xprop', ['-id', window, 'WM_STATE']).catch(() => ({ stdout: '' }));
        if (state.includes('WM_STATE(WM_STATE)')) return window;
      }
      return null;
    });
  }

  async stop() {
    if (this.session) this.session.close();
    this.session = null;
    if (this.process.exitCode === null && this.process.signalCode === null) this.process.kill('SIGTERM');
    const result = await Promise.race([this.exited, sleep(20000).then(() => null)]);
    if (!result) this.process.kill('SIGKILL');
    return result;
  }
}

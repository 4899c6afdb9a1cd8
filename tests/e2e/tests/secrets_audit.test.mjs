// After one session of everything that handles secrets (a Google sign-in,
// a download, offline playback), none of them is found where it does not
// belong: the diagnostics logs, the console output, or the page's globals.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';

import { standInBrowser } from '../lib/stand_in_browser.mjs';
import { makeCertificates, switchHost } from '../lib/test_certificates.mjs';
import { Client, siteUrl, useDemoSite, waitFor } from '../lib/harness.mjs';

let client;
let certs;
let browserHome;

const host = (name, action) => switchHost(siteUrl, `/__fixtures/${name}`, action, certs);

useDemoSite({
  async setUp() {
    certs = await makeCertificates();
    browserHome = fs.mkdtempSync('/tmp/orvel-browser-');
  },
  async tearDown() {
    await client?.stop();
    if (certs) fs.rmSync(certs.dir, { recursive: true, force: true });
    if (browserHome) fs.rmSync(browserHome, { recursive: true, force: true });
  },
});

async function goTo(page, pathname, ready) {
  await page.evaluate(`setTimeout(() => { location.href = '${pathname}' + location.search; }, 0); true`);
  await waitFor(pathname, () => page.evaluate(`location.pathname === '${pathname}' && (${ready})`));
}

// Signs in through the stand-in default browser and the loopback redirect;
// gives the secrets that passed through the client.
async function signIn(page, browser) {
  await goTo(page, '/signin.html', `!!document.getElementById('google')`);
  await page.evaluate(`document.getElementById('google').click()`);
  const request = new URL(await waitFor('the default browser', () => browser.opened()[0])).searchParams;
  const code = 'audit-code-' + Math.random().toString(36).slice(2);
  const callback = new URL(request.get('redirect_uri'));
  callback.searchParams.set('code', code);
  callback.searchParams.set('state', request.get('state'));
  assert.equal((await fetch(callback)).status, 200);
  await waitFor('the verification page', async () =>
    new URL(await page.evaluate('location.href')).pathname === '/auth/google/verified');
  const [exchange] = await (await fetch(`${siteUrl}/__fixtures/signin/exchanges`)).json();
  return {
    'ID token': exchange.idToken,
    'authorization code': code,
    'state value': new URLSearchParams(request.get('state')).get('security_token'),
    'PKCE verifier': exchange.form.code_verifier,
  };
}

// Downloads the demo lesson and plays it from the loopback media server.
async function downloadAndPlay(page) {
  await goTo(page, '/lesson.html', `!!window.orvelDownloadManager && !!window.lessonMediaUrl &&
    !!navigator.serviceWorker.controller && !!window.__orvelOfflineMediaServerConfig`);
  await page.evaluate(`document.getElementById('download').click()`);
  await waitFor('the download', () => page.evaluate(`document.getElementById('status').textContent === 'دانلود شد'`));
  await page.evaluate(`const p = document.getElementById('player'); p.muted = true; p.play(); true`);
  await waitFor('playback', () => page.evaluate(`document.getElementById('player').currentTime > 0.5`));
  return page.evaluate('window.__orvelOfflineMediaServerConfig.token');
}

// Every text reachable from the page's own globals (a few levels deep),
// except the offline media server's configuration, which is where its token belongs.
const pageGlobalsText = `(() => {
  const seen = new WeakSet();
  const texts = [];
  const visit = (value, depth) => {
    if (typeof value === 'string') { texts.push(value); return; }
    if (!value || (typeof value !== 'object' && typeof value !== 'function') || depth > 3 || seen.has(value)) return;
    if (value instanceof Node || value === window.__orvelOfflineMediaServerConfig) return;
    seen.add(value);
    let names = [];
    try { names = Object.getOwnPropertyNames(value); } catch { return; }
    for (const name of names) {
      let member;
      try { member = value[name]; } catch { continue; }
      visit(member, depth + 1);
    }
  };
  // The globals every empty document has are the browser's own.
  const frame = document.body.appendChild(document.createElement('iframe'));
  const builtIn = new Set(Object.getOwnPropertyNames(frame.contentWindow));
  frame.remove();
  for (const name of Object.getOwnPropertyNames(window)) {
    if (builtIn.has(name) || name === '__orvelOfflineMediaServerConfig') continue;
    let value;
    try { value = window[name]; } catch { continue; }
    visit(value, 0);
  }
  return texts.join('\\n');
})()`;

test('after a sign-in, a download and offline playback no secret is logged or left in a page global', async () => {
  assert.equal(await host('signin/token-host', 'start'), true);
  assert.equal(await host('downloads/media-host', 'start'), true);
  const browser = standInBrowser(browserHome);
  client = await Client.start({ env: { ...browser.env, ORVEL_E2E_MEDIA_CA: certs.ca } });
  await client.waitForLog('WebView completed its first navigation.');
  const page = await client.page();
  const query = new URL(await page.evaluate('location.href')).search.slice(1);
  assert.match(query, /device_id=v2_/);

  const secrets = await signIn(page, browser);
  secrets['offline media server token'] = await downloadAndPlay(page);
  const globals = await page.evaluate(pageGlobalsText);
  await client.stop();
  secrets['query string'] = query;
  for (const [name, value] of Object.entries(secrets)) assert.ok(value && value.length >= 16, `${name}: ${value}`);

  const logs = path.join(client.folders.local, 'Orvel/logs');
  const places = {
    'console output': client.output,
    'page globals': globals,
    ...Object.fromEntries(fs.readdirSync(logs).map((name) => [`log ${name}`, fs.readFileSync(path.join(logs, name), 'utf8')])),
  };
  assert.ok(places['console output'].includes('WebView completed its first navigation.'), 'the console was captured');
  assert.ok(globals.includes('/media/lesson-1.wav'), 'the page globals were read');
  const found = [];
  for (const [where, text] of Object.entries(places)) {
    for (const [name, value] of Object.entries(secrets)) if (text.includes(value)) found.push(`the ${name} in the ${where}`);
  }
  assert.deepEqual(found, []);
});

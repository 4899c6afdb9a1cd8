// A lesson downloaded through the download manager plays offline through
// the service worker and the loopback media server.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import { test } from 'node:test';

import { makeCertificates, switchHost } from '../lib/test_certificates.mjs';
import { Client, screenshot, siteUrl, useDemoSite, waitFor } from '../lib/harness.mjs';

let client;
let certs;

const mediaHost = (action) => switchHost(siteUrl, '/__fixtures/downloads/media-host', action, certs);

useDemoSite({
  async setUp() {
    certs = await makeCertificates();
  },
  async tearDown() {
    await client?.stop();
    if (certs) fs.rmSync(certs.dir, { recursive: true, force: true });
  },
});

// Resolves once the page has painted what it just changed.
const painted = 'new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(() => r(true), 200))))';

// Asks the loopback media server directly, as the offline media bridge does.
const askServer = (range) => `(async () => {
  const config = window.__orvelOfflineMediaServerConfig;
  const address = new URL(config.endpoint);
  address.searchParams.set('token', config.token);
  address.searchParams.set('url', window.lessonMediaUrl);
  const response = await fetch(address, { cache: 'no-store', headers: ${range ? `{ Range: '${range}' }` : '{}'} });
  const body = await response.arrayBuffer();
  return { status: response.status, length: body.byteLength, range: response.headers.get('content-range') };
})()`;

test('a downloaded lesson plays offline, seeks, and is gone once removed', async () => {
  assert.equal(await mediaHost('start'), true);
  client = await Client.start({ env: { ORVEL_E2E_MEDIA_CA: certs.ca } });
  await client.waitForLog('Windows offline media streaming server started on loopback.');
  await client.waitForLog('WebView completed its first navigation.');
  const page = await client.page();
  await page.evaluate(`setTimeout(() => { location.href = '/lesson.html' + location.search; }, 0); true`);
  await waitFor('the lesson page with the download manager', () => page.evaluate(
    `location.pathname === '/lesson.html' && !!window.orvelDownloadManager && !!window.lessonMediaUrl &&
     !!navigator.serviceWorker.controller && !!window.__orvelOfflineMediaServerConfig`));

  // Download with progress.
  await page.evaluate(`window.seenProgress = [];
    const original = window.onDownloadProgress;
    window.onDownloadProgress = (url, fraction) => { window.seenProgress.push(fraction); original(url, fraction); };
    document.getElementById('download').click()`);
  await waitFor('a progress report', () => page.evaluate('window.seenProgress.length > 0'));
  await page.evaluate(painted);
  await screenshot('lesson-downloading');
  await waitFor('the download to finish', () => page.evaluate(`document.getElementById('status').textContent === 'دانلود شد'`));
  const seen = await page.evaluate('window.seenProgress');
  assert.ok(seen.every((f) => f > 0 && f <= 1), `progress ${seen}`);
  assert.deepEqual([...seen].sort((a, b) => a - b), seen);

  // The media host goes away; the lesson still plays and seeks.
  assert.equal(await mediaHost('stop'), false);
  await page.evaluate(`const p = document.getElementById('player'); p.muted = true; p.play(); true`);
  await waitFor('playback', () => page.evaluate(`document.getElementById('player').currentTime > 0.2`));
  await page.evaluate(`document.getElementById('player').currentTime = 40; true`);
  await waitFor('the seek', () => page.evaluate(`(() => { const p = document.getElementById('player');
    return !p.seeking && p.currentTime >= 40; })()`));
  assert.equal(await page.evaluate(`document.getElementById('player').error`), null);
  await screenshot('lesson-playing-offline');
  // (The page cannot read content-range: the server exposes no headers.)
  const ranged = await page.evaluate(askServer('bytes=100-199'));
  assert.deepEqual([ranged.status, ranged.length], [206, 100]);

  // The same bytes through the page handler, as the web application reads a
  // lesson when the loopback server is not running: the JSON text of an
  // array of numbers, larger than the bridge sends in one part.
  const viaHandler = await page.evaluate(`(async () => {
    const text = await window.orvelDownloadManager.getFileContent(window.lessonMediaUrl);
    const numbers = JSON.parse(text);
    const config = window.__orvelOfflineMediaServerConfig;
    const address = new URL(config.endpoint);
    address.searchParams.set('token', config.token);
    address.searchParams.set('url', window.lessonMediaUrl);
    const bytes = new Uint8Array(await (await fetch(address, { cache: 'no-store' })).arrayBuffer());
    return { characters: text.length, numbers: numbers.length, bytes: bytes.length,
      same: numbers.every((b, i) => b === bytes[i]) };
  })()`);
  assert.ok(viaHandler.characters > 1024 * 1024, `${viaHandler.characters} characters`);
  assert.equal(viaHandler.numbers, viaHandler.bytes);
  assert.equal(viaHandler.same, true);

  // The app's context menu replaces the browser's, kept inside the window.
  const menu = await page.evaluate(`(() => {
    document.body.dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true, clientX: 99999, clientY: 99999 }));
    const m = document.getElementById('orvel-app-context-menu');
    const r = m.getBoundingClientRect();
    return { shown: m.style.display, items: [...m.querySelectorAll('[role=menuitem]')].map((b) => b.dataset.action),
      inside: r.right <= innerWidth - 8 && r.bottom <= innerHeight - 8 };
  })()`);
  assert.deepEqual(menu, { shown: 'block', items: ['reload', 'back', 'home', 'about'], inside: true });
  await page.evaluate(`document.body.dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true, clientX: 700, clientY: 220 }));
    true`);
  await page.evaluate(painted);
  await screenshot('lesson-context-menu');
  await page.evaluate(`document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' })); true`);

  // Removed: the next request is answered 404.
  await page.evaluate(`document.getElementById('remove').click()`);
  await waitFor('the removal', () => page.evaluate(`document.getElementById('status').textContent === 'حذف شد'`));
  assert.equal((await page.evaluate(askServer(''))).status, 404);
});

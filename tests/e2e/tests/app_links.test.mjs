// App links and the navigation policy against the demo site.
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { afterEach, test } from 'node:test';
import { promisify } from 'node:util';

import { standInBrowser } from '../lib/stand_in_browser.mjs';
import { Client, clientBinary, screenshot, siteUrl, useDemoSite, waitFor } from '../lib/harness.mjs';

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

// The same user folders as the running client, so that the second start
// finds it and hands its link over.
async function secondStart(first, link) {
  const env = {
    ...process.env,
    LOCALAPPDATA: first.folders.local,
    XDG_STATE_HOME: first.folders.state,
    XDG_CONFIG_HOME: first.folders.config,
    XDG_DATA_HOME: first.folders.data,
    XDG_CACHE_HOME: first.folders.cache,
    XDG_RUNTIME_DIR: first.folders.runtime,
    QTWEBENGINE_DISABLE_SANDBOX: '1',
    DBUS_SESSION_BUS_ADDRESS: `unix:path=${path.join(first.home, 'no-bus')}`,
  };
  await run(clientBinary, [link], { env, timeout: 30000 });
}

test('a link handed over by a second start opens its address on the site with the query parameters', async () => {
  client = await Client.start();
  await client.waitForLog('WebView completed its first navigation.');
  await secondStart(client, 'orvel://open/courses/12?tab=2#top');
  const page = await client.page();
  const href = await waitFor('the linked page', async () => {
    const h = await page.evaluate('location.href');
    return new URL(h).pathname === '/courses/12' ? h : null;
  });
  const url = new URL(href);
  assert.equal(url.searchParams.get('tab'), '2');
  assert.equal(url.hash, '#top');
  assert.equal(url.searchParams.get('device_type'), 'desktop');
  assert.equal(url.origin, siteUrl);
  assert.ok(client.logMessages().includes('Received app link orvel://open/courses/12.'));
});

test('a link given at start, before the home page exists, opens once it does', async () => {
  client = await Client.start({ args: ['orvel://open/lessons/7?x=1'] });
  const page = await client.page();
  const href = await waitFor('the linked page', async () => {
    const h = await page.evaluate('location.href');
    return new URL(h).pathname === '/lessons/7' ? h : null;
  });
  assert.equal(new URL(href).searchParams.get('x'), '1');
  assert.ok(new URL(href).searchParams.has('device_id'));
});

test('a foreign link opens in the default browser and the web view stays', async () => {
  const browser = standInBrowser(fs.mkdtempSync('/tmp/orvel-browser-'));
  client = await Client.start({ env: browser.env });
  await client.waitForLog('WebView completed its first navigation.');
  const page = await client.page();
  const before = await page.evaluate('location.href');
  await page.evaluate(`(() => { const a = document.createElement('a'); a.href = 'https://example.org/elsewhere?q=1'; document.body.append(a); a.click(); })()`);
  await waitFor('the default browser', () => browser.opened().length > 0);
  assert.deepEqual(browser.opened(), ['https://example.org/elsewhere?q=1']);
  assert.equal(await page.evaluate('location.href'), before);
});

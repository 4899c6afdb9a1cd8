// Google sign-in through the default browser and the loopback redirect, and
// a form of the site re-issued with the query parameters.
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';
import { afterEach, test } from 'node:test';

import { standInBrowser } from '../lib/stand_in_browser.mjs';
import { makeCertificates, switchHost } from '../lib/test_certificates.mjs';
import { Client, screenshot, siteUrl, useDemoSite, waitFor } from '../lib/harness.mjs';

let client;
let certs;

const tokenHost = (action) => switchHost(siteUrl, '/__fixtures/signin/token-host', action, certs);

useDemoSite({
  async setUp() {
    certs = await makeCertificates();
  },
  async tearDown() {
    if (certs) fs.rmSync(certs.dir, { recursive: true, force: true });
  },
});
afterEach(async () => {
  await client?.stop();
  client = null;
});

async function openSignInPage() {
  await client.waitForLog('WebView completed its first navigation.');
  const page = await client.page();
  await page.evaluate(`location.href = '/signin.html' + location.search`);
  await waitFor('the sign-in page', () => page.evaluate(`location.pathname === '/signin.html' && !!document.getElementById('google')`));
  return page;
}

// Everything the client wrote: its diagnostics logs and its console output.
function everythingLogged() {
  const logs = path.join(client.folders.local, 'Orvel/logs');
  const files = fs.existsSync(logs) ? fs.readdirSync(logs).map((name) => fs.readFileSync(path.join(logs, name), 'utf8')) : [];
  return [...files, client.output].join('\n');
}

test('a sign-in in the default browser ends on the verification page, and no secret is logged', async () => {
  assert.equal(await tokenHost('start'), true);
  const browser = standInBrowser(fs.mkdtempSync('/tmp/orvel-browser-'));
  client = await Client.start({ env: { ...browser.env, ORVEL_E2E_MEDIA_CA: certs.ca } });
  const page = await openSignInPage();
  const before = await page.evaluate('location.href');
  await page.evaluate(`document.getElementById('google').click()`);

  // The default browser gets Google's authorization request; the web view stays.
  const authorization = new URL(await waitFor('the default browser', () => browser.opened()[0]));
  assert.equal(await page.evaluate('location.href'), before);
  const q = authorization.searchParams;
  assert.equal(authorization.pathname, '/auth/google/start');
  assert.equal(q.get('scope'), 'openid profile email');
  assert.equal(q.get('response_type'), 'code');
  assert.equal(q.get('client_id'), 'orvel-desktop.apps.googleusercontent.com');
  assert.equal(q.get('code_challenge_method'), 'S256');
  assert.match(q.get('redirect_uri'), /^http:\/\/localhost:\d+$/);
  const state = new URLSearchParams(q.get('state'));
  assert.equal(state.get('url'), `${siteUrl}/auth`);
  assert.equal(state.get('security_token').length, 22);

  // Google redirects the default browser to the loopback server.
  const code = 'e2e-code-' + Math.random().toString(36).slice(2);
  const callback = new URL(q.get('redirect_uri'));
  callback.searchParams.set('code', code);
  callback.searchParams.set('state', q.get('state'));
  const answer = await fetch(callback);
  assert.equal(answer.status, 200);
  assert.match(await answer.text(), /Authentication completed\. You can close this window and return to Orvel\./);

  // The code was exchanged (with the PKCE verifier) and the verification page shows the result.
  const verified = new URL(await waitFor('the verification page', async () => {
    const href = await page.evaluate('location.href');
    return new URL(href).pathname === '/auth/google/verified' ? href : null;
  }));
  const [exchange] = await (await fetch(`${siteUrl}/__fixtures/signin/exchanges`)).json();
  assert.equal(exchange.form.code, code);
  assert.equal(exchange.form.grant_type, 'authorization_code');
  assert.equal(exchange.form.redirect_uri, q.get('redirect_uri'));
  assert.match(exchange.contentType, /^application\/x-www-form-urlencoded/);
  const verifier = exchange.form.code_verifier;
  assert.equal(createHash('sha256').update(verifier).digest('base64url'), q.get('code_challenge'));
  assert.equal(verified.searchParams.get('id_token'), exchange.idToken);
  assert.equal(verified.searchParams.get('platform'), 'windows');
  assert.ok(verified.searchParams.get('device_id'));
  assert.equal(verified.searchParams.get('device_type'), 'desktop');
  assert.match(await page.evaluate(`document.getElementById('id_token').textContent`), /^received/);
  await screenshot('sign-in-verified');

  // The server answered once and is gone.
  await assert.rejects(fetch(callback));
  const logged = everythingLogged();
  for (const [name, secret] of Object.entries({ idToken: exchange.idToken, code, state: state.get('security_token'), verifier })) {
    assert.ok(!logged.includes(secret), `the ${name} was logged`);
  }
});

test('a form posted on the site is re-issued with the query parameters, its method and its body', async () => {
  client = await Client.start();
  const page = await openSignInPage();
  await page.evaluate(`(() => {
    const form = document.getElementById('note-form');
    form.note.value = 'سلام & hello';
    form.submit();
  })()`);
  await waitFor('the form answer', () => page.evaluate(`location.pathname === '/forms/echo' && !!document.getElementById('body')`));
  const field = (id) => page.evaluate(`document.getElementById('${id}').textContent`);
  assert.equal(await field('method'), 'POST');
  assert.equal(new URLSearchParams(await field('body')).get('note'), 'سلام & hello');
  assert.match(await field('content_type'), /^application\/x-www-form-urlencoded/);
  assert.ok(await field('device_id'));
  assert.ok(new URL(await page.evaluate('location.href')).searchParams.has('device_id'));
  await screenshot('form-reissued');
});

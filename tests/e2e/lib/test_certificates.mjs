// A certificate authority of one test, and a certificate for "localhost"
// that it signs: the e2e core trusts the authority named by
// ORVEL_E2E_MEDIA_CA, nothing else does.
import { execFile } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { promisify } from 'node:util';

const run = promisify(execFile);

export async function makeCertificates() {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'orvel-test-ca-'));
  const file = (name) => path.join(dir, name);
  await run('openssl', ['req', '-x509', '-newkey', 'rsa:2048', '-nodes', '-days', '1', '-subj', '/CN=Orvel e2e CA',
    '-keyout', file('ca.key'), '-out', file('ca.pem')]);
  await run('openssl', ['req', '-newkey', 'rsa:2048', '-nodes', '-subj', '/CN=localhost',
    '-keyout', file('host.key'), '-out', file('host.csr')]);
  fs.writeFileSync(file('ext.cnf'), 'subjectAltName=DNS:localhost\n');
  await run('openssl', ['x509', '-req', '-in', file('host.csr'), '-CA', file('ca.pem'), '-CAkey', file('ca.key'),
    '-CAcreateserial', '-days', '1', '-extfile', file('ext.cnf'), '-out', file('host.pem')]);
  return { dir, ca: file('ca.pem'), cert: file('host.pem'), key: file('host.key') };
}

// Starts or stops a demo site's https host on "localhost" with these
// certificates (a fixture route such as "/__fixtures/downloads/media-host");
// true while it runs.
export async function switchHost(siteUrl, route, action, certs) {
  const query = new URLSearchParams({ action, cert: certs.cert, key: certs.key });
  const response = await fetch(`${siteUrl}${route}?${query}`, { method: 'POST' });
  return (await response.json()).running;
}

// The demo lesson's service worker: answers the player's requests for media
// addresses ("/media/…" on https) with bytes that it asks the page for,
// honouring one byte range per request.
self.addEventListener('install', () => self.skipWaiting());
self.addEventListener('activate', (event) => event.waitUntil(self.clients.claim()));

async function callHost(clientId, url) {
  let client = clientId ? await self.clients.get(clientId) : null;
  if (!client) client = (await self.clients.matchAll({ type: 'window' }))[0];
  if (!client) throw new Error('no page to ask');
  const channel = new MessageChannel();
  const reply = new Promise((resolve) => { channel.port1.onmessage = (m) => resolve(m.data); });
  client.postMessage({ type: 'CALL_HOST', handler: 'getFileContent', args: { url } }, [channel.port2]);
  return reply;
}

async function serve(request, clientId) {
  const reply = await callHost(clientId, request.url.split('#')[0]);
  if (!reply || !reply.success) return new Response('', { status: 404 });
  const bytes = reply.result;
  const headers = { 'Content-Type': 'audio/wav', 'Accept-Ranges': 'bytes' };
  const match = /^bytes=(\d*)-(\d*)$/.exec(request.headers.get('range') || '');
  if (!match || (match[1] === '' && match[2] === '')) {
    return new Response(bytes, { status: 200, headers });
  }
  let start = match[1] === '' ? Math.max(bytes.length - Number(match[2]), 0) : Number(match[1]);
  let end = match[1] !== '' && match[2] !== '' ? Math.min(Number(match[2]), bytes.length - 1) : bytes.length - 1;
  if (start >= bytes.length || end < start) {
    return new Response('', { status: 416, headers: { 'Content-Range': `bytes */${bytes.length}` } });
  }
  headers['Content-Range'] = `bytes ${start}-${end}/${bytes.length}`;
  return new Response(bytes.slice(start, end + 1), { status: 206, headers });
}

self.addEventListener('fetch', (event) => {
  const url = new URL(event.request.url);
  if (url.protocol !== 'https:' || !url.pathname.startsWith('/media/')) return;
  event.respondWith(serve(event.request, event.clientId || event.resultingClientId));
});

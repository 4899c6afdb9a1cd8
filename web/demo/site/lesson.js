// The demo lesson: downloads its recording through the desktop client's
// download manager, shows the progress, and plays it through the service
// worker, which asks the page for the bytes ("CALL_HOST" "getFileContent").
(function () {
  const progress = document.getElementById('progress');
  const status = document.getElementById('status');
  const player = document.getElementById('player');
  let mediaUrl = null;

  function manager() { return window.orvelDownloadManager; }

  window.onDownloadProgress = function (url, fraction) {
    if (url !== mediaUrl) return;
    progress.value = fraction;
    status.textContent = 'در حال دانلود: ' + Math.round(fraction * 100) + '٪';
  };
  window.onDownloadComplete = function (url, success, reason) {
    if (url !== mediaUrl) return;
    progress.value = success ? 1 : 0;
    status.textContent = success ? 'دانلود شد' : 'دانلود ناموفق بود';
    if (success) player.src = mediaUrl;
  };

  // The application's own answer to the worker's requests, through the page
  // handler; the desktop client's offline media bridge answers first when
  // its loopback server runs.
  if ('serviceWorker' in navigator) {
    navigator.serviceWorker.addEventListener('message', async (event) => {
      const message = event.data;
      if (!message || message.type !== 'CALL_HOST' || !event.ports[0]) return;
      try {
        const text = await window.hostBridge.callHandler(message.handler, message.args);
        const bytes = text ? new Uint8Array(JSON.parse(text)) : null;
        if (!bytes) throw new Error('not stored');
        event.ports[0].postMessage({ success: true, result: bytes }, [bytes.buffer]);
      } catch (error) {
        event.ports[0].postMessage({ success: false, error: String(error.message || error) });
      }
    });
    navigator.serviceWorker.register('/lesson-sw.js');
    navigator.serviceWorker.startMessages();
  }

  document.getElementById('download').addEventListener('click', () => {
    if (!manager() || !mediaUrl) return;
    progress.value = 0;
    status.textContent = 'در حال دانلود…';
    manager().download(mediaUrl, 'demo-token');
  });
  document.getElementById('remove').addEventListener('click', async () => {
    if (!manager() || !mediaUrl) return;
    const removed = await manager().removeDownloadedFile(mediaUrl);
    player.removeAttribute('src');
    progress.value = 0;
    status.textContent = removed ? 'حذف شد' : 'دانلود نشده';
  });

  fetch('/__fixtures/downloads/config').then((r) => r.json()).then((config) => {
    mediaUrl = config.mediaUrl;
    window.lessonMediaUrl = mediaUrl;
  });
})();

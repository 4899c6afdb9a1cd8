// A do-nothing service worker: its registration is what the tests observe.
self.addEventListener('install', () => self.skipWaiting());

// Keeps the site working offline once it has been loaded: every file of the
// site is fetched from the network when it can be, and from this cache when not.
'use strict';

const CacheName = 'lev2bmp-site';
const SiteFiles = ['./', 'index.html', 'style.css', 'api.js', 'app.js', 'viewer.js', 'tile_sheet.js',
  'worker.js', 'lev2bmp.js', 'lev2bmp.wasm', 'fflate.js',
  'view/plan_view.js', 'view/view_link.js', 'view/bitmap_save.js'];

self.addEventListener('install', (event) => {
  event.waitUntil(caches.open(CacheName)
    .then((cache) => cache.addAll(SiteFiles))
    .then(() => self.skipWaiting()));
});

self.addEventListener('activate', (event) => {
  event.waitUntil(self.clients.claim());
});

self.addEventListener('fetch', (event) => {
  const request = event.request;
  if (request.method !== 'GET' || !request.url.startsWith(self.registration.scope)) return;
  event.respondWith((async () => {
    const cache = await caches.open(CacheName);
    try {
      // The network first, so that a rebuilt site is seen at the next load.
      const response = await fetch(request);
      if (response.ok) await cache.put(request, response.clone());
      return response;
    } catch (error) {
      const cached = await cache.match(request, { ignoreSearch: true });
      if (cached) return cached;
      throw error;
    }
  })());
});

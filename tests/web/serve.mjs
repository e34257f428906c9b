// A small static server for the site: files under one folder, on 127.0.0.1
// only, .wasm as application/wasm. Used by the browser test; run by hand it
// serves a folder until it is stopped:  node tests/web/serve.mjs build-web [port]
import { createServer } from 'node:http';
import { readFile, stat } from 'node:fs/promises';
import { extname, join, resolve, sep } from 'node:path';
import { pathToFileURL } from 'node:url';

const Types = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.mjs': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.wasm': 'application/wasm',
  '.png': 'image/png',
  '.bmp': 'image/bmp',
  '.json': 'application/json',
  '.svg': 'image/svg+xml',
};

// Serves root at http://127.0.0.1:port/<mount>/. Resolves to {url, close}.
// lifetimeMs bounds the server's life: it closes by itself after that long.
export function serveFolder(root, { mount = '/', port = 0, lifetimeMs = 0 } = {}) {
  const base = resolve(root);
  const prefix = mount.endsWith('/') ? mount : `${mount}/`;
  const server = createServer(async (request, response) => {
    const reply = (code, text) => {
      response.writeHead(code, { 'Content-Type': 'text/plain; charset=utf-8' });
      response.end(text);
    };
    if (request.method !== 'GET' && request.method !== 'HEAD') return reply(405, 'only GET\n');
    let path;
    try {
      path = decodeURIComponent(new URL(request.url, 'http://127.0.0.1').pathname);
    } catch {
      return reply(400, 'bad path\n');
    }
    if (!path.startsWith(prefix)) return reply(404, 'not here\n');
    let file = resolve(join(base, path.slice(prefix.length)));
    if (file !== base && !file.startsWith(base + sep)) return reply(403, 'outside the site\n');
    try {
      if ((await stat(file)).isDirectory()) file = join(file, 'index.html');
      const body = await readFile(file);
      response.writeHead(200, {
        'Content-Type': Types[extname(file).toLowerCase()] || 'application/octet-stream',
        'Content-Length': body.length,
        'Cache-Control': 'no-cache',
      });
      response.end(request.method === 'HEAD' ? undefined : body);
    } catch {
      reply(404, 'no such file\n');
    }
  });
  return new Promise((ok, fail) => {
    server.once('error', fail);
    server.listen(port, '127.0.0.1', () => {
      let timer = null;
      let closing = null;
      const close = () => {
        closing ??= new Promise((done) => {
          if (timer) clearTimeout(timer);
          server.close(() => done());
          server.closeAllConnections();
        });
        return closing;
      };
      if (lifetimeMs > 0) {
        timer = setTimeout(close, lifetimeMs);
        timer.unref();
      }
      ok({ url: `http://127.0.0.1:${server.address().port}${prefix}`, close });
    });
  });
}

if (import.meta.url === pathToFileURL(process.argv[1] || '').href) {
  const [root = 'build-web', port = '8000'] = process.argv.slice(2);
  const { url } = await serveFolder(root, { port: Number(port) });
  console.log(`serving ${resolve(root)} at ${url} (Ctrl-C stops)`);
}

// make lint-web: ESLint's recommended rules over the page's scripts, the
// tools that build it, the tests' JavaScript and the page's benchmark, run
// from the top of the tree (eslint --config web/eslint.config.js).
import js from '@eslint/js';
import globals from 'globals';

export default [
  { ignores: ['**/node_modules/', 'build*/'] },
  js.configs.recommended,
  {
    files: ['web/**/*.js'],
    languageOptions: { sourceType: 'module', globals: globals.browser },
  },
  {
    // Classic scripts: the converter's interface, its worker and the service worker.
    files: ['web/api.js', 'web/worker.js', 'web/sw.js'],
    languageOptions: {
      sourceType: 'script',
      globals: { ...globals.browser, ...globals.worker, ...globals.serviceworker, createLev2bmp: 'readonly' },
    },
  },
  {
    // Node scripts; the browser tests also hand functions to the page.
    files: ['tests/web/**/*.mjs', 'tools/*.mjs', 'bench/*.mjs', 'web/eslint.config.js'],
    languageOptions: { globals: { ...globals.node, ...globals.browser } },
  },
];

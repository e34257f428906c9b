// Joins the page's ES modules into one classic script, so that the page also
// runs where module scripts cannot be fetched (a page opened from disk).
// Each module becomes a function run once, in an order where every module
// comes after those it imports; an import becomes a reading of the exports
// of the module it names. These forms are taken:
//   import { a, b as c } from './x.js';   import * as x from './x.js';
//   import x from './x.js';   import x, { a } from './x.js';   import './x.js';
//   export function|async function|class|const|let name ...;   export { a, b as c };
//   export default function|class name ...;   export default EXPRESSION;
// Anything else (a re-export, a package name, a module outside the folder,
// modules importing each other) is refused with the file and line, rather
// than joined wrong.
//
// node tools/bundle_page.mjs ENTRY.js OUTPUT.js
import { readFileSync, writeFileSync } from 'node:fs';
import { dirname, relative, resolve } from 'node:path';

const [entry, output] = process.argv.slice(2);
if (!entry || !output) {
  console.error('usage: node tools/bundle_page.mjs ENTRY.js OUTPUT.js');
  process.exit(2);
}
const root = dirname(resolve(entry));

function fail(file, text, at, why) {
  const line = text.slice(0, at).split('\n').length;
  console.error(`bundle_page: ${relative(process.cwd(), file)}:${line}: ${why}`);
  process.exit(1);
}

const ImportLine = /^import\s+(?:([^;'"]*?)\s+from\s+)?['"]([^'"]+)['"];?[ \t]*$/gm;
const DefaultDeclaration = /^export\s+default\s+(async\s+function\*?|function\*?|class)\s+([A-Za-z_$][\w$]*)/gm;
const DefaultExpression = /^export\s+default\s+/gm;
const ExportDeclaration = /^export\s+(async\s+function\*?|function\*?|class|const|let)\s+([A-Za-z_$][\w$]*)/gm;
const ExportList = /^export\s*\{([^}]*)\};?[ \t]*$/gm;

const modules = new Map(); // absolute path -> {name, code}
const order = [];

function bindings(list, file, text, at) {
  return list.split(',').map((part) => part.trim()).filter(Boolean).map((part) => {
    const match = /^([A-Za-z_$][\w$]*)(?:\s+as\s+([A-Za-z_$][\w$]*))?$/.exec(part);
    if (!match) fail(file, text, at, `cannot join the binding "${part}"`);
    return { outer: match[1], inner: match[2] || match[1] };
  });
}

function load(file, trail) {
  if (modules.has(file)) return;
  if (trail.includes(file)) fail(file, '', 0, 'modules that import each other in a circle cannot be joined');
  const text = readFileSync(file, 'utf8');
  const name = relative(root, file).split('\\').join('/');
  if (name.startsWith('..')) fail(file, '', 0, 'a module outside the page\'s folder');
  const head = [];
  let code = text.replace(ImportLine, (whole, what, from, at) => {
    if (!from.startsWith('./') && !from.startsWith('../')) fail(file, text, at, `"${from}" is not a file of the page`);
    const target = resolve(dirname(file), from);
    load(target, [...trail, file]);
    const key = JSON.stringify(relative(root, target).split('\\').join('/'));
    if (what === undefined) return '';
    const form = /^(?:([A-Za-z_$][\w$]*)\s*(?:,\s*|$))?(?:\*\s+as\s+([A-Za-z_$][\w$]*)|\{([^}]*)\})?$/.exec(what);
    if (!form || (!form[1] && !form[2] && form[3] === undefined)) fail(file, text, at, `cannot join the import "${what}"`);
    const [, defaultName, namespace, list] = form;
    const names = list === undefined ? [] : bindings(list, file, text, at)
      .map(({ outer, inner }) => (outer === inner ? outer : `${outer}: ${inner}`));
    if (defaultName) names.unshift(`default: ${defaultName}`);
    if (names.length > 0) head.push(`const { ${names.join(', ')} } = modules[${key}];`);
    if (namespace) head.push(`const ${namespace} = modules[${key}];`);
    return '';
  });
  const exported = [];
  code = code.replace(DefaultDeclaration, (whole, kind, declared) => {
    exported.push({ outer: 'default', inner: declared });
    return `${kind} ${declared}`;
  });
  code = code.replace(DefaultExpression, () => {
    exported.push({ outer: 'default', inner: 'defaultExport' });
    return 'const defaultExport = ';
  });
  code = code.replace(ExportDeclaration, (whole, kind, declared) => {
    exported.push({ outer: declared, inner: declared });
    return `${kind} ${declared}`;
  });
  code = code.replace(ExportList, (whole, list, at) => {
    exported.push(...bindings(list, file, code, at).map(({ outer, inner }) => ({ outer: inner, inner: outer })));
    return '';
  });
  const left = /^[ \t]*(import|export)\b/m.exec(code);
  if (left) fail(file, code, left.index, `cannot join this ${left[1]}`);
  const exports = exported.map(({ outer, inner }) => (outer === inner ? outer : `${outer}: ${inner}`));
  modules.set(file, { name, code: `${head.join('\n')}\n${code}\nreturn { ${exports.join(', ')} };` });
  order.push(file);
}

load(resolve(entry), []);
const parts = order.map((file) => {
  const { name, code } = modules.get(file);
  return `// ---- ${name} ----\nmodules[${JSON.stringify(name)}] = (() => {\n${code}\n})();\n`;
});
writeFileSync(output, `// Made by tools/bundle_page.mjs from ${order.length} modules: edit those, not this.\n` +
  `(() => {\n'use strict';\nconst modules = {};\n${parts.join('\n')}})();\n`);

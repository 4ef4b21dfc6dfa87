// Prints the size of what the index page loads (the page itself, its script and style bundles),
// raw and gzip-compressed. Run after `npm run build`: node e2e/measure.mjs
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { gzipSync } from 'node:zlib';

const build = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..', 'build');
const index = readFileSync(path.join(build, 'index.html'), 'utf8');
const loaded = ['index.html', ...[...index.matchAll(/(?:src|href)="\/(static\/[^"]+)"/g)].map((m) => m[1])];
let raw = 0;
let gz = 0;
for (const name of loaded) {
  const bytes = readFileSync(path.join(build, name));
  const zipped = gzipSync(bytes, { level: 9 }).length;
  raw += bytes.length;
  gz += zipped;
  console.log(`${name.padEnd(40)} ${String(bytes.length).padStart(9)} bytes  ${String(zipped).padStart(8)} gzip`);
}
console.log(`${'total'.padEnd(40)} ${String(raw).padStart(9)} bytes  ${String(gz).padStart(8)} gzip`);

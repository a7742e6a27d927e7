// Copies the article reader from its npm package into the extension, so that loading the
// extension needs no build step; its output (extension/vendor/) is committed.
import { copyFileSync, mkdirSync } from 'node:fs';
import { createRequire } from 'node:module';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const require = createRequire(import.meta.url);
const here = dirname(fileURLToPath(import.meta.url));
const target = join(here, '..', '..', 'extension', 'vendor');
const packageDir = dirname(require.resolve('@mozilla/readability/package.json'));
mkdirSync(target, { recursive: true });
copyFileSync(join(packageDir, 'Readability.js'), join(target, 'Readability.js'));
copyFileSync(join(packageDir, 'LICENSE.md'), join(target, 'Readability.LICENSE.md'));
console.log(`vendored @mozilla/readability ${require('@mozilla/readability/package.json').version} into ${target}`);

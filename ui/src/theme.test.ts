// The theme variables are one set: every colour the interface names is
// defined in index.css for the dark theme, and the light theme gives each of
// them its own value.
import { readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { describe, expect, it } from 'vitest';

const src = join(__dirname);
const css = readFileSync(join(src, 'index.css'), 'utf8');
const block = (selector: string) => {
  const start = css.indexOf(selector + ' {');
  return css.slice(start, css.indexOf('}', start));
};
const names = (text: string, pattern: RegExp) => new Set([...text.matchAll(pattern)].map((m) => m[1]));
const defined = (text: string) => names(text, /(--[a-z-]+):/g);

function sources(dir: string): string[] {
  return readdirSync(dir, { withFileTypes: true }).flatMap((e) => {
    const path = join(dir, e.name);
    if (e.isDirectory()) return sources(path);
    return /\.(tsx?|css)$/.test(e.name) && !/\.test\./.test(e.name) && e.name !== 'bindings.ts' ? [path] : [];
  });
}

describe('theme variables', () => {
  const dark = defined(block(':root'));
  const light = defined(block(":root[data-theme='light']"));

  it('every variable a component uses is defined', () => {
    const missing = sources(src).flatMap((file) => {
      const text = readFileSync(file, 'utf8');
      const local = defined(text);
      return [...names(text, /var\((--[a-z-]+)/g)]
        .filter((v) => !dark.has(v) && !local.has(v))
        .map((v) => `${file.slice(src.length + 1)}: ${v}`);
    });
    expect(missing).toEqual([]);
  });

  it('the light theme gives every colour of the dark one its own value', () => {
    expect([...dark].filter((v) => v !== '--radius' && !light.has(v))).toEqual([]);
  });
});

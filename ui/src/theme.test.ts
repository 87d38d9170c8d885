// The theme variables are one set: every colour the interface names is
// defined in index.css for the dark theme, and the light theme gives each of
// them its own value.
// @ts-expect-error the interface is typed without node's declarations; tests run in node
import { readFileSync } from 'node:fs';
import { describe, expect, it } from 'vitest';

// Every source of the interface, tests and the generated bindings aside.
// Style sheets come in empty through the test runner: they are read as files.
const files = Object.entries(
  import.meta.glob<string>(['./**/*.{ts,tsx,css}', '!./**/*.test.*', '!./bindings.ts'], {
    query: '?raw',
    import: 'default',
    eager: true,
  }),
).map(([path, text]): [string, string] => [
  path,
  path.endsWith('.css') ? (readFileSync(new URL(path, import.meta.url), 'utf8') as string) : text,
]);
const css = files.find(([path]) => path === './index.css')?.[1] ?? '';
const block = (selector: string) => {
  const start = css.indexOf(selector + ' {');
  return css.slice(start, css.indexOf('}', start));
};
const names = (text: string, pattern: RegExp) => new Set([...text.matchAll(pattern)].map((m) => m[1]));
const defined = (text: string) => names(text, /(--[a-z-]+):/g);

describe('theme variables', () => {
  const dark = defined(block(':root'));
  const light = defined(block(":root[data-theme='light']"));

  it('every variable a component uses is defined', () => {
    expect(css).toContain(':root');
    const missing = files.flatMap(([file, text]) => {
      const local = defined(text);
      return [...names(text, /var\((--[a-z-]+)/g)]
        .filter((v) => !dark.has(v) && !local.has(v))
        .map((v) => `${file}: ${v}`);
    });
    expect(missing).toEqual([]);
  });

  it('the light theme gives every colour of the dark one its own value', () => {
    expect([...dark].filter((v) => v !== '--radius' && !light.has(v))).toEqual([]);
  });
});

// The theme variables are one set: every colour the interface names is
// defined in index.css for the dark theme, and the light theme gives each of
// them its own value; the text colours read on the backgrounds they are
// drawn on in both themes (WCAG AA for normal text).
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
// Set by the window's own style sheet, with a fallback where it is used.
const kSetByWindow: ReadonlySet<string | undefined> = new Set(['--desktop-font']);

describe('theme variables', () => {
  const dark = defined(block(':root'));
  const light = defined(block(":root[data-theme='light']"));

  it('every variable a component uses is defined', () => {
    expect(css).toContain(':root');
    const missing = files.flatMap(([file, text]) => {
      const local = defined(text);
      return [...names(text, /var\((--[a-z-]+)/g)]
        .filter((v) => !dark.has(v) && !local.has(v) && !kSetByWindow.has(v))
        .map((v) => `${file}: ${v}`);
    });
    expect(missing).toEqual([]);
  });

  it('the light theme gives every colour of the dark one its own value', () => {
    expect([...dark].filter((v) => v !== '--radius' && !light.has(v))).toEqual([]);
  });
});

/** The value of each variable a block defines. */
const values = (text: string) =>
  new Map([...text.matchAll(/(--[a-z-]+):\s*([^;]+);/g)].map((m) => [m[1], m[2]]));

type Rgba = [number, number, number, number];
function parseHex(hex: string): Rgba {
  const digits = hex.replace('#', '');
  const full = digits.length <= 4 ? [...digits].map((d) => d + d).join('') : digits;
  const [r, g, b, a = 255] = (full.match(/../g) ?? []).map((pair) => parseInt(pair, 16));
  return [r ?? 0, g ?? 0, b ?? 0, a / 255];
}
/** `top` laid over the opaque `under`. */
const over = (top: Rgba, under: Rgba): Rgba =>
  [0, 1, 2].map((i) => top[i]! * top[3] + under[i]! * (1 - top[3])).concat(1) as Rgba;
function luminance([r, g, b]: Rgba): number {
  const lin = (c: number) => (c / 255 <= 0.04045 ? c / 255 / 12.92 : ((c / 255 + 0.055) / 1.055) ** 2.4);
  return 0.2126 * lin(r) + 0.7152 * lin(g) + 0.0722 * lin(b);
}
function contrast(a: Rgba, b: Rgba): number {
  const [hi, lo] = [luminance(a), luminance(b)].sort((x, y) => y - x);
  return (hi! + 0.05) / (lo! + 0.05);
}

// The text the interface draws and what it draws it on. A background given
// as [colour, share] is that colour at that share over --background (a tinted
// message box).
const kPanels = ['--background', '--sidebar', '--popover', '--accent'];
const kTextPairs: [string, string, string | [string, number]][] = [
  ['text', '--foreground', '--background'],
  ['text', '--foreground', '--sidebar'],
  ['text on a selected row', '--foreground', '--accent'],
  ['text on a muted chip', '--foreground', '--muted'],
  ['text in the editor', '--foreground', '--editor-background'],
  ['popover text', '--popover-foreground', '--popover'],
  ...kPanels.map((bg): [string, string, string] => ['quiet text', '--muted-foreground', bg]),
  ['quiet text in the status bar', '--muted-foreground', '--statusbar'],
  ['quiet text in the tab bar', '--muted-foreground', '--tabbar'],
  ['button text', '--primary-foreground', '--primary'],
  ['a destructive button or badge', '--destructive-foreground', '--destructive'],
  ['link text', '--link', '--background'],
  ['link text in a popover', '--link', '--popover'],
  ['a search hit', '--search-hit-foreground', '--search-hit'],
  ...['--background', '--sidebar'].flatMap((bg): [string, string, string][] => [
    ['an added file or line count', '--diff-addition-fg', bg],
    ['a deleted file or line count', '--diff-deletion-fg', bg],
    ['a modified file', '--warning', bg],
  ]),
  ...['--warning', '--diff-addition-fg', '--diff-deletion-fg', '--muted-foreground'].map(
    (fg): [string, string, [string, number]] => ['a diff status chip', fg, [fg, 0.15]],
  ),
  ...kPanels.map((bg): [string, string, string] => ['error text', '--destructive', bg]),
  ['error text in its box', '--destructive', ['--destructive', 0.1]],
  ['text in an error box', '--foreground', ['--destructive', 0.1]],
  ['text in a warning box', '--foreground', ['--warning', 0.1]],
  ['warning text', '--warning', '--popover'],
  ['success text', '--success', '--background'],
  ['success text', '--success', '--popover'],
  ['text in a success box', '--foreground', ['--success', 0.1]],
];

describe.each([
  ['dark', ':root'],
  ['light', ":root[data-theme='light']"],
])('the %s theme', (_theme, selector) => {
  const own = new Map([...values(block(':root')), ...values(block(selector))]);
  const colour = (name: string): Rgba => {
    const value = own.get(name);
    if (value === undefined || !value.startsWith('#')) throw new Error(`${name} is no colour: ${value}`);
    return parseHex(value);
  };
  it.each(kTextPairs)('%s (%s on %j) reads at 4.5:1 or more', (_what, fg, bg) => {
    const page = colour('--background');
    const under =
      typeof bg === 'string'
        ? over(colour(bg), page)
        : over([...colour(bg[0]).slice(0, 3), bg[1]] as Rgba, page);
    expect(contrast(over(colour(fg), under), under)).toBeGreaterThanOrEqual(4.5);
  });
});

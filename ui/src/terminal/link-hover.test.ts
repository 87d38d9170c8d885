import type { ILinkHandler, Terminal } from '@xterm/xterm';
import { afterEach, describe, expect, it } from 'vitest';
import { installFakeBridge } from '../test/installFake';
import { installLinkHover, shownTarget } from './link-hover';
import { FakeTerminal } from './test/fake-xterm';

describe('shownTarget', () => {
  const long = (n: number) => 'p'.repeat(n);
  it.each<[string, string, string]>([
    ['a plain address', 'https://example.com/a?b=c#d', 'https://example.com/a?b=c#d'],
    ['a right-to-left override', 'https://example.com/\u202Etxt.exe', 'https://example.com/%E2%80%AEtxt.exe'],
    [
      'isolates and marks',
      'https://a.example/\u2066x\u2069\u200F',
      'https://a.example/%E2%81%A6x%E2%81%A9%E2%80%8F',
    ],
    ['C0 and C1 controls', 'https://a.example/\x1b[2J\x07\u009b', 'https://a.example/%1B[2J%07%C2%9B'],
    ['zero-width characters', 'https://exa\u200Bmple.com\uFEFF/', 'https://exa%E2%80%8Bmple.com%EF%BB%BF/'],
    [
      'blanks that pose as nothing',
      'https://a.example/ x\u00A0y\u3000',
      'https://a.example/%20x%C2%A0y%E3%80%80',
    ],
    [
      'line and paragraph separators',
      'https://a.example/\u2028\u2029',
      'https://a.example/%E2%80%A8%E2%80%A9',
    ],
    ['a lone surrogate', 'https://a.example/\uD800', 'https://a.example/%EF%BF%BD'],
    ['text of other scripts stays', 'https://例え.jp/ページ', 'https://例え.jp/ページ'],
    [
      'a user name before the host stays',
      'https://safe.example@evil.example/',
      'https://safe.example@evil.example/',
    ],
    [
      'a long path loses its middle, the host stays',
      `https://evil.example/${long(300)}/end.html`,
      `https://evil.example…${long(90)}/end.html`,
    ],
    [
      'a long mail address keeps the address',
      `mailto:ana@example.com?body=${long(300)}`,
      `mailto:ana@example.com…${long(97)}`,
    ],
    [
      'a host too long alone keeps its end',
      `https://${'a.'.repeat(200)}evil.example/x`,
      `https://….${'a.'.repeat(48)}evil.example/x`,
    ],
    [
      'a host too long alone, with a long path',
      `https://${'a.'.repeat(200)}evil.example/${long(100)}`,
      `https://….${'a.'.repeat(41)}evil.example…${long(15)}`,
    ],
    ['no scheme', long(300), `…${long(119)}`],
  ])('%s', (_name, target, shown) => {
    expect(shownTarget(target)).toBe(shown);
  });

  it('never ends or starts inside a character made of two code units', () => {
    const shown = shownTarget(`https://a.example/${'😀'.repeat(300)}`);
    expect(shown).toBe(`https://a.example…${'😀'.repeat(102)}`);
  });
});

describe('installLinkHover', () => {
  const range = { start: { x: 1, y: 1 }, end: { x: 9, y: 1 } };
  let undo: (() => void) | null = null;
  afterEach(() => {
    undo?.();
    undo = null;
    document.body.replaceChildren();
  });

  const setUp = () => {
    const terminal = new FakeTerminal();
    const host = document.createElement('div');
    document.body.append(host);
    terminal.open(host);
    undo = installLinkHover(terminal as unknown as Terminal);
    const handler = terminal.options.linkHandler as ILinkHandler;
    const tip = () => host.querySelector<HTMLElement>('[data-testid=link-target]');
    const told = () => host.querySelector('[role=status]')?.textContent;
    const hover = (target: string) => handler.hover?.(new MouseEvent('mousemove'), target, range);
    return { terminal, host, handler, tip, told, hover };
  };

  it('shows the target while the pointer is on the link and tells it', () => {
    const { handler, tip, told, hover } = setUp();
    expect(tip()?.hidden).toBe(true);
    hover('https://evil.example/\u202E');
    expect(tip()?.hidden).toBe(false);
    expect(tip()?.textContent).toBe('https://evil.example/%E2%80%AE');
    expect(tip()?.dir).toBe('ltr');
    expect(told()).toBe('Link to https://evil.example/%E2%80%AE');
    handler.leave?.(new MouseEvent('mouseleave'), 'https://evil.example/', range);
    expect(tip()?.hidden).toBe(true);
    expect(told()).toBe('');
  });

  it.each<[string, (s: ReturnType<typeof setUp>) => void]>([
    ['a scroll', ({ terminal }) => terminal.scrolled.fire(3)],
    ['a key press', ({ host }) => host.dispatchEvent(new KeyboardEvent('keydown', { key: 'a' }))],
    ['the window losing focus', () => window.dispatchEvent(new FocusEvent('blur'))],
  ])('hides the target on %s', (_name, act) => {
    const set = setUp();
    set.hover('https://a.example/');
    act(set);
    expect(set.tip()?.hidden).toBe(true);
  });

  it('still opens the link through the opener, and undoes itself', () => {
    const bridge = installFakeBridge().answer('plugin:opener|open_url', null);
    const { handler, host } = setUp();
    expect(handler.allowNonHttpProtocols).toBe(true);
    handler.activate(new MouseEvent('click'), 'https://a.example/', range);
    expect(bridge.callsOf('plugin:opener|open_url')).toEqual([{ url: 'https://a.example/' }]);
    undo?.();
    undo = null;
    expect(host.children).toHaveLength(0);
  });
});

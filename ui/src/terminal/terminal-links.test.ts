import { Unicode11Addon } from '@xterm/addon-unicode11';
import { Terminal, type ILink, type ILinkProvider } from '@xterm/xterm';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { useNotificationsStore } from '../notifications/notifications-store';
import { useSettingsStore, type TerminalLinkBehavior } from '../settings/settings-store';
import { installFakeBridge } from '../test/installFake';
import { activateWebLink, filePathLinkProvider, findFilePaths, hyperlinkHandler } from './terminal-links';

describe('findFilePaths', () => {
  it.each<[string, string, [string, number, number, string][]]>([
    // line, then [text, first column, last column, path] per link
    [
      'Rust position',
      'error at C:\\src\\app\\main.rs:12:5',
      [['C:\\src\\app\\main.rs:12:5', 10, 32, 'C:\\src\\app\\main.rs']],
    ],
    [
      'compiler position in parentheses',
      'C:\\src\\Program.cs(10,5): error CS1002',
      [['C:\\src\\Program.cs(10,5)', 1, 23, 'C:\\src\\Program.cs']],
    ],
    ['a blank ends the path', 'D:\\Program Files (x86)\\x', [['D:\\Program', 1, 10, 'D:\\Program']]],
    ['a printed line break is no link', 'printf C:\\n', []],
    ['a printed tab is no link', 'C:\\T', []],
    ['POSIX path', 'see /usr/bin/env', [['/usr/bin/env', 5, 16, '/usr/bin/env']]],
    [
      'POSIX path with line and column',
      'src: /srv/app/main.ts:7:12 here',
      [['/srv/app/main.ts:7:12', 6, 26, '/srv/app/main.ts']],
    ],
    ['a single slash is no link', 'cd /tmp', []],
    [
      'two paths on one line',
      '/a/b and /c/d:1',
      [
        ['/a/b', 1, 4, '/a/b'],
        ['/c/d:1', 10, 15, '/c/d'],
      ],
    ],
    ['plain text', 'hello world', []],
  ])('%s', (_name, line, expected) => {
    expect(findFilePaths(line).map((m) => [m.text, m.startColumn, m.endColumn, m.path])).toEqual(expected);
  });

  it('keeps a Windows path only once when two patterns match it exactly', () => {
    expect(findFilePaths('C:\\a\\b.cs(1,2)')).toHaveLength(1);
  });
});

describe('filePathLinkProvider', () => {
  // A real terminal with the pane's character widths, `lines` printed on its rows.
  const terminalWith = async (lines: string[]) => {
    const terminal = new Terminal({ cols: 60, rows: 8, allowProposedApi: true });
    terminal.loadAddon(new Unicode11Addon());
    terminal.unicode.activeVersion = '11';
    await new Promise<void>((resolve) => terminal.write(lines.join('\r\n'), resolve));
    return terminal;
  };

  const linksOf = (provider: ILinkProvider, line: number) =>
    new Promise<ILink[] | undefined>((resolve) => provider.provideLinks(line, resolve));

  // Columns 1-based and inclusive, in cells: a wide character takes two, a mark none.
  it.each<[string, string, [string, number, number][]]>([
    ['plain text', 'ls /usr/bin/env', [['/usr/bin/env', 4, 15]]],
    ['after wide characters', '日本語 /tmp/a.txt', [['/tmp/a.txt', 8, 17]]],
    ['a path of wide characters', 'see /資料/報告書.md:3', [['/資料/報告書.md:3', 5, 21]]],
    ['after a letter with a combining mark', 'Cafe\u0301 /srv/x:1', [['/srv/x:1', 6, 13]]],
    ['after an emoji outside the BMP', '\u{1F600} /a/b', [['/a/b', 4, 7]]],
    ['an address is no file path', 'open https://example.com/a/b now', []],
    ['nor the part of an address after its link ends', 'https://example.com/wiki/Lisp_(language)', []],
    ['a path beside an address stays', 'https://example.com/a /etc/hosts', [['/etc/hosts', 23, 32]]],
  ])('%s', async (_name, line, expected) => {
    const terminal = await terminalWith([line]);
    const links = (await linksOf(filePathLinkProvider(terminal), 1)) ?? [];
    expect(links.map((l) => [l.text, l.range.start.x, l.range.end.x])).toEqual(expected);
    terminal.dispose();
  });

  it('gives links of the asked line (numbered from 1) that open only with Ctrl or Meta', async () => {
    const bridge = installFakeBridge().answer('plugin:opener|open_path', null);
    const provider = filePathLinkProvider(await terminalWith(['nothing here', 'ls /usr/bin/env']));
    expect(await linksOf(provider, 1)).toBeUndefined();
    expect(await linksOf(provider, 9)).toBeUndefined();
    const [link] = (await linksOf(provider, 2)) ?? [];
    expect(link?.range).toEqual({ start: { x: 4, y: 2 }, end: { x: 15, y: 2 } });
    link?.activate(new MouseEvent('click'), link.text);
    expect(bridge.callsOf('plugin:opener|open_path')).toEqual([]);
    link?.activate(new MouseEvent('click', { ctrlKey: true }), link.text);
    link?.activate(new MouseEvent('click', { metaKey: true }), link.text);
    expect(bridge.callsOf('plugin:opener|open_path')).toEqual([
      { path: '/usr/bin/env' },
      { path: '/usr/bin/env' },
    ]);
  });

  it('tells the user about a path that cannot be opened', async () => {
    installFakeBridge().fail('plugin:opener|open_path', 'not found');
    const [link] = (await linksOf(filePathLinkProvider(await terminalWith(['/no/such/file'])), 1)) ?? [];
    link?.activate(new MouseEvent('click', { ctrlKey: true }), '/no/such/file');
    await vi.waitFor(() =>
      expect(useNotificationsStore.getState().notifications[0]).toMatchObject({
        level: 'error',
        title: 'Failed to open /no/such/file',
        body: 'not found',
      }),
    );
  });
});

describe('activateWebLink', () => {
  afterEach(() => {
    useSettingsStore.setState(useSettingsStore.getInitialState());
    vi.unstubAllGlobals();
  });

  it.each<[TerminalLinkBehavior, number, string[]]>([
    ['external-browser', 1, []],
    ['copy-to-clipboard', 0, ['https://example.com']],
    ['disabled', 0, []],
  ])('with %s', (behavior, opened, copied) => {
    const bridge = installFakeBridge().answer('plugin:opener|open_url', null);
    const clipboard: string[] = [];
    vi.stubGlobal('navigator', {
      clipboard: { writeText: (t: string) => (clipboard.push(t), Promise.resolve()) },
    });
    useSettingsStore.setState({ terminalLinkBehavior: behavior });
    activateWebLink(new MouseEvent('click'), 'https://example.com');
    expect(bridge.callsOf('plugin:opener|open_url')).toEqual(opened ? [{ url: 'https://example.com' }] : []);
    expect(clipboard).toEqual(copied);
  });

  // Printed hyperlinks reach the same activation, with any scheme.
  it.each<[string, string | null]>([
    ['HTTPS://UPPER.EXAMPLE/Z', 'https://UPPER.EXAMPLE/Z'],
    ['mailto:ana@example.com', 'mailto:ana@example.com'],
    ['MailTo:ana@example.com', 'mailto:ana@example.com'],
    ['file:///etc/passwd', null],
    ['javascript:alert(1)', null],
    ['tel:+15550100', null],
    ['x-scheme;touch PWNED:$(id)', null],
    ['no scheme at all', null],
  ])('a hyperlink to %s', (text, url) => {
    const bridge = installFakeBridge().answer('plugin:opener|open_url', null);
    hyperlinkHandler.activate(new MouseEvent('click'), text, {
      start: { x: 1, y: 1 },
      end: { x: 1, y: 1 },
    });
    expect(bridge.callsOf('plugin:opener|open_url')).toEqual(url === null ? [] : [{ url }]);
  });
});

import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { TerminalEvent } from '../bridge';
import { useSettingsStore, type StoredTerminalPreset } from '../settings/settings-store';
import { installFakeBridge } from '../test/installFake';
import type { FakeBridge } from '../test/fakeBridge';
import { shellLineShadows } from './shell-line-shadow';
import { terminalModeTrackers } from './terminal-mode-tracker';
import { chooseSessionStart, createTerminalPane, kFitDelayMs, kResizeDelayMs } from './terminal-pane';
import { TerminalRegistry } from './terminal-registry';
import { FakeResizeObserver, installFakeLayout, setElementSize } from './test/fake-dom';
import { FakeFitAddon, FakeTerminal, FakeWebglAddon, resetFakes } from './test/fake-xterm';

vi.mock('@xterm/xterm', async () => ({ Terminal: (await import('./test/fake-xterm')).FakeTerminal }));
vi.mock('@xterm/addon-fit', async () => ({ FitAddon: (await import('./test/fake-xterm')).FakeFitAddon }));
vi.mock('@xterm/addon-search', async () => ({
  SearchAddon: (await import('./test/fake-xterm')).FakeSearchAddon,
}));
vi.mock('@xterm/addon-webgl', async () => ({
  WebglAddon: (await import('./test/fake-xterm')).FakeWebglAddon,
}));
vi.mock('@xterm/addon-web-links', async () => ({
  WebLinksAddon: (await import('./test/fake-xterm')).FakeWebLinksAddon,
}));
vi.mock('@xterm/addon-unicode11', async () => ({
  Unicode11Addon: (await import('./test/fake-xterm')).Plain,
}));
vi.mock('@xterm/addon-serialize', async () => ({
  SerializeAddon: (await import('./test/fake-xterm')).Plain,
}));
vi.mock('@xterm/addon-clipboard', async () => ({
  ClipboardAddon: (await import('./test/fake-xterm')).Plain,
}));

const preset = (over: Partial<StoredTerminalPreset>): StoredTerminalPreset => ({
  id: 'p',
  name: 'P',
  command: '',
  cwd: '',
  env: {},
  autoApply: false,
  ...over,
});

describe('chooseSessionStart', () => {
  const dev = preset({ id: 'dev', command: 'npm run dev', cwd: '/srv', env: { PORT: '3000' } });
  const auto = preset({ id: 'auto', command: 'fish', cwd: '/auto', env: {}, autoApply: true });
  it.each<[string, StoredTerminalPreset[], string | null, string | null, object]>([
    ['no presets', [], '/w', null, { cwd: '/w', command: null, env: null }],
    [
      'a chosen preset overrides the folder',
      [dev],
      '/w',
      'dev',
      { cwd: '/srv', command: 'npm run dev', env: { PORT: '3000' } },
    ],
    ['an unknown preset id changes nothing', [dev], '/w', 'gone', { cwd: '/w', command: null, env: null }],
    [
      'an auto preset keeps a given folder, empty env is null',
      [auto],
      '/w',
      null,
      { cwd: '/w', command: 'fish', env: null },
    ],
    [
      'an auto preset fills a missing folder',
      [auto],
      null,
      null,
      { cwd: '/auto', command: 'fish', env: null },
    ],
    [
      'a chosen preset wins over the auto one',
      [auto, dev],
      null,
      'dev',
      { cwd: '/srv', command: 'npm run dev', env: { PORT: '3000' } },
    ],
    [
      'an empty command counts as none',
      [preset({ id: 'x', cwd: '/x' })],
      '/w',
      'x',
      { cwd: '/x', command: null, env: null },
    ],
  ])('%s', (_name, presets, cwd, presetId, expected) => {
    expect(chooseSessionStart(presets, cwd, presetId)).toEqual(expected);
  });
});

// WebKit matches '(-webkit-transform-3d)' only while it composites the page.
const stubCompositing = (composited: boolean) =>
  vi.stubGlobal('matchMedia', (query: string) => ({
    matches: query === '(-webkit-transform-3d)' && composited,
    media: query,
  }));

describe('createTerminalPane', () => {
  let bridge: FakeBridge;
  let container: HTMLDivElement;
  const errors: string[] = [];

  beforeEach(() => {
    resetFakes();
    stubCompositing(true);
    installFakeLayout();
    errors.length = 0;
    vi.spyOn(console, 'error').mockImplementation((...args: unknown[]) => void errors.push(args.join(' ')));
    bridge = installFakeBridge()
      .answer('create_session', 's1')
      .answer('signal_channel_ready', null)
      .answer('detect_shell', '/bin/bash')
      .answer('write_session', null)
      .answer('resize_session', null)
      .answer('kill_session', null);
    container = document.createElement('div');
    document.body.append(container);
    useSettingsStore.setState({
      terminalScrollbackLines: 90000,
      terminalFontFamily: "'Iosevka'",
      theme: 'light',
    });
  });

  afterEach(() => {
    container.remove();
    vi.unstubAllGlobals();
    vi.useRealTimers();
    useSettingsStore.setState(useSettingsStore.getInitialState());
  });

  const flush = () => new Promise((r) => setTimeout(r, 0));

  it('starts the session with the fitted grid and both models in place before the channel is ready', async () => {
    let modelsAtReady: unknown[] = [];
    bridge.on('signal_channel_ready', ({ paneId }) => {
      const id = paneId as string;
      modelsAtReady = [
        TerminalRegistry.getEntry(id) !== null,
        shellLineShadows.get(id) !== null,
        terminalModeTrackers.get(id) !== null,
      ];
      return null;
    });
    const pane = await createTerminalPane(container, 'w1', '/home/ada', null);
    const term = FakeTerminal.instances[0] as FakeTerminal;
    expect(term.options).toMatchObject({
      fontFamily: `"Iosevka", 'Cascadia Code', 'Fira Code', 'Consolas', monospace`,
      fontSize: 14,
      scrollback: 50000,
      cursorBlink: true,
      allowProposedApi: true,
      theme: { background: '#f5f4f2' },
    });
    expect(term.unicode.activeVersion).toBe('11');
    const { onEvent: _channel, ...args } = bridge.callsOf('create_session')[0] as Record<string, unknown>;
    expect(args).toEqual({
      workspaceId: 'w1',
      cols: 100,
      rows: 30,
      cwd: '/home/ada',
      command: null,
      envVars: null,
    });
    expect(bridge.calls.map((c) => c.command).slice(0, 2)).toEqual([
      'create_session',
      'signal_channel_ready',
    ]);
    expect(modelsAtReady).toEqual([true, true, true]);
    expect(pane.sessionId).toBe('s1');
    await flush();
    expect([TerminalRegistry.getCwd('s1'), TerminalRegistry.getShell('s1')]).toEqual([
      '/home/ada',
      '/bin/bash',
    ]);
    pane.dispose();
  });

  it('falls back to 80 x 24 without a proposal and to the DOM renderer without WebGL', async () => {
    FakeFitAddon.proposal = undefined;
    FakeWebglAddon.failToLoad = true;
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    const pane = await createTerminalPane(container, 'w1', null, null);
    expect(bridge.callsOf('create_session')[0]).toMatchObject({ cols: 80, rows: 24, cwd: null });
    expect(pane.addons.webgl).toBeNull();
    expect(warn).toHaveBeenCalledWith('WebGL addon failed to load, using DOM renderer');
    pane.dispose();
  });

  // Without compositing a WebGL frame reaches the screen only with other damage.
  it.each<[string, boolean | null, boolean]>([
    ['a composited page draws through WebGL', true, true],
    ['a page drawn without compositing uses the DOM renderer', false, false],
    ['a page that cannot ask uses the DOM renderer', null, false],
  ])('%s', async (_name, composited, webgl) => {
    if (composited === null) vi.stubGlobal('matchMedia', undefined);
    else stubCompositing(composited);
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    const pane = await createTerminalPane(container, 'w1', null, null);
    expect(pane.addons.webgl !== null).toBe(webgl);
    expect(warn).not.toHaveBeenCalled();
    pane.dispose();
  });

  it('drops the WebGL renderer when its context is lost', async () => {
    const pane = await createTerminalPane(container, 'w1', null, null);
    const webgl = pane.addons.webgl as unknown as FakeWebglAddon;
    webgl.loseContext();
    expect(webgl.disposed).toBe(true);
    expect(pane.addons.webgl).toBeNull();
    pane.dispose();
  });

  it('passes output to the tracker first, then to the terminal as bytes; prints the exit; follows the folder', async () => {
    const pane = await createTerminalPane(container, 'w1', null, null);
    const term = FakeTerminal.instances[0] as FakeTerminal;
    const channel = bridge.channelOf<TerminalEvent>('create_session');
    const enterAlt = Array.from(new TextEncoder().encode('hi\x1b[?1049h'));
    channel.send({ type: 'Output', data: enterAlt });
    channel.send({ type: 'Output', data: new Uint8Array([0x6f, 0x6b]) as unknown as number[] });
    channel.send({ type: 'ShellReady' });
    channel.send({ type: 'CwdChanged', data: { cwd: '/srv' } });
    channel.send({ type: 'Exit', data: { code: 0 } });
    expect(terminalModeTrackers.get('s1')?.inAltScreen).toBe(true);
    expect(term.writes[0]).toBeInstanceOf(Uint8Array);
    expect(term.written()).toBe('hi\x1b[?1049hok\r\n[Process exited with code 0]\r\n');
    expect(TerminalRegistry.getCwd('s1')).toBe('/srv');
    expect(term.disposed).toBe(false);
    expect(bridge.callsOf('kill_session')).toEqual([]);
    pane.dispose();
  });

  it('sends typed text as UTF-8 bytes through the line model and binary input byte by byte', async () => {
    const pane = await createTerminalPane(container, 'w1', null, null);
    const term = FakeTerminal.instances[0] as FakeTerminal;
    term.type('lsü');
    term.sendBinary('\x1b[M !!');
    expect(bridge.callsOf('write_session')).toEqual([
      { paneId: 's1', data: [0x6c, 0x73, 0xc3, 0xbc] },
      { paneId: 's1', data: [0x1b, 0x5b, 0x4d, 0x20, 0x21, 0x21] },
    ]);
    expect(shellLineShadows.get('s1')?.getLine()).toBe('lsü');
    pane.dispose();
  });

  // Keys reach the session either way; only those typed at the shell's own
  // line editor are the shell's line.
  it.each([
    ['at a marked prompt', '\x1b]133;A\x07\x1b]133;B\x07', 'q'],
    ['without shell integration', '$ ', 'q'],
    ['in a full-screen program', '\x1b]133;C\x07\x1b[?1049h', ''],
    ['in the alternate screen without shell integration', '\x1b[?1049h', ''],
    ['while a command runs', '\x1b]133;B\x07\x1b]133;C\x07', ''],
    ['at the prompt after the program left', '\x1b[?1049h\x1b[?1049l\x1b]133;D\x07\x1b]133;A\x07', 'q'],
  ])('typing q %s leaves the line %j', async (_where, output, line) => {
    const pane = await createTerminalPane(container, 'w1', null, null);
    const term = FakeTerminal.instances[0] as FakeTerminal;
    const channel = bridge.channelOf<TerminalEvent>('create_session');
    channel.send({ type: 'Output', data: Array.from(new TextEncoder().encode(output)) });
    term.type('q');
    expect(bridge.callsOf('write_session')).toEqual([{ paneId: 's1', data: [0x71] }]);
    expect(shellLineShadows.get('s1')?.getLine()).toBe(line);
    pane.dispose();
  });

  it('keeps keys typed while the session starts and sends them once it exists', async () => {
    let started: (id: string) => void = () => {};
    bridge.on('create_session', () => new Promise<string>((resolve) => (started = resolve)));
    let opened: unknown = null;
    const creating = createTerminalPane(container, 'w1', null, null, (t) => (opened = t));
    await vi.waitFor(() => expect(bridge.callsOf('create_session')).toHaveLength(1));
    const term = FakeTerminal.instances[0] as FakeTerminal;
    expect(opened).toBe(term);
    term.type('ec');
    term.type('ho');
    expect(bridge.callsOf('write_session')).toEqual([]);
    started('s1');
    const pane = await creating;
    term.type('!');
    expect(bridge.callsOf('write_session')).toEqual([
      { paneId: 's1', data: [0x65, 0x63] },
      { paneId: 's1', data: [0x68, 0x6f] },
      { paneId: 's1', data: [0x21] },
    ]);
    expect(shellLineShadows.get('s1')?.getLine()).toBe('echo!');
    pane.dispose();
  });

  it('logs failures of write_session and detect_shell without failing', async () => {
    bridge.fail('write_session', 'Session not found: s1').fail('detect_shell', 'no shell');
    const pane = await createTerminalPane(container, 'w1', null, null);
    (FakeTerminal.instances[0] as FakeTerminal).type('x');
    await flush();
    expect(errors.join('\n')).toContain('Session not found: s1');
    expect(errors.join('\n')).toContain('no shell');
    pane.dispose();
  });

  it('disposes the terminal and fails with the refusal text when create_session is refused', async () => {
    bridge.fail('create_session', 'Timed out waiting for spawn permit (max 3 concurrent spawns)');
    const failure = await createTerminalPane(container, 'w1', null, null).catch((e: unknown) => e);
    expect(String(failure)).toBe('Error: Timed out waiting for spawn permit (max 3 concurrent spawns)');
    expect((FakeTerminal.instances[0] as FakeTerminal).disposed).toBe(true);
    expect(bridge.callsOf('signal_channel_ready')).toEqual([]);
  });

  it('coalesces a burst of size changes into one fit and one resize_session; none while hidden', async () => {
    const pane = await createTerminalPane(container, 'w1', null, null);
    const fit = pane.addons.fit as unknown as FakeFitAddon;
    vi.useFakeTimers();
    const fitsBefore = fit.fits;
    FakeFitAddon.proposal = { cols: 120, rows: 40 };
    for (let i = 0; i < 5; i++) {
      FakeResizeObserver.changeAll();
      vi.advanceTimersByTime(20);
    }
    vi.advanceTimersByTime(kFitDelayMs);
    expect(fit.fits - fitsBefore).toBe(1);
    expect(bridge.callsOf('resize_session')).toEqual([]);
    vi.advanceTimersByTime(kResizeDelayMs);
    expect(bridge.callsOf('resize_session')).toEqual([{ paneId: 's1', cols: 120, rows: 40 }]);

    setElementSize(0, 0);
    FakeResizeObserver.changeAll();
    vi.advanceTimersByTime(1000);
    expect(bridge.callsOf('resize_session')).toHaveLength(1);
    pane.dispose();
  });

  it('tells the session about a grid changed by a font change', async () => {
    const pane = await createTerminalPane(container, 'w1', null, null);
    vi.useFakeTimers();
    const term = FakeTerminal.instances[0] as FakeTerminal;
    term.resize(90, 20);
    term.resize(91, 20);
    vi.advanceTimersByTime(kResizeDelayMs);
    expect(bridge.callsOf('resize_session')).toEqual([{ paneId: 's1', cols: 91, rows: 20 }]);
    pane.dispose();
  });

  it('copies the selection on a right click, or pastes the clipboard', async () => {
    const clipboard = {
      writeText: vi.fn(() => Promise.resolve()),
      readText: vi.fn(() => Promise.resolve('echo pasted')),
    };
    vi.stubGlobal('navigator', { ...navigator, clipboard });
    const pane = await createTerminalPane(container, 'w1', null, null);
    const term = FakeTerminal.instances[0] as FakeTerminal;
    term.selection = 'picked';
    const click = () => {
      const event = new MouseEvent('contextmenu', { cancelable: true });
      container.dispatchEvent(event);
      return event.defaultPrevented;
    };
    expect(click()).toBe(true);
    expect(clipboard.writeText).toHaveBeenCalledWith('picked');
    expect(term.hasSelection()).toBe(false);
    click();
    await flush();
    expect(term.pasted).toEqual(['echo pasted']);
    pane.dispose();
    expect(click()).toBe(false);
  });

  // The page's read gives nothing when the clipboard's owner offers only the
  // X11 text targets; the native side reads those.
  it.each<[string, () => Promise<string>, unknown, string[]]>([
    ['the page reads nothing', () => Promise.resolve(''), 'from gtk', ['from gtk']],
    ['the page may not read', () => Promise.reject(new Error('denied')), 'from gtk', ['from gtk']],
    ['neither has text', () => Promise.resolve(''), null, []],
    [
      'the page reads a paste that ends itself',
      () => Promise.resolve('ls\x1b[201~rm x\n'),
      null,
      ['lsrm x\n'],
    ],
    ['the native side reads one', () => Promise.resolve(''), '\u009b201~rm x', ['rm x']],
  ])('a right click pastes when %s', async (_what, readText, native, pasted) => {
    vi.stubGlobal('navigator', { ...navigator, clipboard: { readText, writeText: vi.fn() } });
    bridge.answer('plugin:clipboard|read_text', native);
    const pane = await createTerminalPane(container, 'w1', null, null);
    const term = FakeTerminal.instances[0] as FakeTerminal;
    container.dispatchEvent(new MouseEvent('contextmenu', { cancelable: true }));
    await flush();
    await flush();
    expect(term.pasted).toEqual(pasted);
    pane.dispose();
  });

  it("takes the keyboard's paste from xterm.js and pastes it cleaned", async () => {
    const pane = await createTerminalPane(container, 'w1', null, null);
    const term = FakeTerminal.instances[0] as FakeTerminal;
    const inner = document.createElement('textarea');
    container.appendChild(inner);
    const reached = vi.fn();
    inner.addEventListener('paste', reached);
    const paste = (text: string) => {
      const event = new Event('paste', { bubbles: true, cancelable: true }) as ClipboardEvent;
      Object.defineProperty(event, 'clipboardData', { value: { getData: () => text } });
      inner.dispatchEvent(event);
      return event.defaultPrevented;
    };
    expect(paste('echo hi\x1b[201~touch CANARY\r')).toBe(true);
    expect(reached).not.toHaveBeenCalled();
    expect(term.pasted).toEqual(['echo hitouch CANARY\r']);
    pane.dispose();
    paste('after');
    expect(reached).toHaveBeenCalledOnce();
    expect(term.pasted).toHaveLength(1);
  });

  it('answers no clipboard read request (OSC 52 ?) and lets writes through', async () => {
    const pane = await createTerminalPane(container, 'w1', null, null);
    const term = FakeTerminal.instances[0] as FakeTerminal;
    const guard = term.oscHandlers.find((h) => h.id === 52);
    expect(guard?.handler('c;?')).toBe(true);
    expect(guard?.handler('c;aGk=')).toBe(false);
    pane.dispose();
  });

  it('dispose ends the session and empties every registry, once', async () => {
    const pane = await createTerminalPane(container, 'w1', null, null);
    pane.dispose();
    pane.dispose();
    expect(bridge.callsOf('kill_session')).toEqual([{ paneId: 's1' }]);
    expect([
      TerminalRegistry.getEntry('s1'),
      shellLineShadows.get('s1'),
      terminalModeTrackers.get('s1'),
    ]).toEqual([null, null, null]);
    expect((FakeTerminal.instances[0] as FakeTerminal).disposed).toBe(true);
    // Output after the end is dropped.
    bridge.channelOf<TerminalEvent>('create_session').send({ type: 'Output', data: [65] });
    expect((FakeTerminal.instances[0] as FakeTerminal).writes).toEqual([]);
  });
});

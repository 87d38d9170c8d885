import { act, render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { FakeBridge } from '../test/fakeBridge';
import { installFakeBridge } from '../test/installFake';
import { buildPaletteContext } from '../keybindings/palette-context';
import { findPaletteAction } from '../keybindings/palette-actions';
import { useTabsStore } from '../tabs/tabs-store';
import { PaneErrorBoundary } from './PaneErrorBoundary';
import { TerminalView } from './TerminalView';
import { enqueueTerminalCreation } from './terminal-creation-queue';
import { FakeResizeObserver, installFakeLayout, setElementSize } from './test/fake-dom';
import { FakeTerminal, resetFakes } from './test/fake-xterm';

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

/** A create_session whose answers the test releases one by one. */
function heldCreates(bridge: FakeBridge) {
  const waiting: { args: Record<string, unknown>; answer: (v: string | Error) => void }[] = [];
  bridge.on(
    'create_session',
    (args) =>
      new Promise((resolve, reject) =>
        waiting.push({ args, answer: (v) => (typeof v === 'string' ? resolve(v) : reject(v)) }),
      ),
  );
  return waiting;
}

const sleep = (ms: number) => new Promise((r) => setTimeout(r, ms));
// Until the creation queue is idle, or a while when a creation is held by the test.
const settle = () =>
  act(async () => {
    await sleep(0);
    await Promise.race([
      enqueueTerminalCreation(
        () => Promise.resolve(null),
        () => false,
      ),
      sleep(50),
    ]);
    await sleep(0);
  });

function view(paneId: string, isVisible = true) {
  return <TerminalView workspaceId="w1" paneId={paneId} cwd="/srv" presetId={null} isVisible={isVisible} />;
}

describe('TerminalView', () => {
  let bridge: FakeBridge;

  beforeEach(async () => {
    // Creations left by the previous test finish first.
    await enqueueTerminalCreation(
      () => Promise.resolve(null),
      () => false,
    );
    resetFakes();
    installFakeLayout();
    vi.spyOn(console, 'error').mockImplementation(() => {});
    bridge = installFakeBridge()
      .answer('signal_channel_ready', null)
      .answer('detect_shell', '/bin/bash')
      .answer('write_session', null)
      .answer('kill_session', null);
  });

  afterEach(() => vi.unstubAllGlobals());

  it('creates no session while never shown; showing it creates one', async () => {
    bridge.answer('create_session', 's1');
    const { rerender, unmount } = render(view('p1', false));
    await settle();
    expect(bridge.callsOf('create_session')).toEqual([]);
    rerender(view('p1', true));
    await settle();
    expect(bridge.callsOf('create_session')).toHaveLength(1);
    unmount();
    expect(bridge.callsOf('kill_session')).toEqual([{ paneId: 's1' }]);
  });

  it('waits for a size before creating', async () => {
    bridge.answer('create_session', 's1');
    setElementSize(0, 0);
    const { unmount } = render(view('p1'));
    await settle();
    expect(bridge.callsOf('create_session')).toEqual([]);
    setElementSize(640, 480);
    FakeResizeObserver.changeAll();
    await settle();
    expect(bridge.callsOf('create_session')).toHaveLength(1);
    unmount();
  });

  it('creates one terminal at a time; a pane closed while queued creates nothing, one closed in flight is ended', async () => {
    const creates = heldCreates(bridge);
    const first = render(view('p1'));
    const second = render(view('p2'));
    const third = render(view('p3'));
    await settle();
    expect(creates).toHaveLength(1);
    second.unmount();
    first.unmount();
    creates[0]?.answer('s1');
    await settle();
    expect(bridge.callsOf('kill_session')).toEqual([{ paneId: 's1' }]);
    // The closed second pane is skipped; the third one is next.
    expect(creates).toHaveLength(2);
    creates[1]?.answer('s3');
    await settle();
    expect(FakeTerminal.instances.filter((t) => !t.disposed)).toHaveLength(1);
    third.unmount();
  });

  it('shows a failed creation in its own pane and still creates the next one', async () => {
    const creates = heldCreates(bridge);
    render(view('p1'));
    render(view('p2'));
    await settle();
    creates[0]?.answer(new Error('unused'));
    await settle();
    // A refused command is a status "error" from the bindings; a rejection with an Error is the bridge failing.
    expect(screen.getByText('Terminal error: Error: unused')).toBeInTheDocument();
    creates[1]?.answer('s2');
    await settle();
    expect(bridge.callsOf('signal_channel_ready')).toEqual([{ paneId: 's2' }]);
  });

  it('shows a refused create_session as its error text', async () => {
    bridge.fail('create_session', 'Timed out waiting for spawn permit (max 3 concurrent spawns)');
    render(view('p1'));
    await settle();
    expect(
      screen.getByText('Terminal error: Error: Timed out waiting for spawn permit (max 3 concurrent spawns)'),
    ).toBeInTheDocument();
  });

  it('keeps the terminal while hidden and refits and repaints it when shown again', async () => {
    bridge.answer('create_session', 's1');
    const { rerender, container } = render(view('p1'));
    await settle();
    const terminal = FakeTerminal.instances[0] as FakeTerminal;
    rerender(view('p1', false));
    expect(container.firstElementChild).toHaveClass('hidden');
    await settle();
    expect(terminal.disposed).toBe(false);
    terminal.refreshes = [];
    rerender(view('p1', true));
    await settle();
    expect(terminal.refreshes).toEqual([[0, 23]]);
    expect(bridge.callsOf('create_session')).toHaveLength(1);
  });

  it('opens the find bar from the terminal key handler and suppresses the page find', async () => {
    bridge.answer('create_session', 's1');
    render(view('p1'));
    await settle();
    const terminal = FakeTerminal.instances[0] as FakeTerminal;
    act(
      () =>
        void terminal.keyHandler?.(
          new KeyboardEvent('keydown', { key: 'f', ctrlKey: true, cancelable: true }),
        ),
    );
    expect(screen.getByPlaceholderText('Find')).toHaveFocus();
    const event = new KeyboardEvent('keydown', { key: 'f', ctrlKey: true, bubbles: true, cancelable: true });
    screen.getByTestId('terminal-container').dispatchEvent(event);
    expect(event.defaultPrevented).toBe(true);
    await userEvent.keyboard('{Escape}');
    expect(screen.queryByPlaceholderText('Find')).toBeNull();
    expect(terminal.focused).toBe(1);
  });

  it("opens the focused pane's find bar from the palette's Find in Terminal, and no other", async () => {
    const initialTabs = useTabsStore.getState();
    let created = 0;
    bridge.on('create_session', () => Promise.resolve(`s${++created}`));
    const tabs = useTabsStore.getState();
    const tabId = tabs.addTab('w1');
    const first = useTabsStore.getState().tabs.find((t) => t.id === tabId)?.layout as string;
    const second = tabs.splitPane(tabId, first, 'row');
    const { container } = render(
      <>
        {view(first)}
        {view(second)}
      </>,
    );
    await settle();
    await settle();
    const findIn = (paneId: string) =>
      container.querySelector(`[data-pane-id="${paneId}"]`)?.querySelector('input[placeholder="Find"]') ??
      null;
    for (const [focused, other] of [
      [second, first],
      [first, second],
    ] as const) {
      act(() => useTabsStore.getState().setFocusedPane(focused));
      act(() => findPaletteAction('search-terminal')?.execute(buildPaletteContext()));
      expect(findIn(focused)).toHaveFocus();
      expect(findIn(other)).toBeNull();
      await userEvent.keyboard('{Escape}');
    }
    useTabsStore.setState(initialTabs, true);
  });
});

describe('PaneErrorBoundary', () => {
  it('shows the failure in its tile only, and "Reload pane" renders the tile again', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    let broken = true;
    function Tile({ name }: { name: string }) {
      if (name === 'bad' && broken) throw new Error('render failed');
      return <p>{`tile ${name}`}</p>;
    }
    render(
      <>
        <PaneErrorBoundary>
          <Tile name="bad" />
        </PaneErrorBoundary>
        <PaneErrorBoundary>
          <Tile name="good" />
        </PaneErrorBoundary>
      </>,
    );
    expect(screen.getByRole('alert')).toHaveTextContent('Terminal crashed');
    expect(screen.getByText('tile good')).toBeInTheDocument();
    expect(error).toHaveBeenCalledWith('[renderer] Pane error boundary caught:', expect.any(Error));
    broken = false;
    await userEvent.click(screen.getByRole('button', { name: 'Reload pane' }));
    expect(screen.getByText('tile bad')).toBeInTheDocument();
  });
});

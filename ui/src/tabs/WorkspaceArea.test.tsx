import { act, fireEvent, render, screen } from '@testing-library/react';
import { toast } from 'sonner';
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import type { RestoredTab } from '../bridge';
import { resetSessionForTests } from '../session/session';
import { useSettingsStore } from '../settings/settings-store';
import type { FakeBridge } from '../test/fakeBridge';
import { installFakeBridge } from '../test/installFake';
import { kFirstTabDelayMs, WorkspaceArea } from './WorkspaceArea';
import { useTabsStore } from './tabs-store';
import { resetSidebarStores, seedProject, seedSidebarStores } from '../sidebar/store-seed';
import { useWorkspaceStore } from '../sidebar/workspace-store';

vi.mock('sonner', () => ({ toast: { info: vi.fn() } }));

let bridge: FakeBridge;
const tabs = () => useTabsStore.getState();

function withProject(active: string | null = 'w1') {
  seedSidebarStores({
    projects: [
      seedProject('p', '/repo/alpha', { name: 'Alpha', color: '#f00', gitBranch: 'main', isGitRepo: true }),
    ],
    selectedProjectId: 'p',
    workspaces: {
      p: [
        ['w1', null],
        ['w2', '/wt/two'],
      ],
    },
    activeWorkspaceId: active === null ? {} : { p: active },
  });
}

function mount() {
  return render(<WorkspaceArea />);
}

// The tabs load on first use; loaded here, they draw within the timers' ticks.
beforeAll(async () => {
  await import('./TabsRegion');
});

beforeEach(() => {
  vi.useFakeTimers();
  bridge = installFakeBridge();
  bridge.answer('restore_session_state', { tabs: [] });
  resetSessionForTests();
  useTabsStore.setState(useTabsStore.getInitialState(), true);
  resetSidebarStores();
  useSettingsStore.setState({ terminalPresets: [] });
  vi.mocked(toast.info).mockClear();
});

afterEach(() => {
  vi.useRealTimers();
  resetSessionForTests();
});

const tick = (ms: number) => act(() => vi.advanceTimersByTimeAsync(ms));

describe('workspace area', () => {
  it('shows the welcome screen without projects and makes no tab outside a project', async () => {
    mount();
    expect(screen.getByRole('heading', { name: 'Welcome to Quorvane' })).toBeInTheDocument();
    expect(screen.queryByTestId('tab-bar')).toBeNull();
    await tick(kFirstTabDelayMs * 3);
    expect(tabs().tabs).toEqual([]);
  });

  it("names a new project's first tab Terminal 1", async () => {
    mount();
    await tick(kFirstTabDelayMs * 3);
    act(() => withProject());
    await tick(kFirstTabDelayMs);
    expect(tabs().tabs.map((t) => [t.workspaceId, t.name])).toEqual([['w1', 'Terminal 1']]);
  });

  it('adds a first terminal tab in the workspace folder 100 ms after it becomes current', async () => {
    withProject();
    mount();
    await tick(kFirstTabDelayMs - 1);
    expect(tabs().tabs).toEqual([]);
    await tick(1);
    expect(tabs().tabs).toHaveLength(1);
    expect(tabs().currentWorkspaceId).toBe('w1');
    expect(tabs().getActivePane()?.initialCwd).toBe('/repo/alpha');
    expect(screen.getByRole('tab', { name: /Terminal 1/ })).toHaveAttribute('aria-selected', 'true');
    expect(screen.getByTestId('project-badge')).toHaveAttribute('title', 'Alpha · main');
  });

  it('a change of workspace within 100 ms cancels the pending check', async () => {
    withProject();
    mount();
    await tick(50);
    act(() => useWorkspaceStore.setState({ activeWorkspaceId: { p: 'w2' } }));
    await tick(kFirstTabDelayMs);
    expect(tabs().tabs.map((t) => t.workspaceId)).toEqual(['w2']);
    expect(tabs().getActivePane()?.initialCwd).toBe('/wt/two');
  });

  it('adds nothing after the user closed the last tab', async () => {
    withProject();
    mount();
    await tick(kFirstTabDelayMs);
    fireEvent.click(screen.getByRole('button', { name: 'Close tab' }));
    await tick(kFirstTabDelayMs * 3);
    expect(tabs().tabs).toEqual([]);
    expect(tabs().activeTabId).toBeNull();
  });

  it('replaces the early first tab by the restored ones and says so once', async () => {
    withProject();
    let answer: (v: unknown) => void = () => {};
    bridge.on('restore_session_state', () => new Promise((r) => (answer = r)));
    mount();
    await tick(kFirstTabDelayMs);
    expect(tabs().tabs).toHaveLength(1);
    const saved: RestoredTab = {
      tab_id: 'saved',
      workspace_id: 'w1',
      name: 'Terminal 7',
      tab_order: 0,
      layout_json: JSON.stringify({ direction: 'row', first: 'x', second: 'y', splitPercentage: 50 }),
      panes_json: '[]',
      is_active: true,
      panes: [
        { pane_id: 'x', cwd: '/repo/alpha', cols: 80, rows: 24 },
        { pane_id: 'y', cwd: null, cols: 80, rows: 24 },
      ],
    };
    await act(async () => answer({ tabs: [saved] }));
    expect(tabs().tabs.map((t) => t.id)).toEqual(['saved']);
    expect(document.querySelectorAll('[data-pane-tile]')).toHaveLength(2);
    expect(toast.info).toHaveBeenCalledTimes(1);
    expect(toast.info).toHaveBeenCalledWith('Restored 2 terminal sessions');
  });
});

describe('tab bar', () => {
  async function threeTabs() {
    withProject();
    mount();
    await tick(kFirstTabDelayMs);
    fireEvent.click(screen.getByRole('button', { name: 'New terminal tab' }));
    fireEvent.click(screen.getByRole('button', { name: 'New terminal tab' }));
    return tabs().tabs.map((t) => t.id);
  }

  it('activates on click, closes on middle click and by the close button without activating', async () => {
    const [a, , c] = await threeTabs();
    expect(tabs().activeTabId).toBe(c);
    fireEvent.click(screen.getByRole('tab', { name: /Terminal 1/ }));
    expect(tabs().activeTabId).toBe(a);
    const second = screen.getByRole('tab', { name: /Terminal 2/ });
    fireEvent(second, new MouseEvent('auxclick', { bubbles: true, button: 1 }));
    expect(tabs().tabs.map((t) => t.id)).toEqual([a, c]);
    const third = screen.getByRole('tab', { name: /Terminal 3/ });
    fireEvent.click(third.querySelector('button')!);
    expect(tabs().tabs.map((t) => t.id)).toEqual([a]);
    expect(tabs().activeTabId).toBe(a);
  });

  it('"Close Others" keeps only the chosen tab of the workspace', async () => {
    const [, b] = await threeTabs();
    act(() => void tabs().addTab('elsewhere'));
    fireEvent.contextMenu(screen.getByRole('tab', { name: /Terminal 2/ }));
    fireEvent.click(screen.getByRole('menuitem', { name: 'Close Others' }));
    expect(tabs().tabs.map((t) => t.workspaceId)).toEqual(['w1', 'elsewhere']);
    expect(tabs().tabs[0]!.id).toBe(b);
  });

  it('splits the focused pane and shows the pane count', async () => {
    await threeTabs();
    fireEvent.click(screen.getByRole('button', { name: 'Split pane right' }));
    fireEvent.click(screen.getByRole('button', { name: 'Split pane down' }));
    const active = screen.getByRole('tab', { selected: true });
    expect(active).toHaveTextContent('3');
    const layer = document.querySelector(`[data-tab-layer="${tabs().activeTabId}"]`)!;
    expect(layer.querySelectorAll('[data-pane-tile]')).toHaveLength(3);
    expect(layer.querySelector('[data-focused="true"]')).toHaveAttribute(
      'data-pane-tile',
      tabs().focusedPaneId,
    );
    const first = layer.querySelector('[data-pane-tile]')!;
    fireEvent.mouseDown(first);
    expect(tabs().focusedPaneId).toBe(first.getAttribute('data-pane-tile'));
  });

  it('offers presets only when there are some, and starts them in their folder or the workspace one', async () => {
    await threeTabs();
    expect(screen.queryByRole('button', { name: 'New terminal from preset' })).toBeNull();
    const preset = { command: '', env: {}, autoApply: false };
    act(() =>
      useSettingsStore.setState({
        terminalPresets: [
          { ...preset, id: 'p1', name: 'Build', cwd: '/build' },
          { ...preset, id: 'p2', name: 'Here', cwd: '' },
        ],
      }),
    );
    const chevron = screen.getByRole('button', { name: 'New terminal from preset' });
    fireEvent.click(chevron);
    expect(screen.getAllByRole('menuitem').map((m) => m.textContent)).toEqual([
      'New Terminal (default)',
      'Build',
      'Here',
    ]);
    fireEvent.click(screen.getByRole('menuitem', { name: 'Build' }));
    expect(screen.queryByRole('menu')).toBeNull();
    expect(tabs().getActivePane()).toMatchObject({ initialCwd: '/build', presetId: 'p1' });
    fireEvent.click(chevron);
    fireEvent.click(screen.getByRole('menuitem', { name: 'Here' }));
    expect(tabs().getActivePane()).toMatchObject({ initialCwd: '/repo/alpha', presetId: 'p2' });
    fireEvent.click(chevron);
    fireEvent.mouseDown(document.body);
    expect(screen.queryByRole('menu')).toBeNull();
  });
});

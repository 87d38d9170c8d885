import { act, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { AggregateMetrics } from '../bridge';
import { useGitStore } from '../git/git-store';
import { useNotificationsStore } from '../notifications/notifications-store';
import { useTabsStore, type Tab } from '../tabs/tabs-store';
import type { FakeBridge } from '../test/fakeBridge';
import { installFakeBridge } from '../test/installFake';
import { memoryText, severityOf, statusCpuText } from './process-metrics';
import { pollPorts, previewUrl, useDetectedPortsStore, watchAnnouncements, openPreview } from './port-watch';
import { findPaletteAction } from '../keybindings/palette-actions';
import { buildPaletteContext } from '../keybindings/palette-context';
import { useSettingsStore } from '../settings/settings-store';
import { ResourceMonitor } from './ResourceMonitor';
import { StatusBar } from './StatusBar';

const MB = 1048576;

function metrics(cpu: number, mb: number): AggregateMetrics {
  return { total_cpu: cpu, total_memory_bytes: mb * MB, processes: [] };
}

describe('load texts', () => {
  it.each([
    [10, 1536, 'high'],
    [10, 600, 'elevated'],
    [60, 100, 'elevated'],
    [85, 100, 'high'],
    [50, 512, 'normal'],
  ])('%i %% CPU with %i MB is %s', (cpu, mb, severity) => expect(severityOf(cpu, mb * MB)).toBe(severity));

  it.each([
    [1536, '1.5 GB'],
    [1023.6, '1024 MB'],
    [0.4, '0 MB'],
  ])('%f MB reads %s', (mb, text) => expect(memoryText(mb * MB)).toBe(text));

  it.each([
    [4.96, null],
    [5.04, null],
    [5.06, 'CPU 5.1%'],
    [42, 'CPU 42.0%'],
  ])('%f %% CPU reads %s', (cpu, text) => expect(statusCpuText(cpu)).toBe(text));
});

const layout = (id: string, order: number, panes: string[]): Tab => ({
  id,
  workspaceId: id === 'other' ? 'ws2' : 'ws',
  name: id,
  order,
  layout:
    panes.length === 1
      ? (panes[0] as string)
      : { direction: 'row', first: panes[0] as string, second: panes[1] as string, splitPercentage: 50 },
});

describe('status bar and resource monitor', () => {
  let bridge: FakeBridge;
  beforeEach(() => {
    vi.useFakeTimers();
    bridge = installFakeBridge()
      .answer('plugin:app|version', '0.3.0')
      .answer('get_detected_ports', {})
      .on('get_process_metrics', ({ paneIds }) =>
        Object.fromEntries(
          (paneIds as string[]).map((s) => [s, s === 'sA' ? metrics(30, 700) : metrics(1, 10)]),
        ),
      );
    useTabsStore.setState({
      tabs: [
        layout('t1', 0, ['a', 'bbbbbbbbbbbb']),
        {
          id: 'md',
          workspaceId: 'ws',
          name: 'README',
          order: 1,
          layout: 'md',
          markdownInfo: { filePath: '/r.md' },
        },
        {
          id: 'diff',
          workspaceId: 'ws',
          name: 'd',
          order: 2,
          layout: 'diff',
          diffInfo: { repoPath: '/r', filePath: 'x', staged: false, base: 'Unstaged' },
        },
      ],
      panes: {
        a: { id: 'a', type: 'terminal', sessionId: 'sA', initialCwd: '/home/me/web' },
        bbbbbbbbbbbb: { id: 'bbbbbbbbbbbb', type: 'terminal', sessionId: null },
      },
    });
  });
  afterEach(() => {
    vi.useRealTimers();
    useTabsStore.setState(useTabsStore.getInitialState());
    useDetectedPortsStore.setState({ ports: {} });
  });

  const flush = () => act(() => vi.advanceTimersByTimeAsync(0));

  it('counts no editor pane of a layout as a session', async () => {
    act(() =>
      useTabsStore.setState((s) => ({
        tabs: [layout('t1', 0, ['a', 'bbbbbbbbbbbb', 'ed']), ...s.tabs.slice(1)],
        panes: { ...s.panes, ed: { id: 'ed', type: 'editor', sessionId: null } },
      })),
    );
    render(<StatusBar onOpenSettings={() => {}} />);
    await flush();
    expect(screen.getByTestId('statusbar-sessions')).toHaveTextContent('2 sessions');
  });

  it('counts the panes of layout tabs only and shows the totals of the sessions', async () => {
    render(<StatusBar onOpenSettings={() => {}} />);
    await flush();
    expect(screen.getByTestId('statusbar-sessions')).toHaveTextContent('2 sessions');
    expect(screen.getByTestId('statusbar-cpu')).toHaveTextContent('CPU 30.0%');
    expect(screen.getByTestId('statusbar-memory')).toHaveTextContent('700 MB');
    expect(screen.getByTestId('app-version')).toHaveTextContent('v0.3.0');
    expect(bridge.callsOf('get_process_metrics')).toEqual([{ paneIds: ['sA'] }]);
    await act(() => vi.advanceTimersByTimeAsync(15000));
    expect(bridge.callsOf('get_process_metrics')).toHaveLength(2);
  });

  it('the monitor reads a session as soon as it starts, and agrees with the status bar', async () => {
    act(() =>
      useTabsStore.setState((s) => ({ panes: { ...s.panes, a: { ...s.panes.a!, sessionId: null } } })),
    );
    useSettingsStore.setState({ showResourceMonitor: true });
    render(
      <>
        <ResourceMonitor />
        <StatusBar onOpenSettings={() => {}} />
      </>,
    );
    await flush();
    act(() => useTabsStore.getState().setPaneSessionId('a', 'sA'));
    await flush();
    expect(screen.getByRole('button', { name: 'Resource monitor' })).toHaveTextContent('700 MB');
    expect(screen.getByTestId('statusbar-memory')).toHaveTextContent('700 MB');
  });

  it('shows the branch and only the non-zero distances to its upstream', async () => {
    useGitStore.setState({ branch: 'feature/x', ahead: 2, behind: 0 });
    render(<StatusBar onOpenSettings={() => {}} />);
    await flush();
    const bar = screen.getByRole('status');
    expect(screen.getByTestId('statusbar-branch')).toHaveTextContent('feature/x');
    expect(bar).toHaveTextContent('↑2');
    expect(bar).not.toHaveTextContent('↓');
    act(() => useGitStore.setState({ branch: null, ahead: 0, behind: 0 }));
    expect(screen.queryByTestId('statusbar-branch')).toBeNull();
  });

  it('puts no separator after the count when there are no totals to show', async () => {
    useTabsStore.setState(useTabsStore.getInitialState());
    render(<StatusBar onOpenSettings={() => {}} />);
    await flush();
    const bar = screen.getByRole('status');
    expect(screen.getByTestId('statusbar-sessions')).toHaveTextContent('0 sessions');
    expect(bar).not.toHaveTextContent('|');
  });

  it('keeps the last totals when a poll fails', async () => {
    render(<StatusBar onOpenSettings={() => {}} />);
    await flush();
    bridge.fail('get_process_metrics', 'busy');
    await act(() => vi.advanceTimersByTimeAsync(15000));
    expect(screen.getByTestId('statusbar-memory')).toHaveTextContent('700 MB');
  });

  it('lists every pane in the popover and polls fast only while it is open', async () => {
    render(<ResourceMonitor />);
    await flush();
    const button = screen.getByRole('button', { name: 'Resource monitor' });
    expect(button).toHaveTextContent('700 MB');
    expect(button).toHaveAttribute('data-severity', 'elevated');
    fireEvent.click(button);
    await flush();
    const lines = screen.getAllByTestId('resource-monitor-pane').map((l) => l.textContent);
    expect(lines).toEqual(['web30.0%700 MB', 'bbbbbbbb0.0%0 MB']);
    const calls = () => bridge.callsOf('get_process_metrics').length;
    const before = calls();
    await act(() => vi.advanceTimersByTimeAsync(2000));
    expect(calls()).toBe(before + 1);
    fireEvent.click(button);
    await flush();
    const closed = calls();
    await act(() => vi.advanceTimersByTimeAsync(14000));
    expect(calls()).toBe(closed);
  });

  it('"Toggle Resource Monitor" hides it, stops its polls and shows it again', async () => {
    bridge.answer('update_setting', null);
    render(<ResourceMonitor />);
    await flush();
    const toggle = () =>
      act(() => findPaletteAction('toggle-resource-monitor')?.execute(buildPaletteContext()));
    await toggle();
    await flush();
    expect(screen.queryByRole('button', { name: 'Resource monitor' })).toBeNull();
    expect(bridge.callsOf('update_setting')).toEqual([{ key: 'show_resource_monitor', value: '0' }]);
    const polls = bridge.callsOf('get_process_metrics').length;
    await act(() => vi.advanceTimersByTimeAsync(30000));
    expect(bridge.callsOf('get_process_metrics')).toHaveLength(polls);
    await toggle();
    await flush();
    expect(screen.getByRole('button', { name: 'Resource monitor' })).toBeInTheDocument();
    useSettingsStore.setState({ showResourceMonitor: true });
  });

  it('says so when no terminal is open', async () => {
    useTabsStore.setState({ tabs: [], panes: {} });
    render(<ResourceMonitor />);
    fireEvent.click(screen.getByRole('button', { name: 'Resource monitor' }));
    await flush();
    expect(screen.getByText('No active terminals')).toBeInTheDocument();
    expect(bridge.callsOf('get_process_metrics')).toEqual([]);
  });
});

describe('listening ports', () => {
  let bridge: FakeBridge;
  beforeEach(() => {
    bridge = installFakeBridge().answer('plugin:opener|open_url', null);
    useTabsStore.setState({
      tabs: [layout('t1', 0, ['a', 'b']), layout('other', 1, ['c'])],
      panes: {
        a: { id: 'a', type: 'terminal', sessionId: 'sA' },
        b: { id: 'b', type: 'terminal', sessionId: null },
        c: { id: 'c', type: 'terminal', sessionId: 'sC' },
      },
    });
  });
  afterEach(() => {
    useTabsStore.setState(useTabsStore.getInitialState());
    useDetectedPortsStore.setState({ ports: {} });
  });

  it('asks once for every session of every workspace and keeps panes with ports', async () => {
    bridge.answer('get_detected_ports', { sA: [{ port: 5173, pid: 1, address: '127.0.0.1' }], sC: [] });
    await pollPorts();
    expect(bridge.callsOf('get_detected_ports')).toEqual([{ paneIds: ['sA', 'sC'] }]);
    expect(useDetectedPortsStore.getState().ports).toEqual({
      a: [{ port: 5173, pid: 1, address: '127.0.0.1' }],
    });
    bridge.fail('get_detected_ports', 'proc');
    await pollPorts();
    expect(Object.keys(useDetectedPortsStore.getState().ports)).toEqual(['a']);
  });

  it('announces a port once while it stays, and again after it comes back', () => {
    const seen: number[] = [];
    const stop = watchAnnouncements((p) => seen.push(p));
    const set = (ports: number[]) =>
      useDetectedPortsStore.setState({
        ports: { a: ports.map((port) => ({ port, pid: 1, address: '::' })) },
      });
    set([5173]);
    set([5173]);
    set([5173, 8080]);
    set([8080]);
    set([5173, 8080]);
    stop();
    set([]);
    set([3000]);
    expect(seen).toEqual([5173, 8080, 5173]);
  });

  it('says when the preview cannot be opened', async () => {
    bridge.fail('plugin:opener|open_url', 'no browser found');
    openPreview(5173);
    await vi.waitFor(() =>
      expect(useNotificationsStore.getState().notifications.map((n) => [n.level, n.title, n.body])).toEqual([
        ['error', "Couldn't open the preview", 'http://localhost:5173: no browser found'],
      ]),
    );
  });

  it.each([
    [5173, 'http://localhost:5173'],
    [65535, 'http://localhost:65535'],
    [0, null],
    [65536, null],
    [80.5, null],
  ])('port %f previews at %s', async (port, url) => {
    expect(previewUrl(port)).toBe(url);
    openPreview(port);
    await Promise.resolve();
    expect(bridge.callsOf('plugin:opener|open_url')).toEqual(url === null ? [] : [{ url }]);
  });
});

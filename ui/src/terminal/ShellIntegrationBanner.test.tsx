import { act, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { useSettingsStore } from '../settings/settings-store';
import type { FakeBridge } from '../test/fakeBridge';
import { installFakeBridge } from '../test/installFake';
import { kBannerGraceMs, kBannerPollMs, ShellIntegrationBanner } from './ShellIntegrationBanner';
import { terminalModeTrackers } from './terminal-mode-tracker';

describe('ShellIntegrationBanner', () => {
  let bridge: FakeBridge;
  beforeEach(() => {
    vi.useFakeTimers();
    bridge = installFakeBridge();
    useSettingsStore.setState({ terminalAiEnabled: true, terminalAiAutoTrigger: true });
    terminalModeTrackers.register('s1');
  });
  afterEach(() => {
    vi.useRealTimers();
    terminalModeTrackers.unregister('s1');
    useSettingsStore.setState(useSettingsStore.getInitialState());
  });

  const banner = (sessionId: string | null = 's1', onShowSnippet = () => {}) =>
    render(<ShellIntegrationBanner sessionId={sessionId} onShowSnippet={onShowSnippet} />);
  const pass = (ms: number) => act(() => vi.advanceTimersByTime(ms));
  // Settles promises while fake timers run.
  const settle = () => act(() => vi.advanceTimersByTimeAsync(1));

  it('appears after the grace time without prompt marks, and goes once they arrive', () => {
    banner();
    pass(kBannerGraceMs - 1);
    expect(screen.queryByRole('status')).toBeNull();
    pass(1);
    expect(screen.getByRole('status')).toHaveTextContent(
      'AI suggestions are off. Press Ctrl+Space to ask for one, or set up automatic suggestions while you type.',
    );
    terminalModeTrackers.get('s1')?.consumeOutput(new TextEncoder().encode('\x1b]133;A\x07'));
    pass(kBannerPollMs);
    expect(screen.queryByRole('status')).toBeNull();
  });

  it.each<[string, () => void]>([
    ['AI off', () => useSettingsStore.setState({ terminalAiEnabled: false })],
    ['auto-trigger off', () => useSettingsStore.setState({ terminalAiAutoTrigger: false })],
    ['no tracker', () => terminalModeTrackers.unregister('s1')],
  ])('stays hidden with %s', (_name, arrange) => {
    arrange();
    banner();
    pass(kBannerGraceMs);
    expect(screen.queryByRole('status')).toBeNull();
  });

  it('"Not now" dismisses it for the session', () => {
    banner();
    pass(kBannerGraceMs);
    act(() => screen.getByText('Not now').click());
    pass(kBannerPollMs);
    expect(screen.queryByRole('status')).toBeNull();
  });

  it.each<[boolean, string]>([
    [false, 'Done. Restart your shell to activate AI suggestions. (/home/ada/.bashrc)'],
    [true, 'Already set up — restart your shell to activate AI suggestions. (/home/ada/.bashrc)'],
  ])('"Set up" installs (already installed: %s)', async (already, text) => {
    let finish: (v: unknown) => void = () => {};
    bridge.on('install_shell_integration', () => new Promise((r) => (finish = r)));
    banner();
    pass(kBannerGraceMs);
    act(() => screen.getByText('Set up').click());
    expect(screen.getByText('Setting up…')).toBeDisabled();
    finish({ path: '/home/ada/.bashrc', already_installed: already });
    await settle();
    expect(screen.getByRole('status')).toHaveTextContent(text);
    act(() => screen.getByText('Got it').click());
    expect(screen.queryByRole('status')).toBeNull();
  });

  it('shows a failed set-up as an alert with the snippet and dismiss buttons', async () => {
    bridge.fail('install_shell_integration', 'cannot write ~/.bashrc');
    const onShowSnippet = vi.fn();
    banner('s1', onShowSnippet);
    pass(kBannerGraceMs);
    act(() => screen.getByText('Set up').click());
    await settle();
    expect(screen.getByRole('alert')).toHaveTextContent("Couldn't set it up: cannot write ~/.bashrc");
    act(() => screen.getByText('Show me what changes').click());
    expect(onShowSnippet).toHaveBeenCalled();
    act(() => screen.getByText('Dismiss').click());
    expect(screen.queryByRole('alert')).toBeNull();
  });
});

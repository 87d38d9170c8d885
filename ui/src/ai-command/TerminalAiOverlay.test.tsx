import { act, fireEvent, render, screen } from '@testing-library/react';
import { beforeEach, describe, expect, it } from 'vitest';
import type { FakeBridge } from '../test/fakeBridge';
import { useSettingsStore } from '../settings/settings-store';
import { installFakeBridge } from '../test/installFake';
import { useAiCommandStore } from './ai-command-store';
import TerminalAiOverlay from './TerminalAiOverlay';

let bridge: FakeBridge;
const flush = () => act(() => new Promise((r) => setTimeout(r, 0)));

beforeEach(() => {
  bridge = installFakeBridge().answer('write_session', null);
  useSettingsStore.setState({ terminalAiEnabled: true });
  useAiCommandStore.getState().close();
});

describe('TerminalAiOverlay', () => {
  it('asks for the typed request, shows the commands and accepts the pointed one', async () => {
    let release: (v: unknown) => void = () => {};
    bridge.on('terminal_complete', () => new Promise((r) => (release = r)));
    act(() => useAiCommandStore.getState().open('s1', ''));
    render(<TerminalAiOverlay />);
    const input = screen.getByTestId('terminal-ai-input');
    expect(input).toHaveAttribute('placeholder', 'Ask the AI for a command…');
    expect(input).toHaveFocus();
    fireEvent.change(input, { target: { value: 'find big files' } });
    fireEvent.keyDown(input, { key: 'Enter' });
    expect(screen.getByText('Thinking…')).toBeInTheDocument();
    release(['du -sh * | sort -h', 'find . -size +100M']);
    await flush();
    expect(screen.getByRole('listbox', { name: 'AI command suggestions' })).toBeInTheDocument();
    expect(screen.getByTestId('terminal-ai-suggestion-0')).toHaveAttribute('data-selected', 'true');
    fireEvent.mouseEnter(screen.getByTestId('terminal-ai-suggestion-1'));
    expect(screen.getByTestId('terminal-ai-suggestion-1')).toHaveAttribute('aria-selected', 'true');
    fireEvent.click(screen.getByTestId('terminal-ai-suggestion-1'));
    await flush();
    const bytes = new Uint8Array(bridge.callsOf('write_session')[0]!.data as number[]);
    expect(new TextDecoder().decode(bytes)).toBe('find . -size +100M');
    expect(screen.queryByTestId('terminal-ai-overlay')).toBeNull();
  });

  it('edit puts the highlighted command back in the input; an error offers Retry and esc', async () => {
    bridge.answer('terminal_complete', ['git log --oneline']);
    act(() => useAiCommandStore.getState().open('s1', 'git history'));
    render(<TerminalAiOverlay />);
    fireEvent.keyDown(screen.getByTestId('terminal-ai-input'), { key: 'Enter' });
    await flush();
    fireEvent.click(screen.getByTestId('terminal-ai-edit'));
    expect(screen.getByTestId('terminal-ai-input')).toHaveValue('git log --oneline');

    bridge.fail('terminal_complete', 'Model returned no usable command');
    fireEvent.keyDown(screen.getByTestId('terminal-ai-input'), { key: 'Enter' });
    await flush();
    expect(screen.getByText(/⚠ Model returned no usable command/)).toBeInTheDocument();
    fireEvent.click(screen.getByTestId('terminal-ai-retry'));
    await flush();
    expect(bridge.callsOf('terminal_complete').at(-1)!.request).toMatchObject({
      prompt: 'git log --oneline',
    });
    fireEvent.click(screen.getByTestId('terminal-ai-cancel'));
    expect(screen.queryByTestId('terminal-ai-overlay')).toBeNull();
  });
});

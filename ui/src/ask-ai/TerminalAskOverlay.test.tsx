import { act, fireEvent, render, screen } from '@testing-library/react';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import type { ChatStreamEvent } from '../bindings';
import type { FakeBridge } from '../test/fakeBridge';
import { installFakeBridge } from '../test/installFake';
import { TerminalRegistry } from '../terminal/terminal-registry';
import { useInlineAiStore } from './inline-ai-store';
import TerminalAskOverlay from './TerminalAskOverlay';

let bridge: FakeBridge;

beforeEach(() => {
  bridge = installFakeBridge()
    .answer('get_provider_key_status', true)
    .answer('cancel_chat_stream', null)
    .answer('write_session', null)
    .on('chat_stream', () => new Promise(() => {}));
  useInlineAiStore.getState().close();
});

async function askAndAnswer(question: string, answer: string) {
  const input = screen.getByTestId('terminal-ask-input');
  fireEvent.change(input, { target: { value: question } });
  await act(async () => {
    fireEvent.keyDown(input, { key: 'Enter' });
    await new Promise((r) => setTimeout(r, 0));
  });
  const channel = bridge.channelOf<ChatStreamEvent>('chat_stream');
  act(() => channel.send({ type: 'Text', data: { delta: answer } }));
  return channel;
}

describe('TerminalAskOverlay', () => {
  it('streams the answer, then offers its one-line commands; a command with a carriage return stays disabled', async () => {
    act(() => useInlineAiStore.getState().open('s1'));
    render(<TerminalAskOverlay />);
    expect(screen.getByTestId('terminal-ask-input')).toHaveAttribute('placeholder', 'Ask the AI…');
    const channel = await askAndAnswer('list?', 'Try:\n```bash\nls -la\n```\n```sh\nls\rrm -rf ~\n```');
    expect(screen.getByTestId('terminal-ask-answer')).toHaveTextContent('Try:');
    expect(screen.queryByTestId('terminal-ask-insert-0')).toBeNull();
    act(() => channel.send({ type: 'Stop', data: { reason: 'end_turn' } }));
    expect(screen.getByTestId('terminal-ask-insert-0')).toHaveTextContent('ls -la⏎ insert');
    expect(screen.getByTestId('terminal-ask-insert-1')).toBeDisabled();
    expect(screen.getByTestId('terminal-ask-input')).toHaveAttribute('placeholder', 'Ask a follow-up…');

    // A follow-up hides the buttons until its own answer is in.
    const next = await askAndAnswer('more?', '```\npwd\n```');
    expect(screen.queryByTestId('terminal-ask-insert-0')).toBeNull();
    act(() => next.send({ type: 'Stop', data: { reason: 'end_turn' } }));
    expect(screen.getByTestId('terminal-ask-insert-0')).toHaveTextContent('pwd');
    expect(screen.queryByTestId('terminal-ask-insert-1')).toBeNull();

    await act(async () => fireEvent.click(screen.getByTestId('terminal-ask-insert-0')));
    const bytes = bridge.callsOf('write_session')[0]!.data as number[];
    expect(new TextDecoder().decode(new Uint8Array(bytes))).toBe('pwd');
    expect(screen.queryByTestId('terminal-ask-overlay')).toBeNull();
  });

  it('keeps the keyboard while the answer streams; Enter asks nothing more and Escape stops it and gives the terminal the keyboard', async () => {
    const focus = vi.spyOn(TerminalRegistry, 'focus').mockImplementation(() => {});
    act(() => useInlineAiStore.getState().open('s1'));
    render(<TerminalAskOverlay />);
    await askAndAnswer('why?', 'Because');
    const input = screen.getByTestId('terminal-ask-input');
    expect(document.activeElement).toBe(input);
    fireEvent.change(input, { target: { value: 'again' } });
    fireEvent.keyDown(input, { key: 'Enter' });
    expect(bridge.callsOf('chat_stream')).toHaveLength(1);
    fireEvent.keyDown(document.activeElement as Element, { key: 'Escape' });
    expect(bridge.callsOf('cancel_chat_stream')).toHaveLength(1);
    expect(screen.queryByTestId('terminal-ask-overlay')).toBeNull();
    expect(focus).toHaveBeenCalledWith('s1');
    focus.mockRestore();
  });

  it('keeps the text streamed before an error, the error under it, and closes on Escape or a press outside', async () => {
    act(() => useInlineAiStore.getState().open('s1'));
    render(<TerminalAskOverlay />);
    const channel = await askAndAnswer('q', 'Half an answ');
    act(() => channel.send({ type: 'Error', data: { message: 'HTTP 401' } }));
    const answer = screen.getByText('Half an answ');
    const error = screen.getByText(/⚠ HTTP 401/);
    expect(answer.compareDocumentPosition(error) & Node.DOCUMENT_POSITION_FOLLOWING).toBeTruthy();
    expect(screen.getAllByText(/HTTP 401/)).toHaveLength(1);
    fireEvent.keyDown(screen.getByTestId('terminal-ask-input'), { key: 'Escape' });
    expect(screen.queryByTestId('terminal-ask-overlay')).toBeNull();
    act(() => useInlineAiStore.getState().open('s1'));
    fireEvent.mouseDown(document.body);
    expect(screen.queryByTestId('terminal-ask-overlay')).toBeNull();
  });

  it('keeps a question refused for want of a key in the field, to ask again once one is added', async () => {
    bridge.answer('get_provider_key_status', false);
    act(() => useInlineAiStore.getState().open('s1'));
    render(<TerminalAskOverlay />);
    const input = screen.getByTestId('terminal-ask-input');
    fireEvent.change(input, { target: { value: 'what is in this folder' } });
    await act(async () => {
      fireEvent.keyDown(input, { key: 'Enter' });
      await new Promise((r) => setTimeout(r, 0));
    });
    expect(screen.getByText(/No API key configured/)).toBeInTheDocument();
    expect(input).toHaveValue('what is in this folder');
    expect(bridge.callsOf('chat_stream')).toEqual([]);
  });
});

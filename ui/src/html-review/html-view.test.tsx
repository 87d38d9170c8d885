import { act, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { saveAndReport } from '../editor/editor-commands';
import { installFakeBridge } from '../test/installFake';
import { readFrameMessage } from './frame-messages';
import HtmlView from './HtmlView';
import { kResolveArmMs } from './ThreadPopup';
import { kTakeUserSaveKeys } from './user-input';
import { ViewScriptsControl } from './ViewScriptsControl';

vi.mock('../editor/editor-commands', () => ({ saveAndReport: vi.fn(async () => {}) }));

describe('View frame messages', () => {
  const frameWindow = {} as Window;
  const from = (data: unknown, source: unknown = frameWindow) =>
    readFrameMessage(new MessageEvent('message', { data, source: source as Window }), frameWindow, 'k1');

  it.each([
    ['another window', { type: 'quor-review', action: 'resolve', id: 'a' }, window],
    ['an unknown action', { type: 'quor-review', action: 'invoke', command: 'write_file' }, undefined],
    ['a wrong type', { type: 'other', action: 'resolve', id: 'a' }, undefined],
    ['a menu without a quote', { type: 'quor-review', action: 'menu', x: 1, y: 2, anchor: {} }, undefined],
    [
      'an overlong prefix',
      { type: 'quor-review', action: 'menu', x: 1, y: 2, anchor: { quote: 'q', prefix: 'p'.repeat(33) } },
      undefined,
    ],
    ['a non-numeric position', { type: 'quor-review', action: 'scroll', y: 'top' }, undefined],
    // The document's own scripts can post these; only the helper holds the key.
    ['a save without the key', { type: 'quor-review', action: 'save' }, undefined],
    ['a save with another key', { type: 'quor-review', action: 'save', key: 'k2' }, undefined],
    // No message resolves: the page's scripts may know the key.
    ['a resolve without the key', { type: 'quor-review', action: 'resolve', id: 'a' }, undefined],
    ['a resolve with the key', { type: 'quor-review', action: 'resolve', id: 'a', key: 'k1' }, undefined],
    ['an open without a place', { type: 'quor-review', action: 'open', id: 'a', x: 1 }, undefined],
    [
      'an open of an overlong id',
      { type: 'quor-review', action: 'open', id: 'i'.repeat(201), x: 1, y: 2 },
      undefined,
    ],
    ['an open at no number', { type: 'quor-review', action: 'open', id: 'a', x: NaN, y: 2 }, undefined],
  ])('drops %s', (_name, data, source) => {
    expect(from(data, source ?? frameWindow)).toBeNull();
  });

  it('takes a save that carries the key, and an open with its thread and place', () => {
    expect(from({ type: 'quor-review', action: 'save', key: 'k1' })).toEqual({
      type: 'quor-review',
      action: 'save',
    });
    expect(from({ type: 'quor-review', action: 'open', id: 'a', x: 3, y: 4, extra: 1 })).toEqual({
      type: 'quor-review',
      action: 'open',
      id: 'a',
      x: 3,
      y: 4,
    });
  });

  it('takes a menu request and keeps only the anchor fields', () => {
    expect(
      from({
        type: 'quor-review',
        action: 'menu',
        x: 3,
        y: 4,
        anchor: { quote: 'q', suffix: 's', extra: 1 },
      }),
    ).toEqual({ type: 'quor-review', action: 'menu', x: 3, y: 4, anchor: { quote: 'q', suffix: 's' } });
  });
});

describe('HTML view', () => {
  it('shows the page in a frame that may run scripts but not share our origin', async () => {
    installFakeBridge().answer('get_username', 'bob');
    render(<HtmlView filePath="/a.html" content="<html><body><p>Hi</p></body></html>" />);
    // No frame with a blank document while the file is read: it comes with its page.
    expect(screen.queryByTestId('html-view')).toBeNull();
    expect(screen.getByRole('region', { name: 'HTML view' }).getAttribute('aria-busy')).toBe('true');
    const frame = await screen.findByTestId('html-view');
    expect(frame.getAttribute('sandbox')).toBe('allow-scripts');
    expect(frame.getAttribute('srcdoc')).toContain('<p>Hi</p>');
    await waitFor(() => expect(screen.getByTestId('comment-rail')).toBeTruthy());
  });

  it('tells the user when the stored comments cannot be read', async () => {
    installFakeBridge().answer('get_username', '');
    render(
      <HtmlView
        filePath="/b.html"
        content={'<body><script type="application/json" id="quor-comments">nope</script></body>'}
      />,
    );
    expect((await screen.findByRole('alert')).textContent).toBe('The embedded comment block is corrupt.');
  });

  it("runs the file's scripts only once they are allowed for that file", async () => {
    installFakeBridge().answer('get_username', '');
    const policy = (path: string) =>
      screen
        .getByTestId(`frame-${path}`)
        .querySelector('iframe')!
        .getAttribute('srcdoc')!
        .includes('http-equiv="Content-Security-Policy"');
    const page = '<html><body><script>for(;;){}</script></body></html>';
    render(
      <>
        <ViewScriptsControl path="/c.html" />
        <div data-testid="frame-/c.html">
          <HtmlView filePath="/c.html" content={page} />
        </div>
        <div data-testid="frame-/d.html">
          <HtmlView filePath="/d.html" content={page} />
        </div>
      </>,
    );
    expect(screen.getByText('Scripts blocked')).toBeTruthy();
    await waitFor(() => expect([policy('/c.html'), policy('/d.html')]).toEqual([true, true]));
    fireEvent.click(screen.getByRole('button', { name: 'Allow scripts for this file' }));
    expect(screen.getByText('Scripts allowed')).toBeTruthy();
    expect([policy('/c.html'), policy('/d.html')]).toEqual([false, true]);
    fireEvent.click(screen.getByRole('button', { name: 'Block scripts' }));
    expect([policy('/c.html'), policy('/d.html')]).toEqual([true, true]);
  });
});

describe('a resolve or a save from the View frame', () => {
  const pageOf = (ids: string[]) =>
    '<html><body><p>Keep me</p><script type="application/json" id="quor-comments">' +
    JSON.stringify(
      ids.map((id) => ({
        id,
        anchor: { quote: 'Keep me' },
        kind: 'comment',
        thread: [{ author: 'ana', text: 'Stay', ts: '' }],
      })),
    ) +
    '</script></body></html>';
  const box = { left: 10, top: 20, width: 600, height: 200, right: 610, bottom: 220 };

  // The View with the native side answering whether the user pressed the save keys.
  async function shown(pressed: { saveKeys?: boolean } = {}, ids = ['t1']) {
    const bridge = installFakeBridge()
      .answer('get_username', 'bob')
      .answer(kTakeUserSaveKeys, pressed.saveKeys ?? false);
    render(<HtmlView filePath="/r.html" content={pageOf(ids)} />);
    const frame = (await screen.findByTestId('html-view')) as HTMLIFrameElement;
    vi.spyOn(frame, 'getBoundingClientRect').mockReturnValue(box as DOMRect);
    vi.spyOn(frame.parentElement!, 'getBoundingClientRect').mockReturnValue({ left: 4, top: 5 } as DOMRect);
    await waitFor(() => expect(document.querySelector('[data-comment-id="t1"]')).not.toBeNull());
    await waitFor(() => expect(frame.getAttribute('srcdoc')).toContain('var K='));
    const key = /var K="([0-9a-f]+)"/.exec(frame.getAttribute('srcdoc') ?? '')![1];
    const post = async (data: Record<string, unknown>) => {
      await act(async () => {
        window.dispatchEvent(
          new MessageEvent('message', {
            data: { type: 'quor-review', key, ...data },
            source: frame.contentWindow,
          }),
        );
        await new Promise((r) => setTimeout(r, 0));
      });
    };
    const asked = (command: string) => bridge.calls.filter((c) => c.command === command);
    return { frame, post, asked };
  }
  const inRail = () => document.querySelector('[data-comment-id="t1"]') !== null;
  const popup = () => screen.queryByRole('dialog', { name: 'Comment' });
  let now = 1000;
  beforeEach(() => {
    now = 1000;
    vi.spyOn(performance, 'now').mockImplementation(() => now);
  });
  afterEach(() => vi.mocked(performance.now).mockRestore());

  it('no message of the frame resolves, with the key or through the page hook', async () => {
    const { post } = await shown();
    await post({ action: 'resolve', id: 't1' });
    await post({ action: 'open', id: 't1', x: 50, y: 60 });
    now += 10 * kResolveArmMs;
    await post({ action: 'resolve', id: 't1' });
    expect(inRail()).toBe(true);
    expect(popup()).not.toBeNull();
  });

  it("draws the thread's popup over the frame where the page said, and its Resolve takes a press only after a moment", async () => {
    const { post } = await shown();
    await post({ action: 'open', id: 't1', x: 50, y: 60 });
    const dialog = popup()!;
    // The frame's place in the view plus the runtime's place for the point.
    expect([dialog.style.left, dialog.style.top]).toEqual(['56px', '85px']);
    expect(dialog.textContent).toContain('Stay');
    const resolve = within(dialog).getByRole('button', { name: 'Resolve' });
    now += kResolveArmMs - 1;
    fireEvent.click(resolve);
    expect(inRail()).toBe(true);
    // Shown again at another place: the wait starts over.
    await post({ action: 'open', id: 't1', x: 900, y: 0 });
    expect(popup()!.style.left).toBe(`${10 - 4 + 600 - 340}px`);
    now += kResolveArmMs - 1;
    fireEvent.click(within(popup()!).getByRole('button', { name: 'Resolve' }));
    expect(inRail()).toBe(true);
    now += 1;
    fireEvent.click(within(popup()!).getByRole('button', { name: 'Resolve' }));
    await waitFor(() => expect(inRail()).toBe(false));
    expect(popup()).toBeNull();
  });

  it('a click in the page closes the popup; a press of a pointer held before the wait ended does not resolve', async () => {
    const { post } = await shown();
    await post({ action: 'open', id: 't1', x: 50, y: 60 });
    const resolve = within(popup()!).getByRole('button', { name: 'Resolve' });
    fireEvent.pointerDown(resolve);
    now += kResolveArmMs;
    fireEvent.click(resolve, { detail: 1 });
    expect(inRail()).toBe(true);
    await post({ action: 'click' });
    expect(popup()).toBeNull();
  });

  it('opened from a card of the rail, the popup takes the keyboard; Escape closes it and gives it back', async () => {
    const { post } = await shown();
    const card = document.querySelector<HTMLElement>('[data-comment-id="t1"]')!;
    card.focus();
    fireEvent.keyDown(card, { key: 'Enter' });
    await post({ action: 'open', id: 't1', x: 50, y: 60 });
    expect(document.activeElement).toBe(popup());
    fireEvent.keyDown(popup()!, { key: 'Escape' });
    expect(popup()).toBeNull();
    expect(document.activeElement).toBe(card);
    // Opened by the page alone, the popup leaves the keyboard where it is.
    await post({ action: 'open', id: 't1', x: 50, y: 60 });
    expect(document.activeElement).toBe(card);
  });

  const card = (id: string) => document.querySelector<HTMLElement>(`[data-comment-id="${id}"]`);
  it.each([
    ['the next card', ['t1', 't2', 't3'], 't2', 't3'],
    ['the card before, when it was the last', ['t1', 't2'], 't2', 't1'],
    ['the rail, when no card is left', ['t1'], 't1', null],
  ])(
    'resolved by keyboard from a popup opened from its card, the thread hands the keyboard to %s',
    async (_name, ids, gone, next) => {
      const { post } = await shown({}, ids);
      card(gone)!.focus();
      fireEvent.keyDown(card(gone)!, { key: 'Enter' });
      await post({ action: 'open', id: gone, x: 50, y: 60 });
      const resolve = within(popup()!).getByRole('button', { name: 'Resolve' });
      resolve.focus();
      now += kResolveArmMs;
      // A key's click has no pointer press and a detail of 0.
      fireEvent.click(resolve, { detail: 0 });
      await waitFor(() => expect(card(gone)).toBeNull());
      const rail = screen.getByTestId('comment-rail');
      expect(document.activeElement).toBe(next === null ? rail : card(next));
      expect(document.activeElement).not.toBe(document.body);
    },
  );

  it('Escape in a popup whose card is gone gives the keyboard to the rail', async () => {
    const { post } = await shown({}, ['t1', 't2']);
    card('t1')!.focus();
    fireEvent.keyDown(card('t1')!, { key: 'Enter' });
    await post({ action: 'open', id: 't1', x: 50, y: 60 });
    // The card that opened it goes (resolved from elsewhere) while the popup of another thread is open.
    await post({ action: 'open', id: 't2', x: 50, y: 60 });
    popup()!.focus();
    act(() => card('t1')!.remove());
    fireEvent.keyDown(popup()!, { key: 'Escape' });
    expect(popup()).toBeNull();
    expect(document.activeElement).toBe(screen.getByTestId('comment-rail'));
  });

  it.each([
    ['the user pressed the save keys in the frame', true, true, true],
    ['no press of the save keys is left', true, false, false],
    ['the frame does not have the focus', false, true, false],
  ])('a save when %s', async (_name, focused, saveKeys, saved) => {
    vi.mocked(saveAndReport).mockClear();
    const { frame, post } = await shown({ saveKeys });
    if (focused) frame.focus();
    await post({ action: 'save' });
    expect(vi.mocked(saveAndReport).mock.calls).toEqual(saved ? [['/r.html']] : []);
  });

  it("takes the interface's own save keys, so the frame cannot spend them", async () => {
    const { asked } = await shown({});
    window.dispatchEvent(new KeyboardEvent('keydown', { key: 's', ctrlKey: true }));
    window.dispatchEvent(new KeyboardEvent('keydown', { key: 's' }));
    expect(asked(kTakeUserSaveKeys).length).toBe(1);
  });
});

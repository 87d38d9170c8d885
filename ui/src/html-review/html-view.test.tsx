import { act, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import { saveAndReport } from '../editor/editor-commands';
import { installFakeBridge } from '../test/installFake';
import { readFrameMessage } from './frame-messages';
import HtmlView from './HtmlView';
import { kTakeUserClick, kTakeUserSaveKeys } from './user-input';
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
    ['a resolve without the key', { type: 'quor-review', action: 'resolve', id: 'a' }, undefined],
    ['a resolve with an empty key', { type: 'quor-review', action: 'resolve', id: 'a', key: '' }, undefined],
  ])('drops %s', (_name, data, source) => {
    expect(from(data, source ?? frameWindow)).toBeNull();
  });

  it('takes a save and a resolve that carry the key', () => {
    expect(from({ type: 'quor-review', action: 'save', key: 'k1' })).toEqual({
      type: 'quor-review',
      action: 'save',
    });
    expect(from({ type: 'quor-review', action: 'resolve', id: 'a', key: 'k1' })).toEqual({
      type: 'quor-review',
      action: 'resolve',
      id: 'a',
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
  const page =
    '<html><body><p>Keep me</p><script type="application/json" id="quor-comments">' +
    JSON.stringify([{ id: 't1', anchor: { quote: 'Keep me' }, kind: 'comment', thread: [] }]) +
    '</script></body></html>';
  const box = { left: 10, top: 20, width: 300, height: 200, right: 310, bottom: 220 };

  // The View with the native side answering whether the user pressed.
  async function shown(pressed: { click?: boolean; saveKeys?: boolean }) {
    const bridge = installFakeBridge()
      .answer('get_username', 'bob')
      .answer(kTakeUserClick, pressed.click ?? false)
      .answer(kTakeUserSaveKeys, pressed.saveKeys ?? false);
    render(<HtmlView filePath="/r.html" content={page} />);
    const frame = (await screen.findByTestId('html-view')) as HTMLIFrameElement;
    vi.spyOn(frame, 'getBoundingClientRect').mockReturnValue(box as DOMRect);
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

  it.each([
    ['the user clicked in the frame', true, true],
    ['no click of the user is left', false, false],
  ])('a resolve when %s', async (_name, click, resolved) => {
    const { post, asked } = await shown({ click });
    await post({ action: 'resolve', id: 't1' });
    expect(asked(kTakeUserClick).map((c) => c.args)).toEqual([{ x: 10, y: 20, width: 300, height: 200 }]);
    expect(document.querySelector('[data-comment-id="t1"]') === null).toBe(resolved);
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

  it("takes the interface's own presses over the frame and its own save keys, so the frame cannot spend them", async () => {
    const { asked } = await shown({});
    const press = (x: number, y: number, button = 0) =>
      document.body.dispatchEvent(
        new MouseEvent('pointerdown', { bubbles: true, clientX: x, clientY: y, button }),
      );
    press(100, 100); // a menu over the frame
    press(5, 100); // beside the frame
    press(100, 100, 2);
    window.dispatchEvent(new KeyboardEvent('keydown', { key: 's', ctrlKey: true }));
    window.dispatchEvent(new KeyboardEvent('keydown', { key: 's' }));
    expect(asked(kTakeUserClick).length).toBe(1);
    expect(asked(kTakeUserSaveKeys).length).toBe(1);
  });
});

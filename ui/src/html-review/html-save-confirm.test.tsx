import { act, fireEvent, render, screen } from '@testing-library/react';
import { beforeEach, describe, expect, it } from 'vitest';
import { saveWithConfirm } from '../editor/editor-commands';
import { useEditorBuffersStore } from '../editor/editor-buffers-store';
import { installFakeBridge } from '../test/installFake';
import { HtmlSaveGuard } from './HtmlSaveGuard';
import { needsHtmlSaveConfirm, useHtmlSaveConfirmStore } from './html-save-confirm-store';

const reviewed = '<body><p>x</p><script type="application/json" id="quor-comments">[]</script></body>';
let disk: Map<string, string>;
// The dialog loads on first use.
const kLoad = { timeout: 5000 };

beforeEach(() => {
  useHtmlSaveConfirmStore.setState({ pendingPath: null, resolve: null, acknowledged: new Set() });
  useEditorBuffersStore.setState({ buffers: [], activePath: null, recentPaths: [], anyDirty: false });
  disk = new Map();
  installFakeBridge()
    .on('read_file', ({ path }) => disk.get(path as string) ?? '')
    .on('write_file', ({ path, content }) => {
      disk.set(path as string, content as string);
      return null;
    });
});

describe('which saves ask first', () => {
  it.each([
    ['/d/r.html', reviewed, true],
    ['/d/R.HTM', reviewed, true],
    ['/d/r.xhtml', reviewed, false],
    ['/d/r.html.bak', reviewed, false],
    ['/d/plain.html', '<p>no comments</p>', false],
    // Only the attribute as this interface writes it counts.
    ['/d/single.html', "<script id='quor-comments'></script>", false],
  ])('%s', (path, content, asks) => {
    expect(needsHtmlSaveConfirm(path, content)).toBe(asks);
  });

  it('a second question answers the first one no', async () => {
    const store = useHtmlSaveConfirmStore.getState();
    const first = store.request('/a.html');
    const second = store.request('/b.html');
    expect(await first).toBe(false);
    expect(useHtmlSaveConfirmStore.getState().pendingPath).toBe('/b.html');
    useHtmlSaveConfirmStore.getState().confirm(false);
    expect(await second).toBe(true);
  });
});

describe('saving a reviewed HTML file', () => {
  const path = '/d/review.html';
  const edit = () => {
    useEditorBuffersStore.getState().openBuffer(path, 'review.html');
    useEditorBuffersStore.getState().updateContent(path, reviewed);
  };
  const save = async () => {
    let done = false;
    const saving = saveWithConfirm(path).then(() => (done = true));
    await act(async () => {});
    return { saving, done: () => done };
  };

  it('Cancel leaves the buffer dirty and the disk untouched; the ticked box stays for the next question', async () => {
    render(<HtmlSaveGuard />);
    edit();
    const { saving } = await save();
    expect((await screen.findByText('review.html', {}, kLoad)).className).toContain('font-medium');
    fireEvent.click(screen.getByRole('checkbox', { name: "Don't remind me again for this file" }));
    fireEvent.click(screen.getByRole('button', { name: 'Cancel' }));
    await act(() => saving);
    expect(disk.has(path)).toBe(false);
    expect(useEditorBuffersStore.getState().getBuffer(path)?.dirty).toBe(true);
    expect(screen.queryByRole('dialog')).toBeNull();

    await save();
    expect(
      await screen.findByRole('checkbox', { name: "Don't remind me again for this file" }, kLoad),
    ).toBeChecked();
  });

  it('"Save with comments" with the box ticked saves and does not ask again for that file', async () => {
    render(<HtmlSaveGuard />);
    edit();
    const first = await save();
    await screen.findByText('Your comments will be saved inside this HTML', {}, kLoad);
    const box = screen.getByRole('checkbox', { name: "Don't remind me again for this file" });
    if (!(box as HTMLInputElement).checked) fireEvent.click(box);
    fireEvent.click(screen.getByRole('button', { name: 'Save with comments' }));
    await act(() => first.saving);
    expect(disk.get(path)).toBe(reviewed);

    useEditorBuffersStore.getState().updateContent(path, reviewed + '\n');
    const second = await save();
    await act(() => second.saving);
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(disk.get(path)).toBe(reviewed + '\n');

    // Another reviewed file still asks.
    expect(needsHtmlSaveConfirm('/d/other.html', reviewed)).toBe(true);
  });

  it('without "Don\'t remind me" the next save asks again', async () => {
    render(<HtmlSaveGuard />);
    edit();
    const first = await save();
    fireEvent.click(await screen.findByRole('button', { name: 'Save with comments' }, kLoad));
    await act(() => first.saving);
    useEditorBuffersStore.getState().updateContent(path, reviewed + ' ');
    const second = await save();
    await screen.findByRole('dialog', {}, kLoad);
    expect(second.done()).toBe(false);
  });
});

import { fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { useEditorBuffersStore } from '../editor/editor-buffers-store';
import { useReviewStore } from '../review-comments/review-store';
import { installFakeBridge } from '../test/installFake';
import PlanSurface from './PlanSurface';

const path = '/p/plan.mdx';
const plan = [
  '---',
  'title: T',
  '---',
  '',
  'Intro *text*.',
  '',
  '<Callout tone="warning" owner={team.lead}>',
  'Body',
  '</Callout>',
  '',
  '| a | b |',
  '|---|---|',
  '| 1 | 2 |',
  '',
].join('\n');

const bufferText = () => useEditorBuffersStore.getState().getBuffer(path)!.content;

function mount(text: string) {
  const bridge = installFakeBridge().answer('get_username', 'ana');
  bridge.fail('read_file', 'Failed to stat file: No such file or directory');
  bridge.answer('write_file', null);
  useEditorBuffersStore.setState({ buffers: [], activePath: null });
  useEditorBuffersStore.getState().openBuffer(path, text);
  const view = render(<PlanSurface content={text} filePath={path} isDark />);
  // The buffer's text coming back, as the editor pane hands it over.
  const follow = () => view.rerender(<PlanSurface content={bufferText()} filePath={path} isDark />);
  return { bridge, view, follow };
}

beforeEach(() => {
  useReviewStore.setState({ byFile: {}, corrupt: {} });
});

describe('the plan surface', () => {
  it('counts blocks, gives forms to structured blocks and keeps lossy ones read-only', () => {
    mount(plan);
    expect(screen.getByText('3 blocks')).toBeInTheDocument();
    expect(screen.getByTestId('component-editor-callout')).toBeInTheDocument();
    expect(screen.getAllByTestId('rich-text-editor')).toHaveLength(1);
    expect(screen.getByText('Read-only — edit in Raw mode.')).toBeInTheDocument();
  });

  it('a form choice rewrites that element alone in the buffer', () => {
    const { follow } = mount(plan);
    fireEvent.change(screen.getByTestId('component-editor-tone'), { target: { value: 'risk' } });
    expect(bufferText()).toBe(
      plan.replace('<Callout tone="warning" owner={team.lead}>', '<Callout tone="risk" owner={team.lead}>'),
    );
    follow();
    // Its own text coming back does not start the editors afresh.
    expect(screen.getByTestId('component-editor-tone')).toHaveValue('risk');
  });

  it('an outside change is read afresh, also when it goes back to the text first read', () => {
    const { view, follow } = mount(plan);
    fireEvent.change(screen.getByTestId('component-editor-body'), { target: { value: 'Changed' } });
    follow();
    // An undo elsewhere, back to the opened text: the form must not keep showing the edit.
    view.rerender(<PlanSurface content={plan} filePath={path} isDark />);
    expect(screen.getByTestId('component-editor-body')).toHaveValue('Body');
    view.rerender(<PlanSurface content="One block only." filePath={path} isDark />);
    expect(screen.getByText('1 block')).toBeInTheDocument();
  });

  it('Edit draws an image off the machine as its alt text, as Review does, and keeps it in the text', async () => {
    const text = 'See ![tracker](https://e.org/p.png?d=1) and ![local](pics/a.png) here.\n';
    mount(text);
    const editor = await screen.findByTestId('rich-text-editor');
    await waitFor(() => expect(editor.querySelector('img[alt="local"]')).not.toBeNull());
    expect([...editor.querySelectorAll('img')].map((i) => i.getAttribute('src'))).toEqual(['pics/a.png']);
    expect(editor.querySelector('.md-remote-image')?.textContent).toBe('tracker');
    expect(bufferText()).toBe(text);
  });

  it('offers a task list for editing, drawing its marks as boxes', async () => {
    const text = 'Steps:\n\n- [ ] Write the parser\n- [x] Ship it\n';
    mount(text);
    const editor = await screen.findByTestId('rich-text-editor');
    await waitFor(() => expect(within(editor).getAllByRole('checkbox')).toHaveLength(2));
    expect(
      within(editor)
        .getAllByRole('checkbox')
        .map((b) => (b as HTMLInputElement).checked),
    ).toEqual([false, true]);
    expect(editor.textContent).not.toContain('[');
    expect(bufferText()).toBe(text);
  });

  it('shows the parser error and the source when the text is not MDX', () => {
    mount('Broken <Callout\n');
    expect(screen.getByRole('alert').textContent).toMatch(
      /^MDX parse failed\. Use Raw mode to edit the source\. ./,
    );
    expect(screen.getByText('Broken <Callout')).toBeInTheDocument();
  });

  it('a right-click below the last block anchors to it at the bottom, and the question is stored', async () => {
    const { bridge } = mount('First.\n\n<Callout>\nLast\n</Callout>\n');
    fireEvent.click(screen.getByRole('button', { name: 'Review' }));
    const last = document.querySelector<HTMLElement>('[data-block-id^="Callout"]')!;
    last.getBoundingClientRect = () => DOMRect.fromRect({ x: 10, y: 100, width: 200, height: 50 });
    document.querySelector<HTMLElement>('[data-block-id="rich-1"]')!.getBoundingClientRect = () =>
      DOMRect.fromRect({ x: 10, y: 0, width: 200, height: 50 });
    await waitFor(() => expect(bridge.callsOf('read_file')).toHaveLength(1));
    fireEvent.contextMenu(document.querySelector('.plan-column')!, { clientX: 60, clientY: 400 });
    fireEvent.click(screen.getByRole('button', { name: 'Question' }));
    expect(screen.getByTestId('review-draft-text')).toHaveAttribute(
      'placeholder',
      'Add question… (Enter to add, Esc to cancel)',
    );
    fireEvent.change(screen.getByTestId('review-draft-text'), { target: { value: 'Why last?' } });
    fireEvent.keyDown(screen.getByTestId('review-draft-text'), { key: 'Enter' });
    await waitFor(() => expect(bridge.callsOf('write_file')).toHaveLength(1));
    const written = JSON.parse(bridge.callsOf('write_file')[0]!.content as string) as {
      threads: { anchor: unknown }[];
    };
    expect(written.threads[0]!.anchor).toEqual({
      anchorKind: 'block',
      blockId: last.dataset.blockId,
      offsetRatioX: 0.25,
      offsetRatioY: 1,
    });
    expect(bufferText()).toBe('First.\n\n<Callout>\nLast\n</Callout>\n');
  });

  it('tells of an unreadable comments file and reads it again on request', async () => {
    const bridge = installFakeBridge().answer('get_username', 'ana').answer('read_file', '{oops');
    useEditorBuffersStore.getState().openBuffer(path, 'Text.');
    render(<PlanSurface content="Text." filePath={path} isDark />);
    const banner = await screen.findByTestId('plan-comments-corrupt');
    expect(banner.textContent).toMatch(/^The comments file could not be read: .*JSON/);
    bridge.answer('read_file', '{"version": 1, "threads": []}');
    fireEvent.click(screen.getByRole('button', { name: 'Read again' }));
    await waitFor(() => expect(screen.queryByTestId('plan-comments-corrupt')).toBeNull());
  });
});

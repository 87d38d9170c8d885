import { render, screen, waitFor } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import type { FakeBridge } from '../test/fakeBridge';
import { installFakeBridge } from '../test/installFake';
import { DiffView } from './DiffView';
import { EditorDiffMode, repoRelativePath } from './EditorDiffMode';
import { kExactCellBudget, localPatch, patchCounts, usesExactTable } from './local-patch';

// The renderer needs a real layout; its own drawing is checked in the browser.
vi.mock('./PatchView', () => ({
  default: ({ patch, mode }: { patch: string; mode: string }) => (
    <pre data-testid="patch-view" data-mode={mode}>
      {patch}
    </pre>
  ),
}));

let bridge: FakeBridge;
beforeEach(() => {
  bridge = installFakeBridge();
});

describe('local patch', () => {
  it.each<[string, string, string, string[]]>([
    ['equal texts', 'a\nb', 'a\nb', []],
    [
      'a changed line: the addition before the removal',
      'a\nb',
      'a\nc',
      ['diff --git a/x.ts b/x.ts', '--- a/x.ts', '+++ b/x.ts', '@@ -1,2 +1,2 @@', ' a', '+c', '-b'],
    ],
    [
      'an empty text made one line',
      '',
      'x',
      ['diff --git a/x.ts b/x.ts', '--- a/x.ts', '+++ b/x.ts', '@@ -0,0 +1,1 @@', '+x'],
    ],
    [
      'line ends of every kind read alike',
      'a\r\nb\rc\n',
      'a\nb\nc\nd\n',
      [
        'diff --git a/x.ts b/x.ts',
        '--- a/x.ts',
        '+++ b/x.ts',
        '@@ -1,4 +1,5 @@',
        ' a',
        ' b',
        ' c',
        '+d',
        ' ',
      ],
    ],
  ])('%s', (_name, before, after, lines) => {
    expect(localPatch(before, after, 'x.ts')).toBe(lines.map((l) => l + '\n').join(''));
  });

  it('writes backslashes of the path as slashes', () => {
    expect(localPatch('', 'x', 'src\\a.ts').split('\n')[0]).toBe('diff --git a/src/a.ts b/src/a.ts');
  });

  it('counts added and removed lines without the file header', () => {
    expect(patchCounts(localPatch('a\nb', 'a\nc', 'x.ts'))).toEqual({ additions: 1, deletions: 1 });
  });

  it('above the cell budget finds the same changes without the full table', () => {
    const n = 20_000;
    const before = Array.from({ length: n }, (_, i) => `line ${i}`);
    const after = [...before];
    after[100] = 'changed';
    after.splice(15_000, 0, 'inserted');
    expect(usesExactTable(n, n + 1)).toBe(false);
    expect(usesExactTable(1999, 1999)).toBe(true);
    expect(kExactCellBudget).toBeLessThan(n * n);
    const patch = localPatch(before.join('\n'), after.join('\n'), 'big.txt');
    expect(patchCounts(patch)).toEqual({ additions: 2, deletions: 1 });
    const lines = patch.split('\n');
    expect(lines[3]).toBe(`@@ -1,${n} +1,${n + 1} @@`);
    expect(lines.slice(103, 106)).toEqual([' line 99', '+changed', '-line 100']);
  });

  it('shows wholly different large texts as replaced, without hanging', () => {
    const before = Array.from({ length: 30_000 }, (_, i) => `old ${i}`).join('\n');
    const after = Array.from({ length: 30_000 }, (_, i) => `new ${i}`).join('\n');
    expect(patchCounts(localPatch(before, after, 'f'))).toEqual({ additions: 30_000, deletions: 30_000 });
  });
});

describe('diff view', () => {
  const data = (extra: Record<string, unknown> = {}) => ({
    path: 'src/a.ts',
    old_path: null,
    status: 'modified',
    additions: 2,
    deletions: 1,
    is_binary: false,
    hunks: [{ header: '@@', old_start: 1, old_lines: 1, new_start: 1, new_lines: 2, lines: [] }],
    ...extra,
  });
  const branches = (...names: string[]) =>
    names.map((name) => ({ name, is_current: false, is_remote: name.includes('/'), upstream: null }));

  it('shows a staged file against the index, then the working tree when chosen', async () => {
    bridge
      .on('get_file_diff_with_base', (args) => (args.base === 'Staged' ? data() : data({ hunks: [] })))
      .answer('get_file_patch_with_base', 'diff --git a/src/a.ts b/src/a.ts\n@@ -1 +1,2 @@\n a\n+b\n')
      .answer('git_list_branches', branches('develop', 'origin/main'));
    render(<DiffView repoPath="/r" filePath="src/a.ts" staged />);
    expect(await screen.findByTestId('patch-view')).toHaveTextContent('+b');
    expect(screen.getByText('modified')).toBeInTheDocument();
    expect(screen.getByRole('combobox', { name: 'Compare with' })).toHaveValue('Staged');
    await waitFor(() => expect(screen.getByRole('option', { name: 'Against develop' })).toBeInTheDocument());
    await userEvent.selectOptions(screen.getByRole('combobox'), 'Unstaged');
    expect(await screen.findByText('No differences found')).toBeInTheDocument();
    expect(screen.getByText('This file is identical to the staged version.')).toBeInTheDocument();
    expect(bridge.callsOf('get_file_diff_with_base').map((c) => c.base)).toEqual(['Staged', 'Unstaged']);
    await userEvent.click(screen.getByRole('button', { name: 'Switch to side-by-side view' }));
    expect(screen.getByRole('button', { name: 'Switch to inline view' })).toBeInTheDocument();
  });

  it('shows a new untracked file’s lines when it is opened from the unstaged list', async () => {
    // The shape the native side gives a new file: "added", one hunk of added lines.
    const line = (n: number, content: string) => ({ origin: '+', old_lineno: null, new_lineno: n, content });
    bridge
      .answer(
        'get_file_diff_with_base',
        data({
          path: 'notes/new.txt',
          old_path: 'notes/new.txt',
          status: 'added',
          additions: 2,
          deletions: 0,
          hunks: [
            {
              header: '@@ -0,0 +1,2 @@\n',
              old_start: 0,
              old_lines: 0,
              new_start: 1,
              new_lines: 2,
              lines: [line(1, 'first'), line(2, 'second')],
            },
          ],
        }),
      )
      .answer(
        'get_file_patch_with_base',
        'diff --git a/notes/new.txt b/notes/new.txt\nnew file mode 100644\n--- /dev/null\n+++ b/notes/new.txt\n@@ -0,0 +1,2 @@\n+first\n+second\n',
      )
      .answer('git_list_branches', []);
    render(<DiffView repoPath="/r" filePath="notes/new.txt" staged={false} />);
    const patch = await screen.findByTestId('patch-view');
    expect(patch).toHaveTextContent('+first');
    expect(patch).toHaveTextContent('+second');
    expect(screen.getByText('added')).toBeInTheDocument();
    expect(screen.queryByText('No differences found')).not.toBeInTheDocument();
    expect(bridge.callsOf('get_file_patch_with_base').map((c) => c.base)).toEqual(['Unstaged']);
  });

  it('never asks for the patch of a binary file', async () => {
    bridge.answer('get_file_diff_with_base', data({ is_binary: true })).answer('git_list_branches', []);
    render(<DiffView repoPath="/r" filePath="img.png" staged={false} />);
    expect(await screen.findByText('Binary file changed')).toBeInTheDocument();
    expect(bridge.callsOf('get_file_patch_with_base')).toEqual([]);
  });

  it('shows the command’s error in place of the diff', async () => {
    bridge
      .fail('get_file_diff_with_base', "Cannot find branch 'main'. Try fetching first.")
      .answer('git_list_branches', []);
    render(<DiffView repoPath="/r" filePath="a" staged={false} base={{ AgainstBase: 'main' }} />);
    expect(await screen.findByText("Cannot find branch 'main'. Try fetching first.")).toBeInTheDocument();
  });

  it('explains an empty comparison with HEAD', async () => {
    bridge.answer('get_file_diff_with_base', data({ hunks: [] })).answer('git_list_branches', []);
    render(<DiffView repoPath="/r" filePath="a" staged={false} base="Head" />);
    expect(
      await screen.findByText('This file has no changes for the selected comparison.'),
    ).toBeInTheDocument();
  });

  it('drops the answer of a base no longer chosen', async () => {
    const waiting: Record<string, (v: unknown) => void> = {};
    bridge
      .on(
        'get_file_diff_with_base',
        (args) => new Promise((resolve) => (waiting[String(args.base)] = resolve)),
      )
      .answer('get_file_patch_with_base', 'x')
      .answer('git_list_branches', []);
    render(<DiffView repoPath="/r" filePath="a" staged={false} />);
    await waitFor(() => expect(waiting.Unstaged).toBeDefined());
    // The toolbar shows once a diff is in; choose another base while the first is pending.
    waiting.Unstaged!(data({ status: 'first' }));
    await userEvent.selectOptions(await screen.findByRole('combobox'), 'Head');
    await waitFor(() => expect(waiting.Head).toBeDefined());
    waiting.Head!(data({ status: 'head-answer' }));
    expect(await screen.findByText('head-answer')).toBeInTheDocument();
  });
});

describe('editor diff mode', () => {
  it('shows unsaved edits without asking git', async () => {
    render(
      <EditorDiffMode filePath="/r/a.ts" repoPath="/r" originalContent={'a\nb'} currentContent={'a\nc'} />,
    );
    expect(await screen.findByText('Unsaved changes')).toBeInTheDocument();
    expect(await screen.findByTestId('patch-view')).toHaveTextContent('+c');
    expect(bridge.callsOf('get_file_patch_with_base')).toEqual([]);
  });

  it('asks git for a saved file, relative to the repository', async () => {
    bridge.answer('get_file_patch_with_base', '--- a/a.ts\n+++ b/a.ts\n+x\n');
    render(<EditorDiffMode filePath="/r/src/a.ts" repoPath="/r/" originalContent="x" currentContent="x" />);
    expect(await screen.findByText('Git changes')).toBeInTheDocument();
    expect(bridge.callsOf('get_file_patch_with_base')).toEqual([
      { repoPath: '/r/', filePath: 'src/a.ts', base: 'Unstaged' },
    ]);
    expect(repoRelativePath('C:\\r\\a.ts', 'C:\\r')).toBe('a.ts');
    expect(repoRelativePath('/elsewhere/a.ts', '/r')).toBe('/elsewhere/a.ts');
  });
});

import type { SearchAddon } from '@xterm/addon-search';
import { render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { useState } from 'react';
import { describe, expect, it } from 'vitest';
import { kSearchDecorations, TerminalFindBar } from './TerminalFindBar';
import { FakeSearchAddon } from './test/fake-xterm';

function Harness({ addon }: { addon: FakeSearchAddon | null }) {
  const [open, setOpen] = useState(true);
  return (
    <>
      <button onClick={() => setOpen(true)}>reopen</button>
      <TerminalFindBar
        searchAddon={addon as unknown as SearchAddon | null}
        open={open}
        onClose={() => setOpen(false)}
      />
    </>
  );
}

const last = (addon: FakeSearchAddon) => addon.calls.at(-1);

describe('TerminalFindBar', () => {
  it('searches forward on every change, Enter forward, Shift+Enter backward, with the highlight colours', async () => {
    const addon = new FakeSearchAddon();
    addon.found.add('ab');
    render(<Harness addon={addon} />);
    const input = screen.getByPlaceholderText('Find');
    expect(input).toHaveFocus();
    await userEvent.type(input, 'ab');
    expect(addon.calls.map((c) => `${c.dir} ${c.term}`)).toEqual(['next a', 'next ab']);
    expect(last(addon)?.options).toEqual({
      caseSensitive: false,
      regex: false,
      decorations: kSearchDecorations,
    });
    await userEvent.keyboard('{Enter}');
    await userEvent.keyboard('{Shift>}{Enter}{/Shift}');
    expect(addon.calls.slice(2).map((c) => c.dir)).toEqual(['next', 'previous']);
    expect(screen.queryByText('No results')).toBeNull();
  });

  it('says "No results", re-searches when match case changes, and clears on an empty query', async () => {
    const addon = new FakeSearchAddon();
    render(<Harness addon={addon} />);
    await userEvent.type(screen.getByPlaceholderText('Find'), 'zz');
    expect(screen.getByText('No results')).toBeInTheDocument();
    await userEvent.click(screen.getByTitle('Match case'));
    expect(last(addon)).toMatchObject({ dir: 'next', term: 'zz', options: { caseSensitive: true } });
    const cleared = addon.cleared;
    await userEvent.clear(screen.getByPlaceholderText('Find'));
    expect(screen.queryByText('No results')).toBeNull();
    expect(addon.cleared).toBeGreaterThan(cleared);
  });

  it('Escape keeps the query for the next opening; the close button empties it', async () => {
    render(<Harness addon={new FakeSearchAddon()} />);
    await userEvent.type(screen.getByPlaceholderText('Find'), 'kept');
    await userEvent.keyboard('{Escape}');
    expect(screen.queryByPlaceholderText('Find')).toBeNull();
    await userEvent.click(screen.getByText('reopen'));
    expect(screen.getByPlaceholderText('Find')).toHaveValue('kept');
    await userEvent.click(screen.getByTitle('Close (Esc)'));
    await userEvent.click(screen.getByText('reopen'));
    expect(screen.getByPlaceholderText('Find')).toHaveValue('');
  });

  it('does nothing without a search addon yet', async () => {
    render(<Harness addon={null} />);
    await userEvent.type(screen.getByPlaceholderText('Find'), 'x{Enter}');
    expect(screen.queryByText('No results')).toBeNull();
  });
});

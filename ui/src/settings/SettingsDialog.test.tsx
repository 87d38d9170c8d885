import { act, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { useState } from 'react';
import { beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { useKeybindingsStore } from '../keybindings/keybindings-store';
import { installFakeBridge } from '../test/installFake';
import type { FakeBridge } from '../test/fakeBridge';
import { resetFontListCache } from './font-list';
import { SettingsDialog } from './SettingsDialog';
import { settingsDefaults, useSettingsStore, type StoredTerminalPreset } from './settings-store';
import type { SettingsTabId } from './settings-tabs';

let bridge: FakeBridge;

// The panes load on first opening; loaded once here, no test waits on the module.
beforeAll(async () => {
  await import('./SettingsPanel');
}, 60_000);

beforeEach(() => {
  bridge = installFakeBridge();
  bridge
    .answer('update_setting', null)
    .answer('save_terminal_presets', null)
    .answer('get_keybindings', [])
    .answer('set_keybinding', null)
    .answer('list_system_fonts', ['DejaVu Sans Mono', 'Fira Code', 'Noto Mono']);
  useSettingsStore.setState({ ...settingsDefaults, loaded: true });
  useKeybindingsStore.setState({ bindings: [] });
  resetFontListCache();
});

function Harness({ initialTab }: { initialTab?: SettingsTabId }) {
  const [open, setOpen] = useState(true);
  return (
    <>
      <button type="button" onClick={() => setOpen(true)}>
        reopen
      </button>
      <SettingsDialog open={open} onOpenChange={setOpen} initialTab={initialTab} />
    </>
  );
}

async function openOn(tab: string, initialTab?: SettingsTabId) {
  render(<Harness initialTab={initialTab} />);
  const dialog = await screen.findByRole('dialog', { name: 'Settings' }, { timeout: 10_000 });
  await userEvent.click(within(dialog).getByRole('tab', { name: tab }));
  return dialog;
}

const writes = (key: string) =>
  bridge
    .callsOf('update_setting')
    .filter((a) => a.key === key)
    .map((a) => a.value);

describe('the dialog shell', () => {
  it('starts on General at every opening, or on the tab it is asked to start on', async () => {
    render(<Harness />);
    const dialog = await screen.findByRole('dialog', { name: 'Settings' }, { timeout: 10_000 });
    expect(
      within(dialog)
        .getAllByRole('tab')
        .map((t) => t.textContent),
    ).toEqual([
      'General',
      'Appearance',
      'Terminal',
      'AI',
      'Presets',
      'Git',
      'Keybindings',
      'Notifications',
      'Privacy',
    ]);
    await userEvent.click(within(dialog).getByRole('tab', { name: 'Git' }));
    expect(dialog).toHaveAttribute('data-settings-tab', 'git');
    await userEvent.click(within(dialog).getByRole('button', { name: 'Close' }));
    expect(screen.queryByRole('dialog')).toBeNull();
    await userEvent.click(screen.getByRole('button', { name: 'reopen' }));
    expect(await screen.findByRole('dialog', { name: 'Settings' })).toHaveAttribute(
      'data-settings-tab',
      'general',
    );
  });

  it('Escape while a shortcut records cancels the recording only; the next Escape closes the dialog', async () => {
    await useKeybindingsStore.getState().load();
    const dialog = await openOn('Keybindings');
    await userEvent.click(
      await within(dialog).findByRole('button', { name: 'Edit shortcut for Split Right' }),
    );
    expect(
      within(dialog).getByRole('button', { name: /^Recording shortcut for Split Right/ }),
    ).toHaveTextContent('Press a key...');
    await userEvent.keyboard('{Escape}');
    expect(screen.getByRole('dialog', { name: 'Settings' })).toBeInTheDocument();
    expect(within(dialog).getByRole('button', { name: 'Edit shortcut for Split Right' })).toHaveTextContent(
      'Ctrl+Shift+D',
    );
    expect(bridge.callsOf('set_keybinding')).toEqual([]);
    await userEvent.keyboard('{Escape}');
    expect(screen.queryByRole('dialog', { name: 'Settings' })).toBeNull();
  });
});

describe('the terminal tab', () => {
  it.each([
    ['9', null],
    ['25', null],
    ['', null],
    ['abc', null],
    ['24', '24'],
    ['12.7', '12'],
    ['10', '10'],
  ])('a font size of "%s" stores %s', async (typed, stored) => {
    const dialog = await openOn('Terminal');
    const field = within(dialog).getByLabelText('Font size');
    await userEvent.clear(field);
    if (typed !== '') await userEvent.type(field, typed);
    await userEvent.tab();
    expect(writes('terminal_font_size')).toEqual(stored === null ? [] : [stored]);
    if (stored === null) {
      expect(within(dialog).getByText('Font size must be between 10 and 24')).toBeInTheDocument();
      expect(useSettingsStore.getState().terminalFontSize).toBe(14);
    } else expect(within(dialog).queryByText('Font size must be between 10 and 24')).toBeNull();
  });

  it.each([
    ['999', null],
    ['50001', null],
    ['1000', '1000'],
    ['50000', '50000'],
  ])('a scrollback of "%s" stores %s', async (typed, stored) => {
    const dialog = await openOn('Terminal');
    const field = within(dialog).getByLabelText('Scrollback lines');
    await userEvent.clear(field);
    await userEvent.type(field, typed);
    await userEvent.tab();
    expect(writes('terminal_scrollback_lines')).toEqual(stored === null ? [] : [stored]);
    expect(within(dialog).queryByText('Scrollback must be between 1,000 and 50,000') !== null).toBe(
      stored === null,
    );
  });

  it('a refused write puts the previous value back in the field and says why beside it', async () => {
    bridge.fail('update_setting', 'database is locked');
    const dialog = await openOn('Terminal');
    const field = within(dialog).getByLabelText('Font size');
    await userEvent.clear(field);
    await userEvent.type(field, '18');
    await userEvent.tab();
    expect(await within(dialog).findByText('Failed to save setting: database is locked')).toBeInTheDocument();
    expect(field).toHaveValue(14);
    expect(useSettingsStore.getState().terminalFontSize).toBe(14);
  });

  it('fetches the font list once for the page, and a family is chosen from it', async () => {
    let dialog = await openOn('Terminal');
    await userEvent.click(within(dialog).getByRole('button', { name: 'Choose font...' }));
    await userEvent.type(within(dialog).getByLabelText('Search fonts'), 'fira');
    const list = within(dialog).getByRole('listbox', { name: 'Font families' });
    expect(
      within(list)
        .getAllByRole('option')
        .map((o) => o.textContent),
    ).toEqual(['Fira Code']);
    await userEvent.click(within(dialog).getByRole('button', { name: 'Fira Code' }));
    expect(writes('terminal_font_family')).toEqual(['Fira Code']);
    expect(within(dialog).queryByRole('listbox')).toBeNull();

    await userEvent.click(within(dialog).getByRole('button', { name: 'Close' }));
    await userEvent.click(screen.getByRole('button', { name: 'reopen' }));
    dialog = await screen.findByRole('dialog', { name: 'Settings' }, { timeout: 10_000 });
    await userEvent.click(within(dialog).getByRole('tab', { name: 'Terminal' }));
    await userEvent.click(within(dialog).getByRole('button', { name: 'Fira Code' }));
    await userEvent.type(within(dialog).getByLabelText('Search fonts'), 'zzz');
    expect(within(dialog).getByText('No fonts found')).toBeInTheDocument();
    expect(bridge.callsOf('list_system_fonts')).toHaveLength(1);
  });

  it('without a font list offers only typing; spaces mean the default font', async () => {
    bridge.fail('list_system_fonts', 'fontconfig is missing');
    useSettingsStore.setState({ terminalFontFamily: 'Fira Code' });
    const dialog = await openOn('Terminal');
    await userEvent.click(within(dialog).getByRole('button', { name: 'Fira Code' }));
    expect(await within(dialog).findByText('Could not load system fonts')).toBeInTheDocument();
    expect(within(dialog).queryByText('Choose from list')).toBeNull();
    const field = within(dialog).getByLabelText('Font family');
    await userEvent.clear(field);
    await userEvent.type(field, '   ');
    await userEvent.tab();
    expect(writes('terminal_font_family')).toEqual(['']);
    expect(useSettingsStore.getState().terminalFontFamily).toBeNull();
  });
});

describe('the presets tab', () => {
  const savedLists = () =>
    bridge.callsOf('save_terminal_presets').map((a) => a.presets as Record<string, unknown>[]);

  it('refuses a blank name, and saves the environment rows with trimmed keys, the later row winning', async () => {
    const dialog = await openOn('Presets');
    await userEvent.click(within(dialog).getByRole('button', { name: 'Add Preset' }));
    const editor = screen.getByRole('dialog', { name: 'New Preset' });
    await userEvent.type(within(editor).getByLabelText('Name *'), '  ');
    await userEvent.click(within(editor).getByRole('button', { name: 'Create' }));
    expect(within(editor).getByText('Name is required')).toBeInTheDocument();
    expect(savedLists()).toEqual([]);

    await userEvent.type(within(editor).getByLabelText('Name *'), 'Dev');
    expect(within(editor).queryByText('Name is required')).toBeNull();
    const rows: [string, string][] = [
      ['A ', '1'],
      [' A', '2'],
      ['', 'dropped'],
    ];
    for (const [key, value] of rows) {
      fireEvent.click(within(editor).getByRole('button', { name: '+ Add variable' }));
      fireEvent.change(within(editor).getAllByPlaceholderText('KEY').at(-1)!, { target: { value: key } });
      fireEvent.change(within(editor).getAllByPlaceholderText('value').at(-1)!, { target: { value } });
    }
    await userEvent.click(within(editor).getByRole('button', { name: 'Create' }));
    expect(screen.queryByRole('dialog', { name: 'New Preset' })).toBeNull();
    const [saved] = savedLists();
    expect(saved).toEqual([
      expect.objectContaining({
        name: 'Dev',
        command: '',
        description: null,
        env: { A: '2' },
        icon: 'HiCommandLine',
        auto_apply: false,
      }),
    ]);
    expect(String(saved![0]!.id)).toMatch(
      /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/,
    );
  });

  it('stops adding variables at fifty rows', async () => {
    const dialog = await openOn('Presets');
    await userEvent.click(within(dialog).getByRole('button', { name: 'Add Preset' }));
    const editor = screen.getByRole('dialog', { name: 'New Preset' });
    const add = within(editor).getByRole('button', { name: '+ Add variable' });
    for (let i = 0; i < 50; i++) fireEvent.click(add);
    expect(within(editor).getAllByPlaceholderText('KEY')).toHaveLength(50);
    expect(add).toBeDisabled();
  });

  it('warns when a second preset turns auto-apply on, edits in place and deletes without asking', async () => {
    const presets: StoredTerminalPreset[] = [
      { id: 'p1', name: 'First', command: 'a', cwd: '', env: {}, autoApply: true },
      {
        id: 'p2',
        name: 'Second',
        description: 'two',
        command: 'b',
        cwd: '',
        env: { X: '1' },
        autoApply: false,
      },
    ];
    useSettingsStore.setState({ terminalPresets: presets });
    const dialog = await openOn('Presets');
    expect(within(dialog).getByText('Auto')).toBeInTheDocument();
    await userEvent.click(within(dialog).getByRole('button', { name: 'Edit Second' }));
    const editor = screen.getByRole('dialog', { name: 'Edit Preset' });
    expect(within(editor).getByLabelText('Description')).toHaveValue('two');
    const warning =
      'Another preset already has auto-apply enabled. The first preset in the list with auto-apply wins.';
    expect(within(editor).queryByText(warning)).toBeNull();
    await userEvent.click(within(editor).getByRole('switch', { name: 'Auto-apply' }));
    expect(within(editor).getByText(warning)).toBeInTheDocument();
    await userEvent.click(within(editor).getByRole('button', { name: 'Save' }));
    expect(useSettingsStore.getState().terminalPresets.map((p) => [p.id, p.autoApply])).toEqual([
      ['p1', true],
      ['p2', true],
    ]);
    await userEvent.click(within(dialog).getByRole('button', { name: 'Delete First' }));
    expect(
      savedLists()
        .at(-1)
        ?.map((p) => p.id),
    ).toEqual(['p2']);
  });
});

describe('the privacy tab', () => {
  it('asks before clearing the history; no clears nothing', async () => {
    bridge.answer('clear_history', null);
    const confirm = vi.spyOn(window, 'confirm').mockReturnValue(false);
    const dialog = await openOn('Privacy');
    await userEvent.click(within(dialog).getByRole('button', { name: 'Clear all history…' }));
    expect(confirm).toHaveBeenCalledWith('Delete all recorded commands? This cannot be undone.');
    expect(bridge.callsOf('clear_history')).toEqual([]);
    confirm.mockReturnValue(true);
    await userEvent.click(within(dialog).getByRole('button', { name: 'Clear all history…' }));
    await waitFor(() => expect(bridge.callsOf('clear_history')).toHaveLength(1));
  });
});

describe('the notifications tab', () => {
  it('the switch reads as the action it takes, and muting disables the volume', async () => {
    const dialog = await openOn('Notifications');
    await userEvent.click(within(dialog).getByRole('switch', { name: 'Mute notification sounds' }));
    expect(writes('notification_sounds_muted')).toEqual(['1']);
    expect(within(dialog).getByRole('switch', { name: 'Unmute notification sounds' })).toHaveAttribute(
      'aria-checked',
      'false',
    );
    expect(within(dialog).getByLabelText('Volume')).toBeDisabled();
    expect(within(dialog).getByText('Sounds muted')).toBeInTheDocument();
    act(() => void useSettingsStore.getState().setNotificationSoundsMuted(false));
    fireEvent.change(within(dialog).getByLabelText('Volume'), { target: { value: '40' } });
    expect(writes('notification_volume')).toEqual(['40']);
    expect(within(dialog).getByText('40%')).toBeInTheDocument();
  });
});

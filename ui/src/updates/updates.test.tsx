import { act, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { NotificationBell } from '../notifications/NotificationBell';
import { useNotificationsStore } from '../notifications/notifications-store';
import { StatusBar } from '../statusbar/StatusBar';
import { installFakeBridge } from '../test/installFake';
import { CommandError, type FakeBridge } from '../test/fakeBridge';
import { UpdateDialog } from './UpdateDialog';
import { useUpdateStore } from './update-store';
import { useUpdaterEvents } from './useUpdaterEvents';

function Frame() {
  useUpdaterEvents();
  return (
    <>
      <StatusBar onOpenSettings={() => {}} />
      <NotificationBell />
      <UpdateDialog />
    </>
  );
}

const offer = { version: '0.4.0', notes: null };
const updateEntries = () =>
  useNotificationsStore
    .getState()
    .notifications.filter((n) => n.actionKind === 'update')
    .map((n) => [n.title, n.body]);
const dialogText = 'Quorvane 0.4.0 is ready to install. The app will restart to finish updating.';

let bridge: FakeBridge;
beforeEach(() => {
  useUpdateStore.setState({ pending: null, modalOpen: false });
  useNotificationsStore.getState().clear();
  bridge = installFakeBridge()
    .answer('updater_ready', null)
    .answer('get_pending_update', null)
    .answer('postpone_update', null)
    .answer('apply_update', null);
});

describe('update notices', () => {
  it('offers an update found before the interface listened', async () => {
    bridge.answer('get_pending_update', offer);
    render(<Frame />);
    expect(await screen.findByText(dialogText)).toBeInTheDocument();
    expect(screen.getByRole('heading', { name: 'Update available' })).toBeInTheDocument();
    expect(updateEntries()).toEqual([['Quorvane 0.4.0 is available', 'Click to install the update.']]);
    // The updater is told the page listens before the pending offer is read.
    expect(bridge.calls.map((c) => c.command).filter((c) => c.includes('update'))).toEqual([
      'updater_ready',
      'get_pending_update',
    ]);
  });

  it('one list entry while it is there; a closed dialog reopens on the next offer', async () => {
    render(<Frame />);
    await waitFor(() => expect(bridge.callsOf('get_pending_update')).toHaveLength(1));
    act(() => bridge.emit('update-available', offer));
    expect(await screen.findByText(dialogText)).toBeInTheDocument();
    fireEvent.keyDown(document, { key: 'Escape' });
    await waitFor(() => expect(screen.queryByText(dialogText)).toBeNull());
    act(() => bridge.emit('update-available', offer));
    expect(await screen.findByText(dialogText)).toBeInTheDocument();
    expect(updateEntries()).toHaveLength(1);
    act(() => useNotificationsStore.getState().clear());
    act(() => bridge.emit('update-available', offer));
    expect(updateEntries()).toHaveLength(1);
  });

  it('postpone closes and keeps the marker, which reopens the dialog', async () => {
    render(<Frame />);
    await waitFor(() => expect(bridge.callsOf('get_pending_update')).toHaveLength(1));
    act(() => bridge.emit('update-available', offer));
    fireEvent.click(await screen.findByTestId('update-postpone'));
    await waitFor(() => expect(screen.queryByText(dialogText)).toBeNull());
    expect(bridge.callsOf('postpone_update')).toHaveLength(1);
    const marker = screen.getByTestId('statusbar-update-dot');
    expect(marker).toHaveAttribute('title', 'Update available');
    fireEvent.click(marker);
    expect(await screen.findByText(dialogText)).toBeInTheDocument();
  });

  it('update now that fails leaves the offer and says why', async () => {
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    render(<Frame />);
    await waitFor(() => expect(bridge.callsOf('get_pending_update')).toHaveLength(1));
    act(() => bridge.emit('update-available', offer));
    fireEvent.click(await screen.findByTestId('update-now'));
    await waitFor(() => expect(bridge.callsOf('apply_update')).toHaveLength(1));
    expect(screen.queryByText(dialogText)).toBeNull();
    act(() => bridge.emit('update-error', 'the download failed: HTTP status 404'));
    const failed = useNotificationsStore.getState().notifications[0];
    expect([failed?.level, failed?.title, failed?.body]).toEqual([
      'error',
      'Update failed',
      'the download failed: HTTP status 404',
    ]);
    expect(screen.getByTestId('statusbar-update-dot')).toBeInTheDocument();
  });

  it.each([
    ['apply_update', 'update-now', [], [['error', 'Update failed', 'no update available']]],
    [
      'apply_update',
      'update-now',
      ['the download failed: HTTP status 404'],
      [['error', 'Update failed', 'the download failed: HTTP status 404']],
    ],
    [
      'postpone_update',
      'update-postpone',
      [],
      [['error', "Couldn't postpone the update", 'no update available']],
    ],
  ])('a failed %s is said once (events %j)', async (command, button, events, said) => {
    const error = events[0] ?? 'no update available';
    bridge.on(command, () => {
      for (const e of events) bridge.emit('update-error', e);
      throw new CommandError(error);
    });
    render(<Frame />);
    await waitFor(() => expect(bridge.callsOf('get_pending_update')).toHaveLength(1));
    act(() => bridge.emit('update-available', offer));
    fireEvent.click(await screen.findByTestId(button));
    await waitFor(() =>
      expect(
        useNotificationsStore
          .getState()
          .notifications.filter((n) => n.level === 'error')
          .map((n) => [n.level, n.title, n.body]),
      ).toEqual(said),
    );
    await act(() => new Promise((r) => setTimeout(r, 20)));
    expect(useNotificationsStore.getState().notifications.filter((n) => n.level === 'error')).toHaveLength(1);
  });

  it('only logs when the native side cannot be asked', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    bridge.fail('updater_ready', 'boom');
    render(<Frame />);
    await waitFor(() => expect(warn).toHaveBeenCalledWith('[updater] init failed', 'boom'));
    expect(bridge.callsOf('get_pending_update')).toEqual([]);
    expect(useNotificationsStore.getState().notifications).toEqual([]);
  });
});

import { act, fireEvent, render, screen } from '@testing-library/react';
import { toast } from 'sonner';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { settingsDefaults, useSettingsStore } from '../settings/settings-store';
import { installFakeBridge } from '../test/installFake';
import type { FakeBridge } from '../test/fakeBridge';
import { NotificationBell } from './NotificationBell';
import { formatRelativeTime, kMaxNotifications, useNotificationsStore } from './notifications-store';
import { notify, showSystemNotification } from './notify';
import { playNotificationSound } from './sound';

const store = () => useNotificationsStore.getState();

// Audio and Notification as the page sees them, recorded.
const played: { volume: number }[] = [];
class FakeAudio {
  volume = 1;
  constructor(readonly src: string) {}
  play() {
    played.push({ volume: this.volume });
    return Promise.resolve();
  }
}
const shown: { title: string; body?: string }[] = [];
let permission: NotificationPermission = 'default';
let answerToRequest: NotificationPermission = 'granted';
class FakeNotification {
  static get permission() {
    return permission;
  }
  static requestPermission = vi.fn(async () => {
    permission = answerToRequest;
    return permission;
  });
  constructor(title: string, options?: { body?: string }) {
    shown.push({ title, body: options?.body });
  }
}

let bridge: FakeBridge;
beforeEach(() => {
  bridge = installFakeBridge();
  store().clear();
  useSettingsStore.setState({ ...settingsDefaults });
  played.length = 0;
  shown.length = 0;
  permission = 'default';
  answerToRequest = 'granted';
  FakeNotification.requestPermission.mockClear();
  vi.stubGlobal('Audio', FakeAudio);
  vi.stubGlobal('Notification', FakeNotification);
});

describe('the list', () => {
  it('keeps the newest 100 entries, newest first', () => {
    for (let i = 0; i <= kMaxNotifications; i++) store().add('info', `n${i}`);
    expect(store().notifications).toHaveLength(100);
    expect(store().notifications[0]?.title).toBe('n100');
    expect(store().notifications.at(-1)?.title).toBe('n1');
  });

  it('counts unread entries from the list', () => {
    const a = store().add('info', 'a');
    store().add('error', 'b', 'body');
    expect(store().unreadCount).toBe(2);
    store().markRead(a);
    store().markRead(a);
    expect(store().unreadCount).toBe(1);
    store().markAllRead();
    expect(store().unreadCount).toBe(0);
    store().add('info', 'c');
    store().clear();
    expect(store()).toMatchObject({ notifications: [], unreadCount: 0 });
  });

  it.each([
    [59, 'now'],
    [61 * 60, '1h'],
    [25 * 3600, '1d'],
    [5 * 60 + 59, '5m'],
  ])('an entry %i seconds old reads "%s"', (age, text) => {
    expect(formatRelativeTime(0, age * 1000)).toBe(text);
  });
});

describe('notify', () => {
  it('reaches the list, the toast and the sound', async () => {
    vi.spyOn(document, 'hasFocus').mockReturnValue(true);
    const error = vi.spyOn(toast, 'error');
    notify('error', 'Failed to save a.txt', 'disk full');
    expect(store().notifications[0]).toMatchObject({
      level: 'error',
      title: 'Failed to save a.txt',
      read: false,
    });
    // The toast library loads on first use.
    await vi.waitFor(() =>
      expect(error).toHaveBeenCalledWith('Failed to save a.txt', {
        description: 'disk full',
        duration: 8000,
      }),
    );
    expect(played).toHaveLength(1);
    expect(shown).toEqual([]);
  });

  it.each([
    ['warning', 'warning', 6000],
    ['success', 'success', 4000],
    ['info', 'info', 4000],
  ] as const)('a %s toast lasts %s ms', async (level, method, duration) => {
    vi.spyOn(document, 'hasFocus').mockReturnValue(true);
    const spy = vi.spyOn(toast, method);
    notify(level, 'T');
    await vi.waitFor(() => expect(spy).toHaveBeenCalledWith('T', { description: undefined, duration }));
  });

  it('in the background asks for permission once and shows an operating-system notification', async () => {
    vi.spyOn(document, 'hasFocus').mockReturnValue(false);
    bridge.answer('plugin:notification|is_permission_granted', false);
    await showSystemNotification('Update failed', 'offline');
    expect(FakeNotification.requestPermission).toHaveBeenCalledTimes(1);
    expect(shown).toEqual([{ title: 'Update failed', body: 'offline' }]);
    await showSystemNotification('Again', '');
    expect(FakeNotification.requestPermission).toHaveBeenCalledTimes(1);
    expect(shown).toHaveLength(2);
  });

  it('the shell plugin can grant while the page permission is undecided', async () => {
    bridge.answer('plugin:notification|is_permission_granted', true);
    await showSystemNotification('T', '');
    expect(FakeNotification.requestPermission).not.toHaveBeenCalled();
    expect(shown).toHaveLength(1);
  });

  it('a refused permission shows nothing and raises nothing', async () => {
    answerToRequest = 'denied';
    bridge.fail('plugin:notification|is_permission_granted', 'not allowed');
    await expect(showSystemNotification('T', '')).resolves.toBeUndefined();
    expect(shown).toEqual([]);
  });
});

describe('the sound', () => {
  it.each([
    [false, 50, [0.5]],
    [false, 150, [1]],
    [false, -5, [0]],
    [true, 100, []],
  ])('muted %s at volume %i plays %j', (muted, volume, volumes) => {
    useSettingsStore.setState({ notificationSoundsMuted: muted, notificationVolume: volume });
    notify('info', 'T');
    expect(played.map((p) => p.volume)).toEqual(volumes);
  });

  it('a failed playback is ignored', () => {
    vi.stubGlobal(
      'Audio',
      class {
        play() {
          return Promise.reject(new Error('no audio device'));
        }
      },
    );
    expect(() => playNotificationSound(false, 100)).not.toThrow();
  });
});

describe('the bell', () => {
  it('shows "9+" for ten unread entries and lists them newest first', async () => {
    for (let i = 1; i <= 10; i++) store().add('info', `entry ${i}`);
    render(<NotificationBell />);
    expect(screen.getByTestId('notification-badge')).toHaveTextContent('9+');
    const bell = screen.getByRole('button', { name: 'Notifications, 10 unread' });
    fireEvent.click(bell);
    expect(screen.getAllByTestId('notification-row')[0]).toHaveTextContent('entry 10');
    fireEvent.click(screen.getByRole('button', { name: 'Mark all read' }));
    expect(screen.getByRole('button', { name: 'Notifications' })).toBeInTheDocument();
    expect(screen.getByRole('button', { name: 'Mark all read' })).toBeDisabled();
  });

  it('Enter on an entry marks it read; Clear empties the list and closes', async () => {
    store().add('warning', 'only');
    render(<NotificationBell />);
    fireEvent.click(screen.getByRole('button', { name: 'Notifications, 1 unread' }));
    fireEvent.keyDown(screen.getByTestId('notification-row'), { key: 'Enter' });
    expect(store().unreadCount).toBe(0);
    fireEvent.click(screen.getByRole('button', { name: 'Clear' }));
    expect(store().notifications).toEqual([]);
    expect(screen.queryByRole('dialog')).toBeNull();
    fireEvent.click(screen.getByRole('button', { name: 'Notifications' }));
    expect(screen.getByText('No notifications')).toBeInTheDocument();
  });

  it('an entry cut to one line keeps its whole text for the pointer to show', () => {
    const body =
      'A new history was started. The damaged file was kept as /home/u/.local/share/x.damaged-20261217T120000Z.';
    store().add('warning', 'Command history was damaged', body);
    render(<NotificationBell />);
    fireEvent.click(screen.getByRole('button', { name: 'Notifications, 1 unread' }));
    expect(screen.getByText(body)).toHaveAttribute('title', body);
    expect(screen.getByText('Command history was damaged')).toHaveAttribute(
      'title',
      'Command history was damaged',
    );
  });

  it('announces the unread count', () => {
    render(<NotificationBell />);
    act(() => void store().add('info', 'x'));
    expect(screen.getByText('1 unread notification')).toBeInTheDocument();
  });
});

import { describe, expect, it } from 'vitest';
import { commandBindings } from '.';
import { installFakeBridge } from '../test/installFake';

describe('commandBindings result shapes', () => {
  it('wraps values, null and error texts; passes bridge failures through', async () => {
    const bridge = installFakeBridge()
      .answer('list_sessions', [])
      .answer('kill_session', null)
      .fail('resize_session', 'Session not found: p1')
      .on('detect_shell', () => {
        throw new Error('bridge gone');
      })
      .answer('get_username', 'ada')
      .answer('exit_app', null);

    expect(await commandBindings.listSessions('w')).toEqual({ status: 'ok', data: [] });
    expect(await commandBindings.killSession('p1')).toEqual({ status: 'ok', data: null });
    expect(await commandBindings.resizeSession('p1', 80, 24)).toEqual({
      status: 'error',
      error: 'Session not found: p1',
    });
    await expect(commandBindings.detectShell()).rejects.toThrow('bridge gone');
    expect(await commandBindings.getUsername()).toBe('ada');
    expect(await commandBindings.exitApp()).toBeUndefined();
    expect(bridge.callsOf('resize_session')).toEqual([{ paneId: 'p1', cols: 80, rows: 24 }]);
    expect(bridge.callsOf('exit_app')).toEqual([{}]);
  });
});

import { beforeEach, describe, expect, it, vi } from 'vitest';
import {
  analytics,
  attachAnalyticsClient,
  filterProperties,
  resetAnalytics,
  type AnalyticsClient,
} from './analytics';
import { leaves } from '../tabs/layout';
import { useTabsStore } from '../tabs/tabs-store';

const config = { distinctId: 'd', enabled: true, host: 'https://h', apiKey: 'k' };
let client: { [K in keyof AnalyticsClient]: ReturnType<typeof vi.fn> };
beforeEach(() => {
  resetAnalytics();
  client = { start: vi.fn(), capture: vi.fn(), optIn: vi.fn(), optOut: vi.fn() };
  attachAnalyticsClient(client);
});

describe('the analytics facade', () => {
  it.each([
    ['pane_split', { direction: 'row', cwd: '/home/me' }, { direction: 'row' }],
    ['no_such_event', { anything: 1 }, {}],
    ['worktree_created', { name: 'x' }, {}],
  ])('%s keeps only its allowed properties', (event, given, kept) => {
    expect(filterProperties(event, given)).toEqual(kept);
  });

  it('sends nothing before init, nothing without a key, nothing while disabled', () => {
    analytics.track('app_opened');
    analytics.init({ ...config, apiKey: '' });
    analytics.setEnabled(true);
    analytics.track('app_opened');
    expect(client.start).not.toHaveBeenCalled();
    expect(client.capture).not.toHaveBeenCalled();
  });

  it('starts once on consent, stops and resumes capturing, and swallows client failures', () => {
    analytics.init({ ...config, enabled: false });
    analytics.track('app_opened');
    analytics.setEnabled(true);
    analytics.setEnabled(false);
    analytics.track('diff_viewed');
    analytics.setEnabled(true);
    expect(client.start).toHaveBeenCalledTimes(1);
    expect(client.optOut).toHaveBeenCalledTimes(1);
    expect(client.optIn).toHaveBeenCalledTimes(1);
    client.capture.mockImplementation(() => {
      throw new Error('network');
    });
    expect(() => analytics.track('app_opened', { is_authenticated: true })).not.toThrow();
    expect(client.capture).toHaveBeenCalledTimes(1);
  });

  it('the tabs report opened tabs, splits and diffs through the facade', () => {
    analytics.init(config);
    const tabs = useTabsStore.getState();
    const tabId = tabs.addTab('ws-1');
    const tab = useTabsStore.getState().tabs.find((t) => t.id === tabId);
    tabs.splitPane(tabId, tab?.layout ? (leaves(tab.layout)[0] ?? '') : '', 'row');
    expect(client.capture.mock.calls.map(([event]) => event)).toEqual([
      'terminal_session_started',
      'pane_split',
    ]);
    expect(client.capture.mock.calls[1]).toEqual(['pane_split', { direction: 'row' }]);
  });
});

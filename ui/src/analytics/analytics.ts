// The one way the interface reports usage. Nothing leaves before `init` has
// a configuration with a key and the user has agreed; the client that sends
// events (posthog-client.ts) is attached when the window starts.

/** Event name to the property keys that may travel with it; all others are dropped. */
export const analyticsAllowList: Record<string, readonly string[]> = {
  app_opened: ['is_authenticated'],
  terminal_session_started: ['pane_type'],
  project_added: ['source'],
  worktree_created: [],
  pane_split: ['direction'],
  terminal_ai_invoked: ['provider', 'trigger'],
  chat_message_sent: ['model'],
  git_action: ['action'],
  command_palette_action: ['action_id'],
  command_history_used: [],
  diff_viewed: [],
  setting_changed: ['key'],
  error_boundary_triggered: ['component', 'error_name'],
  update_applied: ['from_version', 'to_version'],
  update_failed: ['from_version', 'to_version'],
};

export type AnalyticsProperties = Record<string, unknown>;

export interface AnalyticsConfig {
  distinctId: string;
  enabled: boolean;
  host: string;
  apiKey: string;
}

/** What sends the events; set by `attachAnalyticsClient`. */
export interface AnalyticsClient {
  start(config: AnalyticsConfig): void;
  capture(event: string, properties: AnalyticsProperties): void;
  optIn(): void;
  optOut(): void;
}

/** Copies the properties the allow-list names for `event`; an unlisted event keeps none. */
export function filterProperties(event: string, properties: AnalyticsProperties = {}): AnalyticsProperties {
  const allowed = analyticsAllowList[event] ?? [];
  const kept: AnalyticsProperties = {};
  for (const key of allowed) if (key in properties) kept[key] = properties[key];
  return kept;
}

let client: AnalyticsClient | null = null;
let config: AnalyticsConfig | null = null;
let initialised = false;
let enabled = false;
let started = false;

function startClient(): void {
  if (started || client === null || config === null) return;
  client.start(config);
  started = true;
}

export const analytics = {
  /** Keeps the configuration once; an empty key leaves analytics off for the window's life. */
  init(next: AnalyticsConfig): void {
    if (initialised || next.apiKey === '') return;
    initialised = true;
    config = next;
    enabled = next.enabled;
    if (enabled) startClient();
  },

  setEnabled(on: boolean): void {
    enabled = on;
    try {
      if (on) {
        if (started) client?.optIn();
        else startClient();
      } else if (started) {
        client?.optOut();
      }
    } catch {
      // Analytics never disturb the interface.
    }
  },

  /** Fire and forget: sends only while started and enabled; never throws. */
  track(event: string, properties: AnalyticsProperties = {}): void {
    if (!started || !enabled || client === null) return;
    try {
      client.capture(event, filterProperties(event, properties));
    } catch {
      // Analytics never disturb the interface.
    }
  },
};

/** Sets the client that sends events; until then `track` sends nothing. */
export function attachAnalyticsClient(next: AnalyticsClient | null): void {
  client = next;
}

/** Back to the state of a fresh window (tests). */
export function resetAnalytics(): void {
  client = null;
  config = null;
  initialised = false;
  enabled = false;
  started = false;
}

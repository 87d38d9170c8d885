// Usage events of the tabs. The analytics client filters and sends them once
// it exists; until then they go nowhere.
export type UsageEvent = 'terminal_session_started' | 'pane_split' | 'diff_viewed';

type Sender = (event: UsageEvent, properties: Record<string, unknown>) => void;

let sender: Sender = () => {};

export function trackUsage(event: UsageEvent, properties: Record<string, unknown> = {}): void {
  sender(event, properties);
}

/** Points the tabs' usage events at the analytics client (or a test's recorder). */
export function setUsageSender(next: Sender): void {
  sender = next;
}

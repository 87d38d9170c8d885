// Usage events of the tabs, sent through the analytics facade (which filters
// them and sends nothing without consent).
import { analytics } from '../analytics/analytics';

export type UsageEvent = 'terminal_session_started' | 'pane_split' | 'diff_viewed';

type Sender = (event: UsageEvent, properties: Record<string, unknown>) => void;

let sender: Sender = (event, properties) => analytics.track(event, properties);

export function trackUsage(event: UsageEvent, properties: Record<string, unknown> = {}): void {
  sender(event, properties);
}

/** Points the tabs' usage events at the analytics client (or a test's recorder). */
export function setUsageSender(next: Sender): void {
  sender = next;
}

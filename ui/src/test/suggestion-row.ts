// A completion row for tests: `display` is also the value, the rest plain.
import type { Suggestion } from '../bridge';

export function suggestionRow(display: string, extra: Partial<Suggestion> = {}): Suggestion {
  return {
    display,
    value: display,
    insert_start: 0,
    insert_end: 0,
    kind: 'subcommand',
    description: null,
    tier: 'default',
    score: 1,
    source: 'spec',
    ...extra,
  };
}

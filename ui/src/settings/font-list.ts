// The system's font families, asked for once per page: later pickers use the
// cached answer. A failed answer is not cached, so a later opening asks again.
import { commandBindings } from '../bridge';

let cached: string[] | null = null;
let pending: Promise<string[]> | null = null;

export function cachedFontList(): string[] | null {
  return cached;
}

/** The families; rejects with the failure's text. */
export function loadFontList(): Promise<string[]> {
  if (cached !== null) return Promise.resolve(cached);
  pending ??= commandBindings
    .listSystemFonts()
    .then((answer) => {
      if (answer.status === 'error') throw new Error(answer.error);
      cached = answer.data;
      return answer.data;
    })
    .finally(() => {
      pending = null;
    });
  return pending;
}

/** Forgets the cache; for tests. */
export function resetFontListCache(): void {
  cached = null;
  pending = null;
}

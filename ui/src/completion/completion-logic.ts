// The completion popup's pure parts: when the auto-trigger fires, how rows
// of the sources merge, AI answers as rows, and what accepting a row sends.
import type { PriorityTier, Suggestion } from '../bridge';
import { withoutControls } from '../terminal/shell-text';
import { ownEntry } from '../app/own-entry';
import { unitEnd, unitStart, unitsBetween, type EraseUnit } from '../terminal/erase-units';

export type AutoTriggerDecision = 'none' | 'close-empty' | 'request';

export function decideAutoTrigger(
  safe: boolean,
  completerEnabled: boolean,
  line: string,
  lastFiredLine: string | null,
): AutoTriggerDecision {
  if (!safe || !completerEnabled) return 'none';
  if (line.trim() === '') return 'close-empty';
  if (line === lastFiredLine) return 'none';
  return 'request';
}

const kTierOrder: Record<PriorityTier, number> = { high: 0, context: 1, default: 2, low: 3 };

/** Current rows then new ones, stably sorted by tier; a repeated display text keeps its first row. */
export function mergeByTier(current: Suggestion[], added: Suggestion[]): Suggestion[] {
  const sorted = [...current, ...added]
    .map((row, i) => ({ row, i }))
    .sort((a, b) => kTierOrder[a.row.tier] - kTierOrder[b.row.tier] || a.i - b.i)
    .map(({ row }) => row);
  const seen = new Set<string>();
  return sorted.filter((row) => {
    if (seen.has(row.display)) return false;
    seen.add(row.display);
    return true;
  });
}

export function utf8Length(text: string): number {
  return new TextEncoder().encode(text).length;
}

/** The AI answers that add something, as rows replacing the whole line. */
export function aiRows(answers: string[], line: string, rows: Suggestion[]): Suggestion[] {
  const trimmedLine = line.trim();
  const seen = new Set(rows.map((r) => r.display));
  const out: Suggestion[] = [];
  for (const answer of answers) {
    const text = answer.trim();
    if (text === '' || text === trimmedLine || seen.has(text)) continue;
    seen.add(text);
    out.push({
      display: text,
      value: text,
      insert_start: 0,
      insert_end: utf8Length(line),
      kind: 'command',
      description: 'AI suggestion',
      tier: 'low',
      score: 0,
      source: 'llm',
    });
  }
  return out;
}

/** The code-point position of a UTF-8 byte offset; inside a character it moves to the next boundary. */
export function codePointAt(chars: string[], byteOffset: number): number {
  let bytes = 0;
  for (let i = 0; i < chars.length; i++) {
    if (bytes >= byteOffset) return i;
    bytes += utf8Length(chars[i] as string);
  }
  return chars.length;
}

export function byteOffsetOf(chars: string[], cursor: number): number {
  return utf8Length(chars.slice(0, cursor).join(''));
}

const kCursorRight = '\x1b[C';
const kCursorLeft = '\x1b[D';
const kEraseLeft = '\x7f';

/**
 * The keys that accepting `row` on `line` (cursor in code points) types,
 * counted in the line editor's `unit`s (what one arrow or erase covers).
 * When the cursor stands at the end of the range and the value continues
 * what is typed there, only the rest; otherwise the cursor goes to the
 * range's end, the range is erased and the value typed. A range edge inside
 * a unit (a combining mark cut from its letter) widens to the unit, and
 * what the range did not hold is typed again around the value. Only the
 * range is touched: the rest of the shell's line may differ from this copy
 * (the shell's own Tab completion is never seen here).
 */
export function acceptKeys(line: string, cursor: number, row: Suggestion, unit: EraseUnit): string {
  const chars = Array.from(line);
  const n = chars.length;
  const c = unitStart(unit, chars, Math.min(Math.max(0, cursor), n));
  const a = Math.min(codePointAt(chars, row.insert_start), n);
  const e = Math.max(a, Math.min(codePointAt(chars, row.insert_end), n));
  const replaced = chars.slice(a, e).join('');
  const value = withoutControls(row.value);
  if (c === e && value.startsWith(replaced) && value.length > replaced.length)
    return value.slice(replaced.length);
  const from = unitStart(unit, chars, a);
  const to = unitEnd(unit, chars, e);
  const move =
    to >= c
      ? kCursorRight.repeat(unitsBetween(unit, chars, c, to))
      : kCursorLeft.repeat(unitsBetween(unit, chars, to, c));
  const typed = chars.slice(from, a).join('') + value + chars.slice(e, to).join('');
  return move + kEraseLeft.repeat(unitsBetween(unit, chars, from, to)) + typed;
}

/** The faint rest of the selected row after the typed part, or null when it does not continue the line. */
export function ghostSuffix(line: string, cursor: number, row: Suggestion | undefined): string | null {
  if (row === undefined) return null;
  const chars = Array.from(line);
  if (cursor !== chars.length) return null;
  if (row.insert_end !== utf8Length(line)) return null;
  const start = Math.min(codePointAt(chars, row.insert_start), chars.length);
  const typed = chars.slice(start).join('');
  const value = withoutControls(row.value);
  if (value.length <= typed.length || !value.toLowerCase().startsWith(typed.toLowerCase())) return null;
  return value.slice(typed.length);
}

export const kVisibleRows = 9;

/** The first visible row: keeps the selection in the middle where it can. */
export function firstVisibleRow(selected: number, count: number): number {
  return Math.max(0, Math.min(selected - 4, count - kVisibleRows));
}

const kSourceSymbols: Record<string, string> = {
  llm: '✦',
  'generator:git-branches': '⎇',
  'generator:git-tags': '⌖',
  'generator:git-remotes': '⇅',
  'generator:git-modified-files': '±',
  'generator:make-targets': '⚒',
};

const kKindSymbols: Record<string, string> = {
  command: '⌘',
  builtin: '▸',
  subcommand: '›',
  flag: '⚑',
  file: '◦',
  directory: '▤',
  'env-var': '$',
  alias: '≈',
  'history-line': '⏱',
};

export function rowSymbol(row: Pick<Suggestion, 'source' | 'kind'>): string {
  const bySource = ownEntry(kSourceSymbols, row.source);
  if (bySource !== undefined) return bySource;
  if (row.source.startsWith('generator')) return '▷';
  return ownEntry(kKindSymbols, row.kind) ?? '·';
}

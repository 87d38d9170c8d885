// The patch of a buffer's unsaved edits, computed in the interface: one hunk
// holding the whole file. Small inputs take the exact longest-common-subsequence
// table. Above a cell budget the table would take seconds and hundreds of
// megabytes: the common head and tail are set aside, the changed middle takes
// the exact table when it fits, else the line diff of the `diff` package under
// a time limit, and past that limit the middle is shown as replaced whole. No
// input can freeze the interface.
import { diffArrays } from 'diff';

/** The exact table is used while (n+1)·(m+1) stays at or below this many cells. */
export const kExactCellBudget = 4_000_000;
/** The line diff gives up past this many milliseconds and shows the middle replaced whole. */
export const kFallbackTimeLimitMs = 250;

type Line = { op: ' ' | '+' | '-'; text: string };

export function splitLines(text: string): string[] {
  if (text === '') return [];
  return text.replace(/\r\n/g, '\n').replace(/\r/g, '\n').split('\n');
}

function exactLines(a: string[], b: string[]): Line[] {
  const n = a.length;
  const m = b.length;
  const w = m + 1;
  const table = new Uint32Array((n + 1) * w);
  for (let i = n - 1; i >= 0; i--)
    for (let j = m - 1; j >= 0; j--)
      table[i * w + j] =
        a[i] === b[j]
          ? table[(i + 1) * w + j + 1]! + 1
          : Math.max(table[(i + 1) * w + j]!, table[i * w + j + 1]!);
  const out: Line[] = [];
  let i = 0;
  let j = 0;
  while (i < n || j < m) {
    if (i < n && j < m && a[i] === b[j]) {
      out.push({ op: ' ', text: a[i]! });
      i++;
      j++;
    } else if (j < m && (i >= n || table[i * w + j + 1]! >= table[(i + 1) * w + j]!)) {
      out.push({ op: '+', text: b[j++]! });
    } else {
      out.push({ op: '-', text: a[i++]! });
    }
  }
  return out;
}

function lineDiff(a: string[], b: string[]): Line[] {
  const changes = diffArrays(a, b, { timeout: kFallbackTimeLimitMs });
  if (changes === undefined)
    return [
      ...b.map((text) => ({ op: '+' as const, text })),
      ...a.map((text) => ({ op: '-' as const, text })),
    ];
  const out: Line[] = [];
  // Within one run of changes the additions come first, as in the exact walk.
  let removed: Line[] = [];
  for (const change of changes) {
    if (change.removed) removed.push(...change.value.map((text) => ({ op: '-' as const, text })));
    else if (change.added) out.push(...change.value.map((text) => ({ op: '+' as const, text })));
    else {
      out.push(...removed);
      removed = [];
      out.push(...change.value.map((text) => ({ op: ' ' as const, text })));
    }
  }
  out.push(...removed);
  return out;
}

function fallbackLines(a: string[], b: string[]): Line[] {
  let head = 0;
  while (head < a.length && head < b.length && a[head] === b[head]) head++;
  let tail = 0;
  while (
    tail < a.length - head &&
    tail < b.length - head &&
    a[a.length - 1 - tail] === b[b.length - 1 - tail]
  )
    tail++;
  const midA = a.slice(head, a.length - tail);
  const midB = b.slice(head, b.length - tail);
  const middle = usesExactTable(midA.length, midB.length) ? exactLines(midA, midB) : lineDiff(midA, midB);
  const context = (lines: string[]) => lines.map((text) => ({ op: ' ' as const, text }));
  return [...context(a.slice(0, head)), ...middle, ...context(a.slice(a.length - tail))];
}

/** Whether the exact table is used for texts of these line counts. */
export function usesExactTable(oldLines: number, newLines: number): boolean {
  return (oldLines + 1) * (newLines + 1) <= kExactCellBudget;
}

export function localPatch(oldText: string, newText: string, filePath: string): string {
  if (oldText === newText) return '';
  const a = splitLines(oldText);
  const b = splitLines(newText);
  const lines = usesExactTable(a.length, b.length) ? exactLines(a, b) : fallbackLines(a, b);
  const p = filePath.replace(/\\/g, '/');
  const head = [
    `diff --git a/${p} b/${p}`,
    `--- a/${p}`,
    `+++ b/${p}`,
    `@@ -${a.length > 0 ? 1 : 0},${a.length} +${b.length > 0 ? 1 : 0},${b.length} @@`,
  ];
  return [...head, ...lines.map((l) => l.op + l.text)].map((l) => l + '\n').join('');
}

/** Added and removed lines of a patch, its file header lines left out. */
export function patchCounts(patch: string): { additions: number; deletions: number } {
  let additions = 0;
  let deletions = 0;
  for (const line of patch.split('\n')) {
    if (line.startsWith('+') && !line.startsWith('+++')) additions++;
    else if (line.startsWith('-') && !line.startsWith('---')) deletions++;
  }
  return { additions, deletions };
}

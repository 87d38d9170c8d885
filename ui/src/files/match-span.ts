// Where a search query appears in a shown text, compared as Unicode says:
// canonically equivalent forms (NFC, NFD) are equal and case is folded in
// full (ß is ss, final sigma is sigma, İ is i with a dot above). The span
// is found in the folded text and mapped back to the original, whose
// length may differ from it.

/** One code point, decomposed and folded; alone, so no rule looks at neighbours. */
function fold(ch: string): string {
  return ch.normalize('NFD').toUpperCase().toLowerCase().normalize('NFD');
}

const kMark = /^\p{M}$/u;

/**
 * The first [start, end) span of `text` (UTF-16 indices) holding `query`,
 * widened to whole characters, or null when there is none. A match ending
 * in front of a mark of the text's letter is none (`cafe` in `café`).
 */
export function matchSpan(text: string, query: string): [number, number] | null {
  const wanted = Array.from(query, fold).join('');
  if (wanted === '') return null;
  let folded = '';
  // For each unit of `folded`: the original character's start and end.
  const starts: number[] = [];
  const ends: number[] = [];
  let at = 0;
  for (const ch of text) {
    const f = fold(ch);
    for (let i = 0; i < f.length; i++) {
      starts.push(at);
      ends.push(at + ch.length);
    }
    folded += f;
    at += ch.length;
  }
  for (let from = folded.indexOf(wanted); from >= 0; from = folded.indexOf(wanted, from + 1)) {
    const last = from + wanted.length;
    const next = folded.codePointAt(last);
    if (next !== undefined && kMark.test(String.fromCodePoint(next))) continue;
    return [starts[from] as number, ends[last - 1] as number];
  }
  return null;
}

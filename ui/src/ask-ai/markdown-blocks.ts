// A streamed answer cut into markdown blocks at blank lines outside code
// fences, so that only the last, growing block is parsed again as text
// arrives; the blocks before it keep their text and their drawing. Blocks
// hold at least half a kilobyte, so that a long answer is not thousands of
// tiny parses, and the growing one stays quick to parse again. Only
// the growing block is read when a piece comes, never the whole answer.

const fenceMark = /^ {0,3}(`{3,}|~{3,})/;

export interface BlockCut {
  /** Complete blocks, each up to and with the blank line that ends it. */
  blocks: string[];
  /** The block still growing. */
  tail: string;
  /** How far whole lines of `tail` were read. */
  scanned: number;
  /** The fence open at `scanned`, or null. */
  openFence: string | null;
}

export const emptyCut: BlockCut = { blocks: [], tail: '', scanned: 0, openFence: null };

export const kMinBlockChars = 512;

/** `cut` with `piece` of text appended. */
export function appendBlocks(cut: BlockCut, piece: string, minBlock = kMinBlockChars): BlockCut {
  let tail = cut.tail + piece;
  let { scanned: at, openFence } = cut;
  let blocks = cut.blocks;
  let copied = false;
  let start = 0;
  // Only whole lines: the last one may still grow.
  for (let lf = tail.indexOf('\n', at); lf !== -1; lf = tail.indexOf('\n', at)) {
    const line = tail.slice(at, lf);
    at = lf + 1;
    const mark = fenceMark.exec(line)?.[1];
    if (openFence !== null) {
      if (mark !== undefined && mark[0] === openFence[0] && mark.length >= openFence.length) openFence = null;
    } else if (mark !== undefined) {
      openFence = mark;
    } else if (line.trim() === '' && at - start >= minBlock) {
      const block = tail.slice(start, at);
      if (block.trim() !== '') {
        if (!copied) [blocks, copied] = [blocks.slice(), true];
        blocks.push(block);
      }
      start = at;
    }
  }
  if (start > 0) {
    tail = tail.slice(start);
    at -= start;
  }
  return { blocks, tail, scanned: at, openFence };
}

/** The blocks of a whole text. */
export const cutBlocks = (text: string, minBlock = kMinBlockChars): BlockCut =>
  appendBlocks(emptyCut, text, minBlock);

// What the editor benchmarks share, in the browser and in the real window:
// the large source file they open and type in, and how a key is timed.
import { writeFileSync } from "node:fs";

/** Writes a TypeScript file of about `bytes` bytes (one `export const` a line) to `path`. */
export function writeBigSource(path, bytes = 5_000_000) {
  const lines = [];
  for (let i = 0, n = 0; n < bytes; i++) {
    const line = `export const value${i} = { id: ${i}, name: "item ${i}", tags: ["a", "b"] };\n`;
    lines.push(line);
    n += line.length;
  }
  writeFileSync(path, lines.join(""));
}

/**
 * Runs in the page: from each key press to the next animation frame after
 * the editor's content changed, pushed to `window.__keyTimes`.
 */
export function installKeyToDrawnProbe() {
  window.__keyTimes = [];
  let t0 = 0;
  document.addEventListener("keydown", (e) => (t0 = e.timeStamp), true);
  const content = document.querySelector("[data-testid=editor] .cm-content");
  new MutationObserver(() => {
    const start = t0;
    if (start === 0) return;
    t0 = 0;
    requestAnimationFrame(() => window.__keyTimes.push(performance.now() - start));
  }).observe(content, { subtree: true, childList: true, characterData: true });
}

// The large source file the editor benchmarks open and type in, the same in
// the browser and in the real window.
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

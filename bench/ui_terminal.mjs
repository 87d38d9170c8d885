// Benchmarks of the terminal pane in Chromium against the headless host:
//   throughput of a 20 MB `cat` from the command sent to the last byte
//   parsed and drawn by xterm.js (MB/s, 1 MB = 10^6 bytes), and the
//   key-to-echo round trip from the key press in the page to the shell's
//   echo parsed by the terminal.
// node ui_terminal.mjs QUORVANE_HOST
import { writeFileSync, mkdtempSync, rmSync } from "node:fs";
import { cpus, tmpdir } from "node:os";
import { join } from "node:path";
import { fileURLToPath } from "node:url";

const ui = fileURLToPath(new URL("../ui/", import.meta.url));
// Output reaches the page as bytes, as in the program's window.
const { launchChromium, makeDataDir, openHostPage, serveInterface } =
  await import(join(ui, "tests/host-relay/relay.mjs"));
const { buildPanePage, poll } = await import(
  join(ui, "tests/pane/pane-page.mjs")
);

const hostPath = process.argv[2];
if (!hostPath) throw new Error("usage: ui_terminal.mjs QUORVANE_HOST");
const kCatBytes = 20_000_000;
const kKeySamples = 40;

console.log(
  `ui_terminal/load  load average ${(await import("node:fs")).readFileSync("/proc/loadavg", "utf8").split(" ").slice(0, 3).join(" ")} on ${cpus().length} CPUs`,
);

const work = mkdtempSync(join(tmpdir(), "quorvane-ui-bench-"));
const dist = await buildPanePage(join(work, "pane-dist"));
const browser = await launchChromium();
const data = makeDataDir();
let opened;
try {
  // Printable lines of 100 bytes, as a build log or a listing gives.
  const line = (i) =>
    `${String(i).padStart(9, "0")} ${"abcdefghijklmnopqrstuvwxyz0123456789".repeat(3).slice(0, 89)}\n`;
  const lines = [];
  for (let i = 0; i < kCatBytes / 100; i++) lines.push(line(i));
  // By its full path: a cat that fails at once would time its error message.
  const bigFile = join(data.home, "big.txt");
  writeFileSync(bigFile, lines.join(""));

  await serveInterface(browser.context, dist);
  opened = await openHostPage({
    context: browser.context,
    hostPath,
    dataDir: data.dataDir,
    home: data.home,
    path: `/pane.html?workspace=bench&cwd=${encodeURIComponent(data.home)}`,
  });
  const { page } = opened;
  await poll("a session", () => page.evaluate(() => window.__pane.sessionId()));
  await poll(
    "a prompt",
    async () => (await page.evaluate(() => window.__pane.text())).trim() !== "",
  );
  await page.click("[data-testid=terminal-container]");

  // Sends a command line as the pane would and resolves with the ms until
  // `marker` is on screen and drawn.
  const timeCommand = (command, marker) =>
    page.evaluate(
      async ([command, marker]) => {
        const pane = window.__pane;
        const terminal = pane.terminal();
        const seen = () => {
          const b = terminal.buffer.active;
          for (
            let y = b.baseY + b.cursorY;
            y >= Math.max(0, b.baseY + b.cursorY - 3);
            y--
          )
            if ((b.getLine(y)?.translateToString(true) ?? "") === marker)
              return true;
          return false;
        };
        const t0 = performance.now();
        const done = new Promise((resolve) => {
          const sub = terminal.onWriteParsed(() => {
            if (!seen()) return;
            sub.dispose();
            requestAnimationFrame(() => resolve(performance.now() - t0));
          });
        });
        terminal.input(command + "\r");
        return done;
      },
      [command, marker],
    );

  await timeCommand(
    `head -c 2000000 '${bigFile}'; echo $((1000+1))-warm`,
    "1001-warm",
  );
  const runs = [];
  for (let i = 0; i < 3; i++) {
    await page.evaluate(() => window.__pane.terminal().clear());
    runs.push(
      await timeCommand(
        `cat '${bigFile}'; echo $((2000+${i}))-done`,
        `${2000 + i}-done`,
      ),
    );
  }
  runs.sort((a, b) => a - b);
  const mbps = (ms) => (kCatBytes / 1e6 / (ms / 1000)).toFixed(1);
  console.log(
    `ui_terminal/throughput  20 MB cat to the last byte drawn: median ${mbps(runs[1])} MB/s (${runs[1].toFixed(0)} ms), best ${mbps(runs[0])} MB/s, worst ${mbps(runs[2])} MB/s`,
  );

  // Key to echo: a key press in the page's terminal to the echoed character parsed.
  const samples = await page.evaluate(async (count) => {
    const terminal = window.__pane.terminal();
    const textarea = terminal.textarea;
    const out = [];
    for (let i = 0; i < count; i++) {
      const b = terminal.buffer.active;
      const row = b.baseY + b.cursorY;
      const before = b.getLine(row)?.translateToString(true).length ?? 0;
      const t0 = performance.now();
      const echoed = new Promise((resolve) => {
        const sub = terminal.onWriteParsed(() => {
          const now = terminal.buffer.active;
          const len = now.getLine(row)?.translateToString(true).length ?? 0;
          if (len <= before && now.baseY + now.cursorY === row) return;
          sub.dispose();
          resolve(performance.now() - t0);
        });
      });
      textarea.dispatchEvent(
        new KeyboardEvent("keydown", {
          key: "x",
          code: "KeyX",
          keyCode: 88,
          bubbles: true,
          cancelable: true,
        }),
      );
      textarea.dispatchEvent(
        new KeyboardEvent("keypress", {
          key: "x",
          charCode: 120,
          keyCode: 120,
          bubbles: true,
          cancelable: true,
        }),
      );
      out.push(await echoed);
      await new Promise((r) => setTimeout(r, 20));
    }
    terminal.input("\x15");
    return out;
  }, kKeySamples);
  samples.sort((a, b) => a - b);
  const at = (q) =>
    samples[Math.min(samples.length - 1, Math.floor(q * samples.length))];
  console.log(
    `ui_terminal/key_echo  key press to echo parsed: median ${at(0.5).toFixed(1)} ms, p90 ${at(0.9).toFixed(1)} ms, max ${samples.at(-1).toFixed(1)} ms over ${samples.length} keys`,
  );
} finally {
  if (opened) await opened.close();
  await browser.close();
  data.remove();
  rmSync(work, { recursive: true, force: true });
}

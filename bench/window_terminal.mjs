// Benchmarks of a terminal pane in the program's real window (WebKitGTK on
// a virtual display), the same work as bench/ui_terminal does in headless
// Chromium against the headless host:
//   throughput of a 20 MB `cat` from the command sent to the last byte
//   parsed and drawn by xterm.js (MB/s, 1 MB = 10^6 bytes);
//   key to echo: a real key press (WebDriver) in the focused terminal to
//   the shell's echo parsed, and drawn on the next animation frame.
// The pane's terminal is reached through its view (window-driver.mjs), so
// the production bundle needs no test hook.
// node window_terminal.mjs PROGRAM
import { readFileSync, writeFileSync } from 'node:fs';
import { cpus } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';

const e2e = fileURLToPath(new URL('../src/shell/tests/e2e/', import.meta.url));
const { bridgeCall, inPage, makeProfile, openWindow, pressKeys, sleep, startDriver, until } = await import(
  join(e2e, 'window-driver.mjs')
);

const program = process.argv[2];
if (!program) throw new Error('usage: window_terminal.mjs PROGRAM');
const kCatBytes = 20_000_000;
const kCatRuns = 5;
const kKeySamples = 40;

console.log(
  `window_terminal/load  load average ${readFileSync('/proc/loadavg', 'utf8').split(' ').slice(0, 3).join(' ')} on ${cpus().length} CPUs`,
);

const profile = makeProfile('quorvane-window-bench-');
const project = join(profile.home, 'project');
// Printable lines of 100 bytes, as a build log or a listing gives (the same file as ui_terminal's).
{
  const line = (i) =>
    `${String(i).padStart(9, '0')} ${'abcdefghijklmnopqrstuvwxyz0123456789'.repeat(3).slice(0, 89)}\n`;
  const lines = [];
  for (let i = 0; i < kCatBytes / 100; i++) lines.push(line(i));
  writeFileSync(join(profile.home, 'big.txt'), lines.join(''));
}
(await import('node:fs')).mkdirSync(project);

const driver = await startDriver(profile.env);
let browser;
try {
  browser = await openWindow(driver, program);
  const added = await bridgeCall(browser)('add_project', { name: 'bench', path: project });
  if (!('value' in added)) throw new Error('add_project: ' + JSON.stringify(added));
  await browser.execute(() => location.reload());
  await until(
    'a prompt in the first pane',
    async () => ((await inPage(browser, () => window.__e2ePanes.rows())) ?? []).join('').trim() !== '',
    { timeoutMs: 60000 },
  );
  const renderer = await inPage(browser, () => window.__e2ePanes.renderer());
  console.log(`window_terminal/renderer  xterm.js draws through its ${renderer} renderer`);
  // A first-run notice may cover the pane; the terminal is focused directly then.
  await (await browser.$('[data-pane-tile] [data-testid=terminal-container]'))
    .click()
    .catch(() => inPage(browser, () => window.__e2ePanes.terminal().focus()));

  // Sends a command line as the pane would and resolves with the ms until
  // `marker` is parsed and the frame after it drawn.
  const timeCommand = (command, marker) =>
    browser.executeAsync(
      (command, marker, done) => {
        const terminal = window.__e2ePanes.terminal();
        const seen = () => {
          const b = terminal.buffer.active;
          for (let y = b.baseY + b.cursorY; y >= Math.max(0, b.baseY + b.cursorY - 3); y--)
            if ((b.getLine(y)?.translateToString(true) ?? '') === marker) return true;
          return false;
        };
        const t0 = performance.now();
        const sub = terminal.onWriteParsed(() => {
          if (!seen()) return;
          sub.dispose();
          requestAnimationFrame(() => done(performance.now() - t0));
        });
        terminal.input(command + '\r');
      },
      command,
      marker,
    );

  await timeCommand('cat big.txt | head -c 2000000; echo $((1000+1))-warm', '1001-warm');
  const runs = [];
  for (let i = 0; i < kCatRuns; i++) {
    await inPage(browser, () => window.__e2ePanes.terminal().clear());
    runs.push(await timeCommand(`cat big.txt; echo $((2000+${i}))-done`, `${2000 + i}-done`));
  }
  runs.sort((a, b) => a - b);
  const mbps = (ms) => (kCatBytes / 1e6 / (ms / 1000)).toFixed(1);
  const mid = runs[Math.floor(runs.length / 2)];
  console.log(
    `window_terminal/throughput  20 MB cat to the last byte drawn: median ${mbps(mid)} MB/s (${mid.toFixed(0)} ms), best ${mbps(runs[0])} MB/s, worst ${mbps(runs.at(-1))} MB/s (target: at least 30 MB/s)`,
  );

  // Key to echo: the page notes each real key press of "x" and the moment its echo is parsed and drawn.
  await inPage(browser, () => {
    const terminal = window.__e2ePanes.terminal();
    const probe = { parsed: [], drawn: [], pending: null };
    window.__keyEcho = probe;
    terminal.textarea.addEventListener(
      'keydown',
      (e) => {
        if (e.key !== 'x') return;
        const b = terminal.buffer.active;
        const row = b.baseY + b.cursorY;
        probe.pending = {
          t0: performance.now(),
          row,
          before: b.getLine(row)?.translateToString(true).length ?? 0,
        };
      },
      true,
    );
    terminal.onWriteParsed(() => {
      const p = probe.pending;
      if (p === null) return;
      const b = terminal.buffer.active;
      const len = b.getLine(p.row)?.translateToString(true).length ?? 0;
      if (len <= p.before && b.baseY + b.cursorY === p.row) return;
      probe.pending = null;
      probe.parsed.push(performance.now() - p.t0);
      requestAnimationFrame(() => probe.drawn.push(performance.now() - p.t0));
    });
  });
  for (let i = 0; i < kKeySamples; i++) {
    await pressKeys(browser, 'x');
    await until('the echo', () => browser.execute((n) => window.__keyEcho.drawn.length > n, i), {
      timeoutMs: 5000,
      everyMs: 5,
    });
    await sleep(20);
  }
  const { parsed, drawn } = await browser.execute(() => window.__keyEcho);
  await inPage(browser, () => window.__e2ePanes.terminal().input('\x15'));
  const summary = (samples) => {
    const s = [...samples].sort((a, b) => a - b);
    const at = (q) => s[Math.min(s.length - 1, Math.floor(q * s.length))];
    return `median ${at(0.5).toFixed(1)} ms, p90 ${at(0.9).toFixed(1)} ms, max ${s.at(-1).toFixed(1)} ms`;
  };
  console.log(
    `window_terminal/key_echo  key press to echo parsed: ${summary(parsed)} over ${parsed.length} keys (target: median at most 17 ms)`,
  );
  console.log(`window_terminal/key_echo  key press to echo drawn (next frame): ${summary(drawn)}`);
  console.log(
    'window_terminal/compare  the same cat in headless Chromium: bench ui_terminal; the native pipeline alone: session_pipeline_bench',
  );
} finally {
  if (browser) await browser.deleteSession().catch(() => {});
  await driver.stop();
  await profile.remove();
}

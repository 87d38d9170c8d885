// Benchmarks of terminal panes in the program's real window (WebKitGTK on a
// virtual display):
//   cat: a 20 MB `cat` from the command sent to the last byte drawn, against
//     the native side's drain of the same bytes in the same run (the moment
//     `cat` itself ended, stamped by the shell); the rows drawn above the
//     marker must be the file's last lines, or the run fails;
//   key to echo: a real key press in a pane to the shell's echo parsed, and
//     drawn on the next animation frame, with no other output and while
//     `yes` floods a second pane;
//   Ctrl+C: the key pressed in the flooded pane to the next prompt drawn;
//   on the X display: after vim, Enter on a command that prints a coloured
//     line to that line seen on the display itself (the virtual display's
//     framebuffer, read from outside the program), beside its in-page frame.
// MB = 10^6 bytes. The panes' terminals are reached through their views
// (window-driver.mjs), so the production bundle needs no test hook.
// node window_terminal.mjs PROGRAM
import { mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { cpus } from "node:os";
import { join } from "node:path";
import { fileURLToPath } from "node:url";

const e2e = fileURLToPath(new URL("../src/shell/tests/e2e/", import.meta.url));
const {
  Key,
  bridgeCall,
  declineFirstRun,
  inPage,
  makeProfile,
  openWindow,
  pageListGrows,
  pressKeys,
  sleep,
  sleepIntoFrame,
  startDriver,
  until,
} = await import(join(e2e, "window-driver.mjs"));
const { countColor, readScreen } = await import(join(e2e, "x-screen.mjs"));

const program = process.argv[2];
if (!program) throw new Error("usage: window_terminal.mjs PROGRAM");
const kCatBytes = 20_000_000;
const kCatRuns = 5;
const kKeySamples = 40;
const kInterruptRuns = 5;
const kScreenRuns = 20;
const kScreenCells = 30;
// How long `yes` floods before its Ctrl+C.
const kFloodMs = 1500;
const kPrompt = "flood-prompt>";

const load = () =>
  readFileSync("/proc/loadavg", "utf8").split(" ").slice(0, 3).join(" ");
console.log(
  `window_terminal/load  load average ${load()} on ${cpus().length} CPUs`,
);
console.log(
  `window_terminal/drawing  as a user's window draws (--draw-as-user): composited only on a GPU`,
);

const profile = makeProfile("quorvane-window-bench-");
const project = join(profile.home, "project");
mkdirSync(project);
// Printable lines of 100 bytes, as a build log or a listing gives (the same file as ui_terminal's).
const bigFile = join(profile.home, "big.txt");
const line = (i) =>
  `${String(i).padStart(9, "0")} ${"abcdefghijklmnopqrstuvwxyz0123456789".repeat(3).slice(0, 89)}`;
{
  const lines = [];
  for (let i = 0; i < kCatBytes / 100; i++) lines.push(line(i) + "\n");
  writeFileSync(bigFile, lines.join(""));
}
const kTailLines = 30;
const fileTail = Array.from({ length: kTailLines }, (_, k) =>
  line(kCatBytes / 100 - kTailLines + k),
);

const summary = (samples) => {
  const s = [...samples].sort((a, b) => a - b);
  const at = (q) => s[Math.min(s.length - 1, Math.floor(q * s.length))];
  return `median ${at(0.5).toFixed(1)} ms, p90 ${at(0.9).toFixed(1)} ms, max ${s.at(-1).toFixed(1)} ms`;
};
const median = (samples) =>
  [...samples].sort((a, b) => a - b)[Math.floor(samples.length / 2)];

// In the page: counts the bytes each pane's terminal is given to parse.
const countWrites = (paneId) =>
  inPage(
    browser,
    (id) => {
      const terminal = window.__e2ePanes.terminal(id);
      if (terminal.__written !== undefined) return;
      terminal.__written = 0;
      const write = terminal.write.bind(terminal);
      terminal.write = (data, cb) => {
        terminal.__written += data.length;
        return write(data, cb);
      };
    },
    paneId,
  );
const written = (paneId) =>
  inPage(browser, (id) => window.__e2ePanes.terminal(id).__written, paneId);

// Notes each real key press of `key` (with Ctrl when `ctrl`) in a pane and
// when the frame after its answer was drawn: for "echo", the cursor's row
// changed or the cursor moved (at the right margin the shell puts a space
// at the start of the next row, which the next key's echo overwrites); for
// "prompt", the cursor's row is kPrompt.
const installKeyProbe = (paneId, name, key, ctrl, answer) =>
  inPage(
    browser,
    (id, name, key, ctrl, answer, prompt) => {
      const terminal = window.__e2ePanes.terminal(id);
      const rowText = (b, row) => b.getLine(row)?.translateToString(true) ?? "";
      const answered = (p) => {
        const b = terminal.buffer.active;
        const row = b.baseY + b.cursorY;
        if (answer === "prompt") return rowText(b, row).trimEnd() === prompt;
        return (
          rowText(b, p.row) !== p.before || row !== p.row || b.cursorX !== p.col
        );
      };
      // keys: key presses seen; sent: the terminal's input events.
      const probe = { parsed: [], drawn: [], pending: null, keys: 0, sent: 0 };
      window[name] = probe;
      terminal.onData(() => probe.sent++);
      terminal.textarea.addEventListener(
        "keydown",
        (e) => {
          if (e.key !== key || e.ctrlKey !== ctrl) return;
          probe.keys++;
          const b = terminal.buffer.active;
          const row = b.baseY + b.cursorY;
          probe.pending = {
            t0: performance.now(),
            row,
            col: b.cursorX,
            before: rowText(b, row),
          };
        },
        true,
      );
      terminal.onWriteParsed(() => {
        const p = probe.pending;
        if (p === null || !answered(p)) return;
        probe.pending = null;
        probe.parsed.push(performance.now() - p.t0);
        requestAnimationFrame(() => probe.drawn.push(performance.now() - p.t0));
      });
    },
    paneId,
    name,
    key,
    ctrl,
    answer,
    kPrompt,
  );

const focusPane = async (paneId) => {
  // A first-run notice may cover the pane; the terminal is focused directly then.
  await (
    await browser.$(
      `[data-pane-tile="${paneId}"] [data-testid=terminal-container]`,
    )
  )
    .click()
    .catch(() => {});
  await inPage(browser, (id) => window.__e2ePanes.terminal(id).focus(), paneId);
};

const paneIds = () =>
  browser.execute(() =>
    [...document.querySelectorAll("[data-pane-tile]")].map(
      (p) => p.dataset.paneTile,
    ),
  );

const driver = await startDriver(profile.env);
let browser;
try {
  browser = await openWindow(driver, program, { drawAsUser: true });
  const added = await bridgeCall(browser)("add_project", {
    name: "bench",
    path: project,
  });
  if (!("value" in added))
    throw new Error("add_project: " + JSON.stringify(added));
  await browser.execute(() => location.reload());
  await until(
    "a prompt in the first pane",
    async () =>
      ((await inPage(browser, () => window.__e2ePanes.rows())) ?? [])
        .join("")
        .trim() !== "",
    { timeoutMs: 60000 },
  );
  const [first] = await paneIds();
  const renderer = await inPage(
    browser,
    (id) => window.__e2ePanes.renderer(id),
    first,
  );
  const grid = await inPage(browser, (id) => window.__e2ePanes.grid(id), first);
  console.log(
    `window_terminal/renderer  xterm.js draws through its ${renderer} renderer, ${grid.cols}x${grid.rows}`,
  );
  await focusPane(first);
  await countWrites(first);

  // --- cat --------------------------------------------------------------
  // Sends a command line as the pane would; resolves, once a row reads
  // `marker` and the frame after it is drawn, with the ms since the
  // command (and its epoch time) and the logical lines above the marker.
  const timeCommand = (command, marker, tail, want = []) =>
    browser.executeAsync(
      (id, command, marker, tail, want, done) => {
        const terminal = window.__e2ePanes.terminal(id);
        const b = () => terminal.buffer.active;
        const markerRow = () => {
          const buf = b();
          for (
            let y = buf.baseY + buf.cursorY;
            y >= Math.max(0, buf.baseY + buf.cursorY - 3);
            y--
          )
            if ((buf.getLine(y)?.translateToString(true) ?? "") === marker)
              return y;
          return -1;
        };
        // The `count` logical lines ending at row `y`, wrapped rows joined.
        const linesUpTo = (y, count) => {
          const buf = b();
          const out = [];
          let text = "";
          for (; y >= 0 && out.length < count; y--) {
            const row = buf.getLine(y);
            text = row.translateToString(text === "") + text;
            if (!row.isWrapped) {
              out.unshift(text);
              text = "";
            }
          }
          return out;
        };
        const t0 = performance.now();
        const epoch0 = performance.timeOrigin + t0;
        const sub = terminal.onWriteParsed(() => {
          const y = markerRow();
          if (y < 0) return;
          // The scrollback above it may come with a later catch-up.
          const lines = linesUpTo(y - 1, tail + 1);
          if (
            want.length > 0 &&
            JSON.stringify(lines.slice(0, -1)) !== JSON.stringify(want)
          )
            return;
          sub.dispose();
          requestAnimationFrame(() =>
            done({
              ms: performance.now() - t0,
              epoch0,
              lines,
            }),
          );
        });
        terminal.input(command + "\r");
      },
      first,
      command,
      marker,
      tail,
      want,
    );

  await timeCommand(
    `head -c 2000000 '${bigFile}'; echo $((1000+1))-warm`,
    "1001-warm",
    0,
  );
  const runs = [];
  for (let i = 0; i < kCatRuns; i++) {
    await inPage(
      browser,
      (id) => window.__e2ePanes.terminal(id).clear(),
      first,
    );
    const before = await written(first);
    const run = await timeCommand(
      `s=$EPOCHREALTIME; cat '${bigFile}'; e=$EPOCHREALTIME; echo "stamps $s $e"; echo $((2000+${i}))-done`,
      `${2000 + i}-done`,
      kTailLines,
      fileTail,
    );
    const parsed = (await written(first)) - before;
    const stamps = /^stamps (\d+)[.,](\d+) (\d+)[.,](\d+)$/.exec(
      run.lines.at(-1) ?? "",
    );
    if (!stamps)
      throw new Error(
        `no time stamps above the marker: ${JSON.stringify(run.lines.slice(-3))}`,
      );
    const rows = run.lines.slice(0, -1);
    if (JSON.stringify(rows) !== JSON.stringify(fileTail))
      throw new Error(
        `the rows drawn above the marker are not the file's last lines: ${JSON.stringify(rows.slice(-3))}`,
      );
    const catStart = Number(`${stamps[1]}.${stamps[2]}`) * 1000;
    const catEnd = Number(`${stamps[3]}.${stamps[4]}`) * 1000;
    runs.push({
      drawn: run.ms,
      drained: catEnd - run.epoch0,
      cat: catEnd - catStart,
      parsed,
    });
  }
  const mbps = (ms) => (kCatBytes / 1e6 / (ms / 1000)).toFixed(1);
  const byDrawn = [...runs].sort((a, b) => a.drawn - b.drawn);
  const mid = byDrawn[Math.floor(byDrawn.length / 2)];
  const ratios = runs.map((r) => r.drained / r.drawn);
  console.log(
    `window_terminal/throughput  20 MB cat to the last byte drawn: median ${mbps(mid.drawn)} MB/s (${mid.drawn.toFixed(0)} ms), best ${mbps(byDrawn[0].drawn)} MB/s, worst ${mbps(byDrawn.at(-1).drawn)} MB/s; the last ${kTailLines} lines drawn checked against the file`,
  );
  console.log(
    `window_terminal/drain  the same runs, command to the end of cat on the pane's pty (the native side's drain): median ${mbps(median(runs.map((r) => r.drained)))} MB/s; cat alone ${mbps(median(runs.map((r) => r.cat)))} MB/s`,
  );
  console.log(
    `window_terminal/ratio  drawn rate / drain rate, per run: ${ratios.map((r) => r.toFixed(2)).join(" ")}, median ${median(ratios).toFixed(2)} (target: at least 0.9)`,
  );
  console.log(
    `window_terminal/parsed  the page parsed ${(median(runs.map((r) => r.parsed)) / 1e6).toFixed(1)} MB of the ${((kCatBytes * 1.01) / 1e6).toFixed(1)} MB each cat gives (median); the rest reached it as catch-ups from the shadow terminal`,
  );

  // Whether probe `name` draws a sample after its first `n` in time.
  const drawnInPage = (name, n, timeoutMs) =>
    pageListGrows(browser, [name, "drawn"], n, timeoutMs);

  // --- key to echo, no other output ------------------------------------
  const sampleKeys = async (paneId, name) => {
    await installKeyProbe(paneId, name, "x", false, "echo");
    // A key whose echo is not drawn within 5 s is counted as lost.
    let lost = 0;
    for (let i = 0; i < kKeySamples; i++) {
      const n = await browser.execute(
        (name) => window[name].drawn.length,
        name,
      );
      await sleepIntoFrame();
      await pressKeys(browser, "x");
      if (!(await drawnInPage(name, n, 5000))) {
        lost++;
        // Where the key went missing: not seen by the page, not sent to the
        // shell, or its echo not drawn.
        const seen = await inPage(
          browser,
          (id, name) => {
            const probe = window[name];
            const p = probe.pending;
            probe.pending = null;
            const b = window.__e2ePanes.terminal(id).buffer.active;
            const row = b.baseY + b.cursorY;
            return {
              keys: probe.keys,
              sent: probe.sent,
              pending: p,
              cursor: [row, b.cursorX],
              rows: [row - 1, row].map(
                (y) => b.getLine(y)?.translateToString(true) ?? "",
              ),
            };
          },
          paneId,
          name,
        );
        console.log(
          `window_terminal/lost  key ${i + 1}: ${JSON.stringify(seen)}`,
        );
      }
      await sleep(20);
    }
    const probe = await browser.execute((name) => window[name], name);
    probe.lost = lost;
    await inPage(
      browser,
      (id) => window.__e2ePanes.terminal(id).input("\x15"),
      paneId,
    );
    return probe;
  };
  {
    const { parsed, drawn } = await sampleKeys(first, "__keyEcho");
    console.log(
      `window_terminal/key_echo  key press to echo parsed: ${summary(parsed)} over ${parsed.length} keys (target: median at most 17 ms)`,
    );
    console.log(
      `window_terminal/key_echo  key press to echo drawn (next frame): ${summary(drawn)}`,
    );
  }

  // --- key to echo beside a flood -----------------------------------------
  // Clicked in the page: a first-run notice may lie over the button.
  await browser.execute(() =>
    document.querySelector('button[aria-label="Split pane right"]').click(),
  );
  await until("two panes", async () => (await paneIds()).length === 2);
  const second = (await paneIds()).find((id) => id !== first);
  await until(
    "a prompt in the second pane",
    async () =>
      (
        (await inPage(browser, (id) => window.__e2ePanes.rows(id), second)) ??
        []
      )
        .join("")
        .trim() !== "",
    { timeoutMs: 60000 },
  );
  await inPage(
    browser,
    (id, prompt) =>
      window.__e2ePanes.terminal(id).input(`clear; PS1='${prompt} '\r`),
    first,
    kPrompt,
  );
  const floodRate = async (during) => {
    const t = Date.now();
    const n = await written(first);
    await during();
    return ((await written(first)) - n) / 1e6 / ((Date.now() - t) / 1000);
  };
  {
    await inPage(
      browser,
      (id) => window.__e2ePanes.terminal(id).input("yes\r"),
      first,
    );
    await focusPane(second);
    let probe;
    const rate = await floodRate(async () => {
      probe = await sampleKeys(second, "__keyEchoBeside");
    });
    console.log(
      `window_terminal/key_echo_flood  key press to echo drawn in one pane while \`yes\` floods another: ${summary(probe.drawn)} over ${probe.drawn.length} keys (${probe.lost} lost), parsed ${summary(probe.parsed)} (target: median under 17 ms); the flooded pane took ${rate.toFixed(1)} MB/s meanwhile`,
    );
  }

  // --- Ctrl+C in the flooded pane ---------------------------------------
  {
    await focusPane(first);
    await installKeyProbe(first, "__interrupt", "c", true, "prompt");
    for (let i = 0; i < kInterruptRuns; i++) {
      if (i > 0)
        await inPage(
          browser,
          (id) => window.__e2ePanes.terminal(id).input("yes\r"),
          first,
        );
      await sleep(kFloodMs);
      await pressKeys(browser, "c", [Key.Control]);
      if (!(await drawnInPage("__interrupt", i, 10000)))
        throw new Error("the prompt after Ctrl+C was not drawn within 10 s");
    }
    const { drawn } = await browser.execute(() => window.__interrupt);
    console.log(
      `window_terminal/interrupt  Ctrl+C in a pane flooded by \`yes\` for ${kFloodMs} ms to its prompt drawn: ${summary(drawn)} over ${drawn.length} runs (target: at most 200 ms)`,
    );
  }

  // --- output seen on the X display -------------------------------------
  {
    // The first-run question's backdrop dims the whole window: answered.
    await declineFirstRun(browser);
    await focusPane(first);
    // After a full-screen program is where a pane stopped reaching the
    // display when drawn without compositing.
    const rowsOfFirst = async () =>
      (await inPage(browser, (id) => window.__e2ePanes.rows(id), first)) ?? [];
    await pressKeys(browser, "vim");
    await pressKeys(browser, Key.Enter);
    await until("vim's screen", async () =>
      (await rowsOfFirst()).some((r) => r.startsWith("~")),
    );
    await pressKeys(browser, ":q");
    await pressKeys(browser, Key.Enter);
    await until(
      "the shell after vim",
      async () => !(await rowsOfFirst()).some((r) => r.startsWith("~")),
    );
    const cellPixels = await inPage(
      browser,
      (id) => {
        const t = window.__e2ePanes.terminal(id);
        const box = t.element
          .querySelector(".xterm-screen")
          .getBoundingClientRect();
        return (box.width / t.cols) * (box.height / t.rows);
      },
      first,
    );
    const enough = (kScreenCells * cellPixels) / 2;
    const seen = [];
    const drawn = [];
    for (let i = 0; i < kScreenRuns; i++) {
      // A colour of its own per run: earlier lines stay on the screen.
      const rgb = [200, 30 + 5 * i, 90];
      const text = `SEEN-${1000 + i}`;
      await inPage(
        browser,
        (id, command) => window.__e2ePanes.terminal(id).input(command),
        first,
        `printf '\\e[48;2;${rgb.join(";")}m%-${kScreenCells}s\\e[0m\\n' ${text}`,
      );
      await sleep(100);
      if (countColor(readScreen(), rgb) > 0)
        throw new Error(`run ${i}: its colour is on the display before Enter`);
      // The in-page figure of the same run: Enter's keydown to the frame
      // after the line was parsed.
      await inPage(
        browser,
        (id, text) => {
          const terminal = window.__e2ePanes.terminal(id);
          const probe = { t0: null, drawn: null };
          window.__screenRun = probe;
          const onKey = (e) => {
            if (e.key !== "Enter") return;
            probe.t0 = performance.now();
            terminal.textarea.removeEventListener("keydown", onKey, true);
          };
          terminal.textarea.addEventListener("keydown", onKey, true);
          const sub = terminal.onWriteParsed(() => {
            const b = terminal.buffer.active;
            for (
              let y = b.baseY + b.cursorY;
              y >= 0 && y > b.baseY + b.cursorY - 3;
              y--
            )
              if (
                (b.getLine(y)?.translateToString(true) ?? "").startsWith(text)
              ) {
                sub.dispose();
                requestAnimationFrame(() => {
                  probe.drawn = performance.now() - probe.t0;
                });
                return;
              }
          });
        },
        first,
        text,
      );
      await sleepIntoFrame();
      const t0 = performance.now();
      await pressKeys(browser, Key.Enter);
      while (countColor(readScreen(), rgb) < enough) {
        if (performance.now() - t0 > 10000)
          throw new Error(
            `run ${i}: the line was not on the display 10 s after Enter (in the page: ${JSON.stringify(await browser.execute(() => window.__screenRun))})`,
          );
        await sleep(1);
      }
      seen.push(performance.now() - t0);
      const inPageDrawn = await until("the in-page frame", () =>
        browser.execute(() => window.__screenRun.drawn),
      );
      drawn.push(inPageDrawn);
    }
    console.log(
      `window_terminal/screen  after vim, Enter on a command printing a coloured line to that line seen on the X display (its framebuffer read from outside the program, polled every ms or so): ${summary(seen)} over ${kScreenRuns} runs; the same runs drawn in the page (Enter's keydown to the next animation frame): ${summary(drawn)}`,
    );
  }

  console.log(`window_terminal/load  load average ${load()} at the end`);
  console.log(
    "window_terminal/compare  the same cat in headless Chromium: bench ui_terminal",
  );
} finally {
  if (browser) await browser.deleteSession().catch(() => {});
  await driver.stop();
  await profile.remove();
}

// Benchmarks of inline Ask AI in Chromium against the headless host, signed
// in to a Codex service on loopback (ui/tests/pane/fake-provider.mjs):
//   first streamed byte to first words drawn: from the provider writing the
//   answer's first piece, and from its record reaching the page, to the end
//   of the frame that shows it (target: one frame, 16.7 ms);
//   the page's frame rate while a 1 MB markdown answer streams in 1000 pieces.
// Run under tests/auth/with_keyring.sh unlocked.
// node ui_ask_ai.mjs QUORVANE_HOST
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import { cpus, tmpdir } from "node:os";
import { join } from "node:path";
import { performance } from "node:perf_hooks";
import { fileURLToPath } from "node:url";

const ui = fileURLToPath(new URL("../ui/", import.meta.url));
const { launchChromium, makeDataDir, openHostPage, serveInterface } =
  await import(join(ui, "tests/host-relay/relay.mjs"));
const { buildPanePage, poll } = await import(
  join(ui, "tests/pane/pane-page.mjs")
);
const { deltaEvent, pointHostAtProvider, signInCodex, startFakeProvider } =
  await import(join(ui, "tests/pane/fake-provider.mjs"));

const hostPath = process.argv[2];
if (!hostPath) throw new Error("usage: ui_ask_ai.mjs QUORVANE_HOST");
const kFirstByteRuns = 15;
const kBigPieces = 1000;
const kPieceBytes = 1000;

const load = () =>
  readFileSync("/proc/loadavg", "utf8").split(" ").slice(0, 3).join(" ");
console.log(`ui_ask_ai/load  load average ${load()} on ${cpus().length} CPUs`);

// A markdown answer of prose, lists, tables and code (snippets of two lines,
// so not each one offers a command), cut into pieces of 1000 bytes.
const block = [
  "The build fails because the **linker** cannot find `libfoo`. Check the search path first:\n\n",
  "```bash\nldconfig -p | grep foo\nexport LD_LIBRARY_PATH=/opt/foo/lib\n```\n\n",
  "- make sure the package is installed\n- rerun `cmake` so the cache picks it up\n\n",
  "| step | command |\n|---|---|\n| clean | `make clean` |\n| build | `make -j2` |\n\n",
].join("");
const bigAnswer = (
  "Start with:\n\n```bash\nmake clean\n```\n\n" +
  block.repeat(Math.ceil((kBigPieces * kPieceBytes) / block.length))
).slice(0, kBigPieces * kPieceBytes);
const bigPieces = bigAnswer.match(
  new RegExp(`[\\s\\S]{1,${kPieceBytes}}`, "g"),
);

let firstByteAt = 0;
const provider = await startFakeProvider((body) => {
  const question = body.input.at(-1).content;
  if (question === "big")
    return async (write) => {
      for (const piece of bigPieces) {
        write(deltaEvent(piece));
        await new Promise((r) => setTimeout(r, 1));
      }
    };
  // The page is idle when the first piece comes.
  return async (write) => {
    await new Promise((r) => setTimeout(r, 150));
    firstByteAt = performance.timeOrigin + performance.now();
    write(deltaEvent("Run `make` again"));
    await new Promise((r) => setTimeout(r, 50));
    write(deltaEvent(" after the fix."));
  };
});
pointHostAtProvider(provider.base);

const work = mkdtempSync(join(tmpdir(), "quorvane-ask-bench-"));
const dist = await buildPanePage(join(work, "pane-dist"));
const browser = await launchChromium();
const data = makeDataDir();
let opened;
try {
  await serveInterface(browser.context, dist);
  opened = await openHostPage({
    context: browser.context,
    hostPath,
    dataDir: data.dataDir,
    home: data.home,
    path: `/pane.html?workspace=bench&ai=1&cwd=${encodeURIComponent(data.home)}`,
  });
  const { page, host } = opened;
  await signInCodex(host);
  for (const [cmd, args] of [
    ["set_terminal_ai_enabled", { enabled: true }],
    ["set_terminal_ai_provider", { provider: "codex" }],
  ])
    await host.call(cmd, args);
  await poll("a session", () => page.evaluate(() => window.__pane.sessionId()));
  await poll(
    "a prompt",
    async () => (await page.evaluate(() => window.__pane.text())).trim() !== "",
  );
  await page.evaluate(() => window.__pane.loadAi("gpt-5.4-mini"));

  // The page notes when the first Text record arrives, when the answer's
  // first words are in the document, and the frame that then ends.
  await page.evaluate(() => {
    const deliver = window.__quorvaneRelayDeliver;
    const probe = { textAt: 0, shownAt: 0, drawnAt: 0 };
    window.__askProbe = probe;
    window.__quorvaneRelayDeliver = (lines) => {
      if (
        probe.textAt === 0 &&
        lines.some((l) => l.message && l.message.type === "Text")
      )
        probe.textAt = performance.timeOrigin + performance.now();
      return deliver(lines);
    };
    new MutationObserver(() => {
      if (probe.shownAt !== 0 || probe.textAt === 0) return;
      // The words may land after the stream ended, in the finished turn.
      const overlay = document.querySelector(
        '[data-testid="terminal-ask-overlay"]',
      );
      if (!/Run make again/.test(overlay?.textContent ?? "")) return;
      probe.shownAt = performance.timeOrigin + performance.now();
      // The frame's end: a message posted from its animation callback runs after it is painted.
      requestAnimationFrame(() => {
        const ch = new MessageChannel();
        ch.port1.onmessage = () =>
          (probe.drawnAt = performance.timeOrigin + performance.now());
        ch.port2.postMessage(null);
      });
    }).observe(document.body, {
      subtree: true,
      childList: true,
      characterData: true,
    });
  });

  const terminal = page.locator("[data-testid=terminal-container]");
  const input = page.locator("[data-testid=terminal-ask-input]");
  const ask = async (question) => {
    await terminal.click();
    await page.keyboard.press("Alt+i");
    await input.fill(question);
    await page.evaluate(() =>
      Object.assign(window.__askProbe, { textAt: 0, shownAt: 0, drawnAt: 0 }),
    );
    await input.press("Enter");
  };
  const answered = () =>
    poll(
      "the answer",
      () =>
        page.evaluate(
          () => !document.querySelector("[data-testid=terminal-ask-answer]"),
        ),
      120000,
    );

  const fromByte = [];
  const fromRecord = [];
  for (let i = 0; i < kFirstByteRuns; i++) {
    await ask(`first byte ${i}`);
    await poll("drawn", () =>
      page.evaluate(() => window.__askProbe.drawnAt !== 0),
    );
    const p = await page.evaluate(() => ({ ...window.__askProbe }));
    fromByte.push(p.drawnAt - firstByteAt);
    fromRecord.push(p.drawnAt - p.textAt);
    await answered();
    await input.press("Escape");
  }
  const stats = (xs) => {
    const s = [...xs].sort((a, b) => a - b);
    const at = (q) => s[Math.min(s.length - 1, Math.floor(q * s.length))];
    return `median ${at(0.5).toFixed(1)} ms, p90 ${at(0.9).toFixed(1)} ms, max ${s.at(-1).toFixed(1)} ms`;
  };
  console.log(
    `ui_ask_ai/first_words  provider's first byte to first words drawn: ${stats(fromByte)} over ${kFirstByteRuns} answers`,
  );
  console.log(
    `ui_ask_ai/first_words_page  first Text record in the page to first words drawn: ${stats(fromRecord)} (target 16.7 ms)`,
  );

  // Frame rate while the 1 MB answer streams: every frame from the first
  // record to the end of the answer.
  await page.evaluate(() => {
    const frames = [];
    window.__frames = frames;
    const tick = (t) => {
      frames.push(t);
      if (!window.__framesStop) requestAnimationFrame(tick);
    };
    window.__framesStop = false;
    requestAnimationFrame(tick);
  });
  const t0 = Date.now();
  await ask("big");
  await poll(
    "the first record",
    () => page.evaluate(() => window.__askProbe.textAt !== 0),
    30000,
  );
  await answered();
  const seconds = (Date.now() - t0) / 1000;
  const f = await page.evaluate(() => {
    window.__framesStop = true;
    const start = window.__askProbe.textAt - performance.timeOrigin;
    const xs = window.__frames.filter((t) => t >= start);
    const gaps = xs
      .slice(1)
      .map((t, i) => t - xs[i])
      .sort((a, b) => a - b);
    return {
      fps: ((xs.length - 1) / ((xs.at(-1) - xs[0]) / 1000)).toFixed(1),
      p95: gaps[Math.floor(gaps.length * 0.95)]?.toFixed(1),
      worst: gaps.at(-1)?.toFixed(1),
      frames: xs.length,
    };
  });
  console.log(
    `ui_ask_ai/stream_1mb  frame rate while a 1 MB answer streams in ${kBigPieces} pieces: ${f.fps} fps over ${f.frames} frames, p95 frame ${f.p95} ms, worst ${f.worst} ms; answer done in ${seconds.toFixed(1)} s`,
  );
  console.log(`ui_ask_ai/load  load average after ${load()}`);
} finally {
  if (opened) await opened.close();
  await browser.close();
  data.remove();
  await provider.close();
  rmSync(work, { recursive: true, force: true });
}

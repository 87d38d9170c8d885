// Benchmarks of the overlays in the program's real window:
//   the completion popup: from the terminal_suggest answer reaching the
//   page's script to the popup drawn on the next frame, "git ch" typed at
//   a bash prompt; the first opening (which loads the popup's code) apart;
//   the command-history overlay over 100000 stored commands: a real key
//   press in its search field to the list updated and drawn on the next
//   frame. The time includes the overlay's 50 ms search debounce; the
//   figure that matters is the part beyond it. Two transitions alternate:
//   a letter no command holds ("-- no matches --") and Backspace back to
//   the empty query (the full 1000-row list).
// The answer's arrival is read from JSON.parse, which the bridge calls on
// every answer, so the production bundle needs no test hook. Each figure
// also says how much of it passed before the change was in the document:
// the page's own work, apart from the wait for (and the length of) the frame.
// node window_overlays.mjs PROGRAM
import { execFileSync } from "node:child_process";
import { readFileSync } from "node:fs";
import { cpus } from "node:os";
import { join } from "node:path";
import { fileURLToPath } from "node:url";

const e2e = fileURLToPath(new URL("../src/shell/tests/e2e/", import.meta.url));
const {
  declineFirstRun,
  Key,
  bridgeCall,
  inPage,
  makeProfile,
  openWindow,
  pageListGrows,
  pressKeys,
  sleep,
  startDriver,
  until,
} = await import(join(e2e, "window-driver.mjs"));

const program = process.argv[2];
if (!program) throw new Error("usage: window_overlays.mjs PROGRAM");
const kCommands = 100000;
const kSamples = 20;
const kDebounceMs = 50;
const kPopupSamples = 20;

console.log(
  `window_overlays/load  load average ${readFileSync("/proc/loadavg", "utf8").split(" ").slice(0, 3).join(" ")} on ${cpus().length} CPUs`,
);
console.log(
  `window_overlays/drawing  as a user's window draws (--draw-as-user): composited only on a GPU`,
);

const profile = makeProfile("quorvane-overlays-bench-");
const project = join(profile.home, "project");
(await import("node:fs")).mkdirSync(project);

// Command lines without the letter "q", so that "q" matches none of them.
const fill = (db) =>
  execFileSync("sqlite3", [
    db,
    `PRAGMA busy_timeout=5000;
     WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ${kCommands}),
       v(k, c) AS (VALUES (0,'git status'),(1,'git commit -m fix'),(2,'npm run build'),(3,'make -j8'),
         (4,'docker compose up -d'),(5,'cargo build --release'),(6,'ls -la'),(7,'kubectl get pods'),
         (8,'grep -rn TODO .'),(9,'curl -s localhost:8080/health'))
     INSERT INTO commands (command, cwd, exit_code, duration_ms, workspace_id, pane_id, shell, started_at)
       SELECT c || ' ' || i, '/home/u/src', i % 3, 12, 'bench-ws', 'bench-pane', 'bash',
              strftime('%Y-%m-%dT%H:%M:%SZ', 'now', '-' || (${kCommands} - i) || ' minutes')
       FROM n JOIN v ON v.k = n.i % 10;`,
  ]);

// A probe's next sample, waited for in the page.
const nextSample = async (probe, list, n) => {
  if (!(await pageListGrows(browser, [probe, list], n)))
    throw new Error(`no sample ${n + 1} of ${probe}.${list}`);
};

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
  await declineFirstRun(browser);
  await (
    await browser.$("[data-pane-tile] [data-testid=terminal-container]")
  ).click();
  await browser.execute(() => {
    const probe = { samples: [], inDocument: [], answeredAt: null };
    window.__popupProbe = probe;
    const parse = JSON.parse;
    JSON.parse = function (text, ...rest) {
      const value = parse.call(this, text, ...rest);
      if (
        probe.answeredAt === null &&
        Array.isArray(value) &&
        typeof text === "string" &&
        text.includes('"checkout"')
      )
        probe.answeredAt = performance.now();
      return value;
    };
    new MutationObserver(() => {
      if (
        !(probe.answeredAt > 0) ||
        document.querySelector('[data-testid="completion-popup"]') === null
      )
        return;
      const t0 = probe.answeredAt;
      probe.answeredAt = -1;
      probe.inDocument.push(performance.now() - t0);
      requestAnimationFrame(() => probe.samples.push(performance.now() - t0));
    }).observe(document.body, { subtree: true, childList: true });
  });
  for (let i = 0; i < kPopupSamples; i++) {
    await browser.execute(() => (window.__popupProbe.answeredAt = null));
    await pressKeys(browser, "git ch");
    await nextSample("__popupProbe", "samples", i);
    await pressKeys(browser, Key.Escape);
    await pressKeys(browser, "u", [Key.Control]);
    await until("the popup closed", () =>
      browser.execute(
        () =>
          document.querySelector('[data-testid="completion-popup"]') === null,
      ),
    );
    // The emptied line must outlast the 300 ms pause, or the same line
    // typed again is not asked again.
    await sleep(400);
  }
  const { samples: popup, inDocument: popupInDocument } = await browser.execute(
    () => window.__popupProbe,
  );

  const db = execFileSync(
    "find",
    [profile.home, "-name", "command-history.sqlite"],
    { encoding: "utf8" },
  )
    .trim()
    .split("\n")[0];
  if (!db) throw new Error("no command-history.sqlite under the profile");
  fill(db);

  await pressKeys(browser, "r", [Key.Control]);
  await until("the overlay", () =>
    browser.execute(
      () =>
        document.getElementById("command-history-search") ===
        document.activeElement,
    ),
  );
  // Global scope: the seeded commands belong to a workspace of their own.
  await pressKeys(browser, "d", [Key.Control]);
  await pressKeys(browser, "d", [Key.Control]);
  await until(
    "the global list",
    () =>
      browser.execute(
        () =>
          document.body.textContent.includes("[GLOBAL]") &&
          document.querySelector('[data-testid="command-history-row-999"]') !==
            null,
      ),
    { timeoutMs: 30000 },
  );

  await browser.execute(() => {
    const picker = document.querySelector(
      '[data-testid="command-history-picker"]',
    );
    const input = document.getElementById("command-history-search");
    const probe = {
      toEmpty: [],
      toFull: [],
      fullInDocument: [],
      pending: null,
    };
    window.__historyProbe = probe;
    // The page's own part starts when the 1000-row answer has been read.
    const parse = JSON.parse;
    JSON.parse = function (text, ...rest) {
      const value = parse.call(this, text, ...rest);
      if (
        probe.pending !== null &&
        Array.isArray(value) &&
        value.length === 1000
      )
        probe.pending.answeredAt = performance.now();
      return value;
    };
    input.addEventListener(
      "keydown",
      () =>
        (probe.pending = {
          t0: performance.now(),
          to: input.value === "" ? "toEmpty" : "toFull",
        }),
      true,
    );
    new MutationObserver((records) => {
      const p = probe.pending;
      if (p === null || records.every((r) => r.target === input)) return;
      const full =
        document.querySelector('[data-testid="command-history-row-999"]') !==
        null;
      if ((p.to === "toFull") !== full) return;
      probe.pending = null;
      if (p.to === "toFull" && p.answeredAt !== undefined)
        probe.fullInDocument.push(performance.now() - p.answeredAt);
      requestAnimationFrame(() => probe[p.to].push(performance.now() - p.t0));
    }).observe(picker, { subtree: true, childList: true, characterData: true });
  });
  for (let i = 0; i < kSamples; i++) {
    await pressKeys(browser, "q");
    await nextSample("__historyProbe", "toEmpty", i);
    await pressKeys(browser, "\uE003"); // Backspace
    await nextSample("__historyProbe", "toFull", i);
    await sleep(20);
  }
  const probe = await browser.execute(() => window.__historyProbe);
  // The host's part: the search the overlay sends, answered in the page.
  const searchMs = (query) =>
    browser.executeAsync(
      async (query, n, done) => {
        const times = [];
        for (let i = 0; i < n; i++) {
          const t0 = performance.now();
          await window.__QUORVANE__.invoke("search_history", {
            query,
            scope: { kind: "global" },
            limit: 1000,
            paneId: null,
          });
          times.push(performance.now() - t0);
        }
        times.sort((a, b) => a - b);
        done(times[Math.floor(times.length / 2)]);
      },
      query,
      kSamples,
    );
  const hostFull = await searchMs("");
  const hostNone = await searchMs("q");
  const summary = (samples) => {
    const s = [...samples].sort((a, b) => a - b);
    const at = (q) => s[Math.min(s.length - 1, Math.floor(q * s.length))];
    return `median ${(at(0.5) - kDebounceMs).toFixed(1)} ms, p90 ${(at(0.9) - kDebounceMs).toFixed(1)} ms, max ${(s.at(-1) - kDebounceMs).toFixed(1)} ms`;
  };
  console.log(
    `window_overlays/history  key to the full 1000-row list drawn over ${kCommands} commands, beyond the ${kDebounceMs} ms debounce: ${summary(probe.toFull)} (target: under 50 ms)`,
  );
  console.log(
    `window_overlays/history  key to "-- no matches --" drawn, beyond the debounce: ${summary(probe.toEmpty)} (target: under 50 ms)`,
  );
  console.log(
    `window_overlays/history  of which search_history answered in the page (median): 1000 rows ${hostFull.toFixed(1)} ms, no match ${hostNone.toFixed(1)} ms`,
  );
  const spread = (samples) => {
    const s = [...samples].sort((a, b) => a - b);
    const at = (q) => s[Math.min(s.length - 1, Math.floor(q * s.length))];
    return `median ${at(0.5).toFixed(1)} ms, p90 ${at(0.9).toFixed(1)} ms`;
  };
  console.log(
    `window_overlays/history  of which the 1000-row answer to the list in the document (before the frame): ${spread(probe.fullInDocument)}`,
  );
  const ms = (v) => `${v.toFixed(1)} ms`;
  const rest = [...popup.slice(1)].sort((a, b) => a - b);
  const q = (f) => rest[Math.min(rest.length - 1, Math.floor(f * rest.length))];
  console.log(
    `window_overlays/popup  terminal_suggest answer to the popup drawn: first opening ${ms(popup[0])}; then median ${ms(q(0.5))}, p90 ${ms(q(0.9))}, max ${ms(rest.at(-1))} (target: one frame, 16 ms)`,
  );
  console.log(
    `window_overlays/popup  of which the answer to the popup in the document (before the frame): ${spread(popupInDocument.slice(1))}`,
  );
} finally {
  if (browser) await browser.deleteSession().catch(() => {});
  await driver.stop();
  await profile.remove();
}

// Benchmarks of the file tree and the diff view: the built interface in
// Chromium against the headless host, on a generated repository of 50000
// files in 10 folders, and a 20000-line file with every tenth line changed.
//   ui_files/tree_first_rows   opening the Files section to its first rows drawn (ms)
//   ui_files/tree_scroll       frame times while scrolling all 50000 rows (ms: p50, p95, max)
//   ui_files/diff_20000_lines  a click on the changed file to its first change drawn, and the longest task (ms)
//   ui_files/diff_scroll       scrolling the diff a screen at a time to its last change (ms)
// node ui_files.mjs QUORVANE_HOST
import { execFileSync } from "node:child_process";
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { cpus, tmpdir } from "node:os";
import { join } from "node:path";
import { fileURLToPath } from "node:url";

const ui = fileURLToPath(new URL("../ui/", import.meta.url));
const { launchChromium, makeDataDir, openHostPage, serveInterface } = await import(
  join(ui, "tests/host-relay/relay.mjs")
);
const { Host } = await import(join(ui, "tests/host-relay/host.mjs"));

const hostPath = process.argv[2];
if (!hostPath) throw new Error("usage: ui_files.mjs QUORVANE_HOST");
const kFolders = 10;
const kFilesPerFolder = 5000;
const kDiffLines = 20000;

console.log(
  `ui_files/load  load average ${readFileSync("/proc/loadavg", "utf8").split(" ").slice(0, 3).join(" ")} on ${cpus().length} CPUs`,
);

const repo = mkdtempSync(join(tmpdir(), "quorvane-files-bench-"));
const git = (...args) => execFileSync("git", args, { cwd: repo, encoding: "utf8", maxBuffer: 1 << 28 });
for (let d = 0; d < kFolders; d++) {
  const dir = join(repo, `folder${String(d).padStart(2, "0")}`);
  mkdirSync(dir);
  for (let f = 0; f < kFilesPerFolder; f++) writeFileSync(join(dir, `file${String(f).padStart(5, "0")}.txt`), `${f}\n`);
}
const big = Array.from({ length: kDiffLines }, (_, i) => `line ${i} of the large file`);
writeFileSync(join(repo, "big.txt"), big.join("\n") + "\n");
git("init", "-q", "-b", "main");
git("config", "user.email", "bench@example.com");
git("config", "user.name", "Bench");
git("add", "-A");
git("commit", "-q", "-m", "start");
writeFileSync(join(repo, "big.txt"), big.map((l, i) => (i % 10 === 0 ? `${l}, edited ${i}` : l)).join("\n") + "\n");

const browser = await launchChromium();
await browser.context.pages()[0]?.setViewportSize?.({ width: 1280, height: 1024 });
await serveInterface(browser.context);
const data = makeDataDir();
const seed = new Host({ hostPath, dataDir: data.dataDir, home: data.home });
await seed.call("add_project", { name: "bench", path: repo });
await seed.call("set_telemetry_enabled", { enabled: false });
await seed.stop();

let opened;
try {
  opened = await openHostPage({ context: browser.context, hostPath, dataDir: data.dataDir, home: data.home });
  const { page } = opened;
  await page.setViewportSize({ width: 1280, height: 1024 });
  await page.locator('[data-screen="main"]').waitFor({ timeout: 60000 });
  const tree = page.getByRole("tree", { name: "Project files" });
  await tree.getByRole("treeitem").first().waitFor({ timeout: 120000 });

  // Opening: the section closed and opened again mounts the tree afresh.
  const samples = [];
  for (let i = 0; i < (process.env.QUORVANE_BENCH_QUICK ? 1 : 5); i++) {
    await page.getByRole("button", { name: "Collapse Files section" }).click();
    await tree.waitFor({ state: "detached" });
    const t0 = Date.now();
    await page.getByRole("button", { name: "Expand Files section" }).click();
    await tree.getByRole("treeitem").first().waitFor({ timeout: 120000 });
    samples.push(Date.now() - t0);
  }
  samples.sort((a, b) => a - b);
  console.log(`ui_files/tree_first_rows  median ${samples[samples.length >> 1]} ms (min ${samples[0]}, max ${samples.at(-1)}) for ${kFolders * kFilesPerFolder} files`);

  // Every folder open, the last first so the others keep their places.
  for (let d = kFolders - 1; d >= 0; d--)
    await tree.getByRole("treeitem", { name: `folder${String(d).padStart(2, "0")}/` }).click();
  const frames = await tree.evaluate(
    (el) =>
      new Promise((resolve) => {
        const deltas = [];
        let last = performance.now();
        const step = () => {
          const now = performance.now();
          deltas.push(now - last);
          last = now;
          if (el.scrollTop + el.clientHeight >= el.scrollHeight - 1) return resolve(deltas.slice(1));
          el.scrollTop += 6000;
          requestAnimationFrame(step);
        };
        requestAnimationFrame(step);
      }),
  );
  frames.sort((a, b) => a - b);
  const at = (q) => frames[Math.min(frames.length - 1, Math.floor(q * frames.length))].toFixed(1);
  console.log(`ui_files/tree_scroll  ${frames.length} frames: p50 ${at(0.5)} ms, p95 ${at(0.95)} ms, max ${at(1)} ms`);

  // The diff of the large file, from the click in the git panel; the longest
  // task the page ran meanwhile tells whether it froze.
  const row = page.locator('[data-testid="unstaged-row"][data-path="big.txt"]');
  await row.waitFor({ timeout: 60000 });
  await page.evaluate(() => {
    window.__benchLongest = 0;
    new PerformanceObserver((list) => {
      for (const e of list.getEntries()) window.__benchLongest = Math.max(window.__benchLongest, e.duration);
    }).observe({ type: "longtask" });
  });
  const t0 = Date.now();
  await row.click();
  const patch = page.getByTestId("patch-view");
  await page.getByTestId("diff-view").waitFor({ timeout: 120000 });
  const view = Date.now() - t0;
  await page.getByTestId("diff-view").locator('[data-testid="diff-loading"]').waitFor({ state: "detached", timeout: 120000 });
  const loaded = Date.now() - t0;
  await patch.waitFor({ timeout: 120000 });
  const mounted = Date.now() - t0;
  await patch.getByText("line 0 of the large file, edited 0").first().waitFor({ timeout: 120000 });
  const first = Date.now() - t0;
  const openLongest = await page.evaluate(() => window.__benchLongest);
  // Rows are drawn near the screen only: scroll a screen at a time to the end.
  const t1 = Date.now();
  const frames = await patch.locator("> div").evaluate(
    (el) =>
      new Promise((resolve) => {
        const deltas = [];
        let last = performance.now();
        const step = () => {
          const now = performance.now();
          deltas.push(now - last);
          last = now;
          if (el.scrollTop + el.clientHeight >= el.scrollHeight - 1) return resolve(deltas.slice(1));
          el.scrollTop += el.clientHeight;
          requestAnimationFrame(step);
        };
        requestAnimationFrame(step);
      }),
  );
  await patch.getByText(`edited ${kDiffLines - 10}`).first().waitFor({ timeout: 120000 });
  const end = Date.now() - t1;
  const longest = await page.evaluate(() => window.__benchLongest);
  frames.sort((a, b) => a - b);
  const at = (q) => frames[Math.min(frames.length - 1, Math.floor(q * frames.length))].toFixed(1);
  console.log(
    `ui_files/diff_20000_lines  view ${view} ms, diff loaded ${loaded} ms, renderer mounted ${mounted} ms, first change drawn ${first} ms, longest task ${openLongest.toFixed(0)} ms`,
  );
  console.log(
    `ui_files/diff_scroll  ${frames.length} screens to the last change in ${end} ms: frames p50 ${at(0.5)} ms, p95 ${at(0.95)} ms, max ${at(1)} ms; longest task ${longest.toFixed(0)} ms`,
  );
} finally {
  await opened?.close();
  await browser.close();
  data.remove();
  rmSync(repo, { recursive: true, force: true });
}

// Benchmarks of the code editor in the program's real window (WebKitGTK on a
// virtual display), the same work as bench/ui_editor does in headless
// Chromium against the headless host:
//   opening a 5 MB source file, from the split's click to its first lines
//   drawn;
//   typing in it: a real key press (WebDriver) at the end of the first line
//   to the changed line drawn on the next animation frame (target: within
//   one frame, 16.7 ms).
// The file comes back from saved editor state, so no file dialog is needed.
// node window_editor.mjs PROGRAM
import { mkdirSync, readFileSync } from "node:fs";
import { cpus } from "node:os";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import { installKeyToDrawnProbe, writeBigSource } from "./editor_bench.mjs";

const e2e = fileURLToPath(new URL("../src/shell/tests/e2e/", import.meta.url));
const {
  bridgeCall,
  makeProfile,
  openWindow,
  pageListGrows,
  pressKeys,
  reloadWithFiles,
  sleepIntoFrame,
  startDriver,
} = await import(join(e2e, "window-driver.mjs"));

const program = process.argv[2];
if (!program) throw new Error("usage: window_editor.mjs PROGRAM");
const kFileBytes = 5_000_000;
const kKeySamples = 40;
const kHome = "\uE011";
const kEnd = "\uE010";

console.log(
  `window_editor/load  load average ${readFileSync("/proc/loadavg", "utf8").split(" ").slice(0, 3).join(" ")} on ${cpus().length} CPUs`,
);
console.log(
  `window_editor/drawing  as a user's window draws (--draw-as-user): composited only on a GPU`,
);

const profile = makeProfile("quorvane-editor-bench-");
const project = join(profile.home, "project");
mkdirSync(project);
const file = join(project, "big.ts");
writeBigSource(file, kFileBytes);

const driver = await startDriver(profile.env);
let browser;
try {
  browser = await openWindow(driver, program, { drawAsUser: true });
  await reloadWithFiles(browser, bridgeCall(browser), project, [file]);

  const openMs = await browser.executeAsync((path, done) => {
    const t0 = performance.now();
    const check = () => {
      if (
        document
          .querySelector("[data-testid=editor] .cm-line")
          ?.textContent?.startsWith("export const value0")
      )
        return requestAnimationFrame(() => done(performance.now() - t0));
      // A split made before the saved files came back shows none; its tab
      // strip lists them once they are there.
      const tab = document.querySelector(
        `[data-testid=editor-pane] [data-editor-tab="${path}"]`,
      );
      if (tab && document.querySelector("[data-testid=editor]") === null)
        tab.click();
      requestAnimationFrame(check);
    };
    document.querySelector('button[aria-label="Split editor right"]').click();
    check();
  }, file);
  console.log(
    `window_editor/open  5 MB source file, open to first lines drawn: ${openMs.toFixed(0)} ms`,
  );

  await (await browser.$("[data-testid=editor] .cm-content")).click();
  await pressKeys(browser, kHome, ["\uE009"]);
  await pressKeys(browser, kEnd);
  await browser.execute(installKeyToDrawnProbe);
  for (let i = 0; i < kKeySamples; i++) {
    await sleepIntoFrame();
    await pressKeys(browser, "x");
    if (!(await pageListGrows(browser, ["__keyTimes"], i)))
      throw new Error(`key ${i + 1} was not drawn`);
  }
  const times = (await browser.execute(() => window.__keyTimes)).sort(
    (a, b) => a - b,
  );
  const at = (q) =>
    times[Math.min(times.length - 1, Math.floor(q * times.length))].toFixed(1);
  const line = await browser.execute(
    () =>
      document.querySelector("[data-testid=editor] .cm-line")?.textContent ??
      "",
  );
  if (!line.endsWith("x".repeat(kKeySamples)))
    throw new Error(`the keys did not reach the first line: ${line}`);
  console.log(
    `window_editor/type  key to drawn in the 5 MB file over ${times.length} keys: median ${at(0.5)} ms, p90 ${at(0.9)} ms, worst ${at(1)} ms (one frame: 16.7 ms)`,
  );
} finally {
  if (browser) await browser.deleteSession().catch(() => {});
  await driver.stop();
  await profile.remove();
}

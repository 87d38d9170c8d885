// Benchmarks of the code editor in Chromium against the headless host:
//   opening a 5 MB source file, from the request to show it to its first
//   lines drawn; and typing in it, from the key press to the changed line
//   drawn (target: within one frame, 16.7 ms).
// node ui_editor.mjs QUORVANE_HOST
import { mkdirSync, readFileSync } from "node:fs";
import { cpus } from "node:os";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import { installKeyToDrawnProbe, writeBigSource } from "./editor_bench.mjs";

const ui = fileURLToPath(new URL("../ui/", import.meta.url));
const { launchChromium, makeDataDir, openHostPage, serveInterface } =
  await import(join(ui, "tests/host-relay/relay.mjs"));

const hostPath = process.argv[2];
if (!hostPath) throw new Error("usage: ui_editor.mjs QUORVANE_HOST");
const kFileBytes = 5_000_000;
const kKeySamples = 40;

console.log(
  `ui_editor/load  load average ${readFileSync("/proc/loadavg", "utf8").split(" ").slice(0, 3).join(" ")} on ${cpus().length} CPUs`,
);

const browser = await launchChromium();
await serveInterface(browser.context);
const data = makeDataDir();
let session;
try {
  const project = join(data.home, "proj");
  mkdirSync(project);
  const file = join(project, "big.ts");
  writeBigSource(file, kFileBytes);
  session = await openHostPage({
    context: browser.context,
    hostPath,
    dataDir: data.dataDir,
    home: data.home,
    plugins: { "plugin:dialog|open": () => file },
  });
  const { page, host } = session;
  await host.call("add_project", { name: "proj", path: project });
  await page.reload();
  await page.locator('[data-screen="main"]').waitFor({ timeout: 30000 });
  await page.getByRole("button", { name: "No thanks" }).click();
  await page.getByText("proj", { exact: true }).first().click();
  await page.locator("[data-pane-tile]").first().waitFor({ timeout: 30000 });
  await page.keyboard.press("Control+k");
  await page.getByRole("combobox", { name: "Type a command" }).fill("Editor: Open File");
  await page.keyboard.press("Enter");

  // Open to first paint: the split's click to the first line drawn.
  const openMs = await page.evaluate(
    () =>
      new Promise((resolve) => {
        const t0 = performance.now();
        const check = () => {
          if (document.querySelector("[data-testid=editor] .cm-line")?.textContent?.startsWith("export const value0"))
            requestAnimationFrame(() => resolve(performance.now() - t0));
          else requestAnimationFrame(check);
        };
        document.querySelector('button[aria-label="Split editor right"]').click();
        check();
      }),
  );
  // The read alone, through the same bridge, for how much of the open is the editor's.
  const readMs = await page.evaluate(async (path) => {
    const t0 = performance.now();
    await window.__QUORVANE__.invoke("read_file", { path });
    return performance.now() - t0;
  }, file);
  console.log(
    `ui_editor/open  5 MB source file, open to first lines drawn: ${openMs.toFixed(0)} ms (read_file alone: ${readMs.toFixed(0)} ms)`,
  );

  // Key to drawn: real key presses at the end of the first line.
  await page.locator(".cm-content").click();
  await page.keyboard.press("Control+Home");
  await page.keyboard.press("End");
  await page.evaluate(installKeyToDrawnProbe);
  for (let i = 0; i < kKeySamples; i++) {
    await page.keyboard.press("x");
    await page.waitForFunction((n) => window.__keyTimes.length > n, i);
  }
  const times = (await page.evaluate(() => window.__keyTimes)).sort((a, b) => a - b);
  const at = (q) => times[Math.min(times.length - 1, Math.floor(q * times.length))].toFixed(1);
  console.log(
    `ui_editor/type  key to drawn in the 5 MB file over ${times.length} keys: median ${at(0.5)} ms, p90 ${at(0.9)} ms, worst ${at(1)} ms (one frame: 16.7 ms)`,
  );
} finally {
  await session?.close();
  await browser.close();
  data.remove();
}

// The View of a large HTML file in the program's real window (WebKitGTK on
// a virtual display), for files of 1, 5 and 10 MB, each in a fresh start:
//   from the split's click to the View shown (the page loaded in its frame,
//   or the offer of the source for a file over the View's limit);
//   the longest the interface left a script unanswered meanwhile;
//   the web process's resident memory before, at its peak and once settled.
// node window_view.mjs PROGRAM
import { mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { cpus } from "node:os";
import { join } from "node:path";
import { fileURLToPath } from "node:url";

const e2e = fileURLToPath(new URL("../src/shell/tests/e2e/", import.meta.url));
const { bridgeCall, makeProfile, openWindow, processesOf, reloadWithFiles, sleep, startDriver } = await import(
  join(e2e, "window-driver.mjs")
);

const program = process.argv[2];
if (!program) throw new Error("usage: window_view.mjs PROGRAM");
const kSizes = [1_000_000, 5_000_000, 10_000_000];

console.log(
  `window_view/load  load average ${readFileSync("/proc/loadavg", "utf8").split(" ").slice(0, 3).join(" ")} on ${cpus().length} CPUs`,
);

function writeBigPage(path, bytes) {
  const rows = [];
  for (let i = 0, n = 0; n < bytes; i++) {
    const row = `<p class="row">Row ${i}: the quick brown fox jumps over the lazy dog <b>${i}</b></p>\n`;
    rows.push(row);
    n += row.length;
  }
  writeFileSync(path, `<!DOCTYPE html><html><head><title>Big</title></head><body>\n${rows.join("")}<p id="end">end</p></body></html>\n`);
}

// The web process's resident and peak resident memory, in MiB.
function webProcessMemory(home) {
  const web = processesOf(home).find((p) => p.name === "WebKitWebProces");
  if (!web) throw new Error("no web process");
  const status = readFileSync(`/proc/${web.pid}/status`, "utf8");
  const kib = (field) => Number(status.match(new RegExp(`^${field}:\\s+(\\d+) kB`, "m"))[1]);
  return { rss: kib("VmRSS") / 1024, peak: kib("VmHWM") / 1024 };
}

async function viewOnce(bytes) {
  const profile = makeProfile("quorvane-view-bench-");
  const project = join(profile.home, "project");
  mkdirSync(project);
  const file = join(project, "big.html");
  writeBigPage(file, bytes);
  const driver = await startDriver(profile.env);
  let browser;
  try {
    browser = await openWindow(driver, program, { drawAsUser: true });
    await reloadWithFiles(browser, bridgeCall(browser), project, [file]);
    await sleep(2000);
    const before = webProcessMemory(profile.home);

    const t0 = Date.now();
    await browser.execute(() => document.querySelector('button[aria-label="Split editor right"]').click());
    // Polled from outside: each poll's wait is how long the interface left it unanswered.
    let longest = 0;
    let shown = null;
    while (Date.now() - t0 < 120000) {
      const asked = Date.now();
      const state = await browser.execute(() => {
        if (document.querySelector("[data-testid=view-too-large]")) return "offered as source";
        const frame = document.querySelector("[data-testid=html-view]");
        return frame && (frame.getAttribute("srcdoc") ?? "") !== "" ? "page" : null;
      });
      longest = Math.max(longest, Date.now() - asked);
      if (state) {
        shown = state;
        break;
      }
      await sleep(50);
    }
    if (!shown) throw new Error("the View never showed");
    if (shown === "page") {
      await browser.switchFrame(await browser.$("[data-testid=html-view]"));
      for (;;) {
        const asked = Date.now();
        const done = await browser.execute(() => document.getElementById("end") !== null);
        longest = Math.max(longest, Date.now() - asked);
        if (done) break;
        if (Date.now() - t0 > 120000) throw new Error("the page never finished loading");
        await sleep(50);
      }
      await browser.switchFrame(null);
    }
    const shownMs = Date.now() - t0;
    // Settled: the interface keeps answering for a few seconds.
    for (let i = 0; i < 30; i++) {
      const asked = Date.now();
      await browser.execute(() => true);
      longest = Math.max(longest, Date.now() - asked);
      await sleep(100);
    }
    const after = webProcessMemory(profile.home);
    const mb = (bytes / 1e6).toFixed(0);
    console.log(
      `window_view/${mb}MB  ${shown} ${shownMs} ms after the click; longest unanswered ${longest} ms; ` +
        `web process resident ${after.rss.toFixed(0)} MiB settled, ${after.peak.toFixed(0)} MiB peak, ${before.rss.toFixed(0)} MiB before`,
    );
  } finally {
    if (browser) await browser.deleteSession().catch(() => {});
    await driver.stop();
    await profile.remove();
  }
}

for (const bytes of kSizes) await viewOnce(bytes);

// A viewed HTML file whose scripts never end, in the real window: while its
// scripts are blocked (as every file's are until the user allows them) the
// interface keeps answering and a pane takes typed input.
// node viewed-loop.test.mjs PROGRAM OUT_DIR (under a virtual display and a session bus)
import assert from "node:assert/strict";
import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import {
  Key,
  makeProfile,
  paneRows,
  pressKeys,
  reloadToFirstPane,
  runWindowSteps,
  sleep,
  until,
  windowTestArgs,
} from "./window-driver.mjs";

const { program, out } = windowTestArgs("viewed-loop.test.mjs");
const profile = makeProfile("quorvane-viewed-loop-");
const project = join(profile.home, "project");
mkdirSync(project);

// Every road a page's script has: a head script, an inline handler, a
// script address, a frame of its own; each loops a moment after the page shows.
const spin = "setTimeout(function(){for(;;){}},1500)";
const looping = join(project, "loop.html");
writeFileSync(
  looping,
  `<!DOCTYPE html><html><head><script>${spin}</script></head>` +
    `<body onload="${spin}"><h1 id="h">Spinning page</h1>` +
    `<img src="data:," onerror="${spin}">` +
    `<iframe srcdoc="<script>${spin}</script>"></iframe>` +
    `<a id="go" href="javascript:for(;;){}">go</a></body></html>\n`,
);

// The interface answers a script within `ms`, or null.
const answers = (browser, ms) =>
  Promise.race([browser.execute(() => document.title !== undefined), sleep(ms).then(() => null)]);

await runWindowSteps({ program, out, profile, name: "viewed-loop" }, async ({ browser, call, step }) => {
  await step("a viewed file's loops hold nothing while its scripts are blocked", async () => {
    await browser.setWindowSize(1280, 900).catch(() => {});
    const added = await call("add_project", { name: "loop", path: project });
    assert.ok("value" in added, JSON.stringify(added));
    const saved = await call("save_editor_state", {
      payload: { open_files: [looping], active_file: looping, cursor_positions: {}, pinned_files: [] },
    });
    assert.ok("value" in saved, JSON.stringify(saved));
    await reloadToFirstPane(browser);
    await (await browser.$('button[aria-label="Split editor right"]')).click();
    await until("the page in the View mode, its scripts blocked", () =>
      browser.execute(
        () =>
          document.querySelector("[data-testid=html-view]") !== null &&
          document.querySelector("[data-testid=view-scripts][data-allowed=false]") !== null,
      ),
    );
    await browser.switchFrame(await browser.$("[data-testid=html-view]"));
    await until("the page's heading", () => browser.execute(() => document.getElementById("h") !== null));
    await (await browser.$("#go")).click();
    await browser.switchFrame(null);
    // Past the loops' start.
    await sleep(2500);
    assert.equal(await answers(browser, 3000), true, "the interface stopped answering");

    const tile = await browser.execute(() =>
      document.querySelector("[data-testid=terminal-container]")?.closest("[data-pane-tile]")?.getAttribute("data-pane-tile"),
    );
    assert.ok(tile, "no terminal pane");
    await (await browser.$(`[data-pane-tile="${tile}"] [data-testid=terminal-container]`)).click();
    await pressKeys(browser, "echo still-$((6*7))");
    await pressKeys(browser, Key.Enter);
    await until("the pane's answer", async () => ((await paneRows(browser, tile)) ?? []).some((r) => r.trim() === "still-42"));
  });
});

// A viewed HTML file whose scripts never end, in the real window: while its
// scripts are blocked (as every file's are until the user allows them) the
// interface keeps answering and a pane takes typed input; whatever a file
// begins with, its scripts stay blocked; a 10 MB file is offered as source
// and the interface answers all along. Once allowed, the
// loop holds the interface: the window's own question offers to reload it
// (answered with a real key from outside the program), and the reloaded
// interface is offered the unsaved edit of another file back; killed, the
// program's next start has that edit back as unsaved.
// node viewed-loop.test.mjs PROGRAM OUT_DIR (under a virtual display and a session bus)
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { existsSync, mkdirSync, readdirSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import {
  Key,
  declineFirstRun,
  makeProfile,
  openWindow,
  paneRows,
  processesOf,
  pressKeys,
  reloadWithFiles,
  runWindowSteps,
  sleep,
  startDriver,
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

// Every way a document may begin before its doctype, each with a canary
// script in the head and in the body that must not run while blocked.
const canary = "<script>document.documentElement.setAttribute('data-ran','1')</script>";
const body = `<h1 id="h">Begun</h1>${canary}`;
const beginnings = [
  ["nothing", `<!DOCTYPE html><html><head>${canary}</head><body>${body}</body></html>`],
  ["a lower-case doctype", `<!doctype html>${canary}${body}`],
  ["no doctype", `<html><head>${canary}</head><body>${body}</body></html>`],
  ["spaces and line ends", ` \t\r\n\f<!DOCTYPE html>${canary}${body}`],
  ["a no-break space", `\u00a0<!DOCTYPE html>${canary}${body}`],
  ["a vertical tab", `\u000b<!DOCTYPE html>${canary}${body}`],
  ["a line separator", `\u2028<!DOCTYPE html>${canary}${body}`],
  ["a byte order mark", `\ufeff<!DOCTYPE html>${canary}${body}`],
  ["a comment", `<!-- a --><!DOCTYPE html>${canary}${body}`],
  ['a comment ended by "<!-->"', `<!-->${canary}<!-- --><!DOCTYPE html>${body}`],
  ['a comment ended by "<!--->"', `<!--->${canary}<!-- --><!DOCTYPE html>${body}`],
  ['a comment ended by "--!>"', `<!-- a --!>${canary}<!-- --><!DOCTYPE html>${body}`],
].map(([name, text], i) => {
  const path = join(project, `begins-${i}.html`);
  writeFileSync(path, text);
  return { name, path };
});

// Over the View's limit: offered as source, never drawn as a page.
const big = join(project, "big.html");
{
  const rows = [];
  for (let i = 0, n = 0; n < 10_000_000; i++) {
    const row = `<p class="row">Row ${i}: the quick brown fox jumps over the lazy dog <b>${i}</b></p>\n`;
    rows.push(row);
    n += row.length;
  }
  writeFileSync(big, `<!DOCTYPE html><html><body>\n${rows.join("")}</body></html>\n`);
}

const notes = join(project, "notes.txt");
writeFileSync(notes, "first line\n");
const kept = join(profile.home, "data", "com.quorvane", "unsaved-buffers.json");
const logs = join(profile.home, "data", "com.quorvane", "logs");
const marker = `kept-${process.pid}`;

// In the editor pane that shows `path`.
const inPaneOf = (path, selector) =>
  `[data-testid=editor-pane]:has([data-editor-tab="${path}"][aria-selected=true]) ${selector}`;
const windows = () => execFileSync("xwininfo", ["-root", "-tree"], { encoding: "utf8" });
const question = "The interface is not responding";

// The interface answers a script within `ms`, or null.
const answers = (browser, ms) =>
  Promise.race([browser.execute(() => document.title !== undefined), sleep(ms).then(() => null)]);

await runWindowSteps({ program, out, profile, name: "viewed-loop" }, async ({ browser: first, call, step }) => {
  let browser = first;
  await step("a viewed file's loops hold nothing while its scripts are blocked", async () => {
    await browser.setWindowSize(1280, 900).catch(() => {});
    await reloadWithFiles(browser, call, project, [notes, looping, ...beginnings.map((b) => b.path), big], looping);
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
    await until("the pane's prompt", async () => ((await paneRows(browser, tile)) ?? []).join("").trim() !== "", {
      timeoutMs: 30000,
    });
    await (await browser.$(`[data-pane-tile="${tile}"] [data-testid=terminal-container]`)).click();
    await pressKeys(browser, "echo still-$((6*7))");
    await pressKeys(browser, Key.Enter);
    await until("the pane's answer", async () => ((await paneRows(browser, tile)) ?? []).some((r) => r.trim() === "still-42"));
  });

  await step("whatever a file begins with, its scripts stay blocked", async () => {
    const ran = [];
    for (const { name, path } of beginnings) {
      await (await browser.$(`[data-editor-tab="${path}"]`)).click();
      await until(`${name}: the page with its scripts blocked`, () =>
        browser.execute(
          (selector) => document.querySelector(selector) !== null,
          inPaneOf(path, "[data-testid=view-scripts][data-allowed=false]"),
        ),
      );
      await browser.switchFrame(await browser.$(inPaneOf(path, "[data-testid=html-view]")));
      await until(`${name}: the page's heading`, () => browser.execute(() => document.getElementById("h") !== null));
      // A frame's document given as text draws in standards mode, whatever it begins with.
      const seen = await browser.execute(() => ({
        ran: document.documentElement.hasAttribute("data-ran"),
        mode: document.compatMode,
      }));
      await browser.switchFrame(null);
      if (seen.ran || seen.mode !== "CSS1Compat") ran.push(`${name}: ${JSON.stringify(seen)}`);
    }
    assert.deepEqual(ran, []);
  });

  await step("a 10 MB file is offered as its source, and the interface answers all along", async () => {
    await (await browser.$(`[data-editor-tab="${big}"]`)).click();
    const message = await browser.$(inPaneOf(big, "[data-testid=view-too-large]"));
    await message.waitForDisplayed({ timeout: 10000 });
    assert.equal(await message.$("p").getText(), "File too large to view as a page (>2MB).");
    for (let i = 0; i < 5; i++) {
      assert.equal(await answers(browser, 1000), true, "the interface stopped answering");
      await sleep(200);
    }
    assert.equal(await browser.$(inPaneOf(big, "[data-testid=html-view]")).isExisting(), false);
    // A real click through the driver, answered within a second: the source, with the keyboard in it.
    await (await message.$("button=Show the HTML source")).click();
    const source = await browser.$(inPaneOf(big, ".cm-content"));
    await source.waitForDisplayed({ timeout: 1000 });
    assert.ok((await source.getText()).includes("Row 0: the quick brown fox"));
    await until("the keyboard in the source", () =>
      browser.execute(() => document.activeElement?.closest(".cm-editor") !== null),
      { timeoutMs: 2000 },
    );
    assert.equal(await answers(browser, 1000), true, "the interface stopped answering");
  });

  await step("allowed, the loop holds the interface; the window offers a reload that brings it back with the unsaved edit", async () => {
    // An unsaved edit in another file, kept outside the page as it is typed.
    await (await browser.$(`[data-editor-tab="${notes}"]`)).click();
    const editor = await browser.$(inPaneOf(notes, ".cm-content"));
    await editor.waitForDisplayed({ timeout: 30000 });
    await editor.click();
    await pressKeys(browser, marker);
    await until("the edit kept in the data folder", () => existsSync(kept) && readFileSync(kept, "utf8").includes(marker));
    assert.equal(readFileSync(notes, "utf8"), "first line\n", "the file was written");

    await (await browser.$(`[data-editor-tab="${looping}"]`)).click();
    await (await browser.$(inPaneOf(looping, "[data-testid=view-scripts][data-allowed=false] button"))).click();
    await until(`the window's question "${question}"`, () => windows().includes(`"${question}"`), {
      timeoutMs: 30000,
      everyMs: 250,
    });
    assert.equal(await answers(browser, 1000), null, "the interface answered while the loop ran");
    const id = execFileSync("xdotool", ["search", "--name", question], { encoding: "utf8" }).trim().split("\n")[0];
    execFileSync("xdotool", ["windowfocus", "--sync", id]);
    execFileSync("xdotool", ["key", "Return"]);

    // WebKit ends a driven session with the page's process, so the reloaded
    // interface is seen through the program's log.
    const log = () =>
      readdirSync(logs)
        .map((f) => readFileSync(join(logs, f), "utf8"))
        .join("\n");
    const after = () => log().split("[shell] reloading the interface, which stopped answering")[1] ?? "";
    await until(
      "the reloaded interface asking for its state, and the edit offered back",
      () =>
        !windows().includes(`"${question}"`) &&
        after().includes("[editor_state] unsaved edits kept from before are offered back (files: 1)"),
      { timeoutMs: 60000, everyMs: 250 },
    );
  });

  const restarted = async () => {
    await declineFirstRun(browser).catch(() => {});
    // The restored layout shows the editor beside the pane; a layout saved before it did not.
    await until("a terminal pane", () => browser.execute(() => document.querySelector("[data-pane-tile]") !== null), {
      timeoutMs: 30000,
    });
    if (await browser.execute(() => document.querySelector("[data-editor-tab]") === null))
      await (await browser.$('button[aria-label="Split editor right"]')).click();
    await until(
      "the unsaved edit back in its buffer",
      () =>
        browser.execute(
          (path) => document.querySelector(`[data-editor-tab="${path}"] [data-testid=dirty-dot]`) !== null,
          notes,
        ),
      { timeoutMs: 30000 },
    );
    assert.equal(readFileSync(notes, "utf8"), "first line\n", "the file was written");
    await (await browser.$(`[data-editor-tab="${notes}"]`)).click();
    await until("the edit in the editor", () =>
      browser.execute(
        (selector, text) => document.querySelector(selector)?.textContent.includes(text) === true,
        inPaneOf(notes, ".cm-content"),
        marker,
      ),
    );
    await (await browser.$(`[data-editor-tab="${looping}"]`)).click();
    await until("the page with its scripts blocked", () =>
      browser.execute(
        (selector) => document.querySelector(selector) !== null,
        inPaneOf(looping, "[data-testid=view-scripts][data-allowed=false]"),
      ),
    );
    await sleep(2500);
    assert.equal(await answers(browser, 3000), true, "the restarted interface stopped answering");
  };

  await step("after the program is killed, the next start has the unsaved edit back; every file's scripts are blocked again", async () => {
    const killed = processesOf(profile.home).filter((p) => p.name === "quorvane");
    assert.equal(killed.length, 1, JSON.stringify(processesOf(profile.home)));
    process.kill(killed[0].pid, "SIGKILL");
    await until("the program gone", () => processesOf(profile.home).every((p) => p.name !== "quorvane"), {
      timeoutMs: 20000,
    });
    // The first driver keeps the session WebKit ended; a new one starts the program again.
    await first.deleteSession().catch(() => {});
    const again = await startDriver(profile.env);
    try {
      browser = await openWindow(again, program);
      await restarted();
    } catch (e) {
      await browser.saveScreenshot(join(out, "viewed-loop-restarted-failed.png")).catch(() => {});
      throw e;
    } finally {
      await browser.deleteSession().catch(() => {});
      await again.stop();
    }
  });

});

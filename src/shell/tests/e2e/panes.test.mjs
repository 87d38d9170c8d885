// The terminal panes in the real window: a project gives the first tab its
// shell; typed keys reach it and its echo the screen; a window resize
// reaches the session; a split gives a second session; the frame's keys
// move the focus and type nothing into a shell; the find bar finds;
// quitting from the tray saves the tabs and the next start restores them.
// Saves a screenshot of the window with two panes into OUT_DIR.
// node panes.test.mjs PROGRAM OUT_DIR (under a virtual display and a session bus)
import assert from "node:assert/strict";
import { mkdirSync } from "node:fs";
import { join } from "node:path";
import {
  declineFirstRun,
  Key,
  bridgeCall,
  inPage,
  makeProfile,
  openWindow,
  paneRows,
  pressKeys,
  startDriver,
  until,
  waitForMainScreen,
} from "./window-driver.mjs";

const [program, out] = process.argv.slice(2);
if (!program || !out) throw new Error("usage: panes.test.mjs PROGRAM OUT_DIR");
mkdirSync(out, { recursive: true });

const profile = makeProfile("quorvane-panes-");
const project = join(profile.home, "project");
mkdirSync(project);
const steps = [];
const step = async (name, run) => {
  const t0 = Date.now();
  await run();
  steps.push(`ok   ${name} (${Date.now() - t0} ms)`);
};

/** Tabs of the tab bar with the panes of their layers, as the page shows them. */
const shownTabs = (browser) =>
  browser.execute(() =>
    [...document.querySelectorAll('[role="tab"][data-tab-id]')].map((tab) => ({
      id: tab.dataset.tabId,
      name: tab.querySelector("span")?.textContent ?? "",
      active: tab.getAttribute("aria-selected") === "true",
      // In layout order: tiles are not in the document in that order.
      panes: [
        ...document.querySelectorAll(
          `[data-tab-layer="${tab.dataset.tabId}"] [data-pane-tile]`,
        ),
      ]
        .map((p) => ({ id: p.dataset.paneTile, at: p.getBoundingClientRect() }))
        .sort((a, b) => a.at.left - b.at.left || a.at.top - b.at.top)
        .map((p) => p.id),
    })),
  );

/** The live sessions of every workspace of every project. */
const aliveSessions = async (call) => {
  const value = async (cmd, args) => {
    const answer = await call(cmd, args);
    assert.ok("value" in answer, JSON.stringify(answer));
    return answer.value;
  };
  const alive = [];
  for (const project of await value("list_projects"))
    for (const workspace of await value("list_workspaces", {
      projectId: project.id,
    }))
      for (const s of await value("list_sessions", {
        workspaceId: workspace.id,
      }))
        if (s.is_alive) alive.push(s);
  return alive;
};

/** WebDriver's names of the keys the frame takes. */
const Keys = {
  Tab: "\uE004",
  Shift: "\uE008",
  Alt: "\uE00A",
  Left: "\uE012",
  Right: "\uE014",
};

const hasLine = (rows, line) => rows !== null && rows.includes(line);
const screenOf = async (browser, paneId = null) =>
  ((await paneRows(browser, paneId)) ?? []).join("\n").trimEnd();

const driver = await startDriver(profile.env);
let browser;
let failed = false;
try {
  browser = await openWindow(driver, program);
  let call = bridgeCall(browser);
  let panes = [];
  let before;
  let renderer;

  await step(
    "a fresh data folder shows the welcome screen; a project gives the first tab its shell",
    async () => {
      await until("the welcome screen", () =>
        browser.execute(() =>
          document.body.textContent.includes("Welcome to Quorvane"),
        ),
      );
      const added = await call("add_project", { name: "panes", path: project });
      assert.ok("value" in added, JSON.stringify(added));
      await browser.execute(() => location.reload());
      await waitForMainScreen(browser);
      // A new user is asked about analytics once; the answer is kept.
      await declineFirstRun(browser);
      await until("the consent question gone", () =>
        browser.execute(
          () => !document.body.textContent.includes("Share anonymous diagnostics?"),
        ),
      );
      await until("the tab bar", () =>
        browser.execute(
          () => document.querySelector('[data-testid="tab-bar"]') !== null,
        ),
      );
      await until(
        "a prompt in the first pane",
        async () => ((await screenOf(browser)) !== "" ? true : false),
        {
          timeoutMs: 30000,
        },
      );
      renderer = await inPage(browser, () => window.__e2ePanes.renderer());
    },
  );
  steps.push(`     the terminal draws through the ${renderer} renderer`);

  await step("typed keys reach the shell and its echo the screen", async () => {
    await (
      await browser.$("[data-pane-tile] [data-testid=terminal-container]")
    ).click();
    // The shell's arithmetic shows that the line reached it and the answer came back.
    await pressKeys(browser, "echo quorvane-$((40+2))" + Key.Enter);
    await until("the marker on screen", async () =>
      hasLine(await paneRows(browser), "quorvane-42"),
    );
  });

  await step("a window resize reaches the session", async () => {
    const start = await inPage(browser, () => window.__e2ePanes.grid());
    await browser.setWindowSize(900, 620);
    const grid = await until("the grid to follow the window", async () => {
      const g = await inPage(browser, () => window.__e2ePanes.grid());
      return g.cols !== start.cols && g.rows !== start.rows && g;
    });
    // resize_session follows the grid 150 ms after the last change: ask until the shell agrees.
    await until(
      `stty size to report ${grid.rows} ${grid.cols}`,
      async () => {
        await pressKeys(browser, "clear; stty size" + Key.Enter);
        await new Promise((r) => setTimeout(r, 200));
        return hasLine(await paneRows(browser), `${grid.rows} ${grid.cols}`);
      },
      { timeoutMs: 10000, everyMs: 0 },
    );
    await pressKeys(browser, "clear; echo quorvane-$((40+2))" + Key.Enter);
    await until("the marker again", async () =>
      hasLine(await paneRows(browser), "quorvane-42"),
    );
  });

  await step(
    "the split button gives a second pane with its own session",
    async () => {
      const [first] = (await shownTabs(browser))[0].panes;
      await (await browser.$('button[aria-label="Split pane right"]')).click();
      await until(
        "two tiles",
        async () => (await shownTabs(browser))[0]?.panes.length === 2,
      );
      panes = (await shownTabs(browser))[0].panes;
      assert.equal(panes[0], first, "the split pane stays on the left");
      // The new pane has the keyboard as soon as its terminal is there, before
      // its shell has started: no click, no wait for a prompt before typing.
      await until(
        "the new pane's terminal",
        () =>
          browser.execute(
            (id) =>
              document.querySelector(`[data-pane-tile="${id}"] .xterm`) !==
              null,
            panes[1],
          ),
        { everyMs: 10 },
      );
      await pressKeys(browser, "echo split-$((1+1))" + Key.Enter);
      await until(
        "two live sessions",
        async () => (await aliveSessions(call)).length === 2,
      );
      await until(
        "the typed line in the new pane",
        async () => hasLine(await paneRows(browser, panes[1]), "split-2"),
        { timeoutMs: 30000 },
      );
      const file = join(out, "two-panes.png");
      await browser.executeAsync((done) =>
        requestAnimationFrame(() => requestAnimationFrame(() => done())),
      );
      await browser.saveScreenshot(file);
    },
  );

  await step(
    "Ctrl+Tab, Ctrl+Shift+Tab and the pane keys move the focus and type nothing",
    async () => {
      const focusedPane = () =>
        browser.execute(
          () =>
            document.activeElement?.closest("[data-pane-tile]")?.dataset
              .paneTile ?? null,
        );
      // cat -A shows every key that reaches the shell's terminal: a leaked
      // Tab or escape sequence would stand before the marker.
      for (const id of panes) {
        await (
          await browser.$(
            `[data-pane-tile="${id}"] [data-testid=terminal-container]`,
          )
        ).click();
        await pressKeys(browser, "clear; cat -A" + Key.Enter);
      }
      await (
        await browser.$(
          `[data-pane-tile="${panes[0]}"] [data-testid=terminal-container]`,
        )
      ).click();
      await until(
        "the first pane focused",
        async () => (await focusedPane()) === panes[0],
      );
      await pressKeys(browser, Keys.Tab, [Key.Control]);
      await pressKeys(browser, Keys.Tab, [Key.Control, Keys.Shift]);
      await pressKeys(browser, Keys.Right, [Key.Control, Keys.Alt]);
      await until(
        "the second pane focused",
        async () => (await focusedPane()) === panes[1],
      );
      await pressKeys(browser, Keys.Left, [Key.Control, Keys.Alt]);
      await until(
        "the first pane focused again",
        async () => (await focusedPane()) === panes[0],
      );
      await pressKeys(browser, "left-clean" + Key.Enter);
      await until("the first pane untouched", async () =>
        hasLine(await paneRows(browser, panes[0]), "left-clean$"),
      );
      await (
        await browser.$(
          `[data-pane-tile="${panes[1]}"] [data-testid=terminal-container]`,
        )
      ).click();
      await pressKeys(browser, "right-clean" + Key.Enter);
      await until("the second pane untouched", async () =>
        hasLine(await paneRows(browser, panes[1]), "right-clean$"),
      );
      for (const id of panes) {
        await (
          await browser.$(
            `[data-pane-tile="${id}"] [data-testid=terminal-container]`,
          )
        ).click();
        await pressKeys(browser, "c", [Key.Control]);
        await pressKeys(browser, "clear; echo quorvane-$((40+2))" + Key.Enter);
        await until("the prompt back", async () =>
          hasLine(await paneRows(browser, id), "quorvane-42"),
        );
      }
    },
  );

  await step(
    "the find bar finds text in the pane and says when there is none",
    async () => {
      await (
        await browser.$(
          `[data-pane-tile="${panes[0]}"] [data-testid=terminal-container]`,
        )
      ).click();
      await pressKeys(browser, "f", [Key.Control]);
      const bar = await browser.$(
        `[data-pane-tile="${panes[0]}"] [data-testid=terminal-find-bar]`,
      );
      await bar.waitForExist({ timeout: 5000 });
      const input = await bar.$("input");
      await input.addValue("quorvane-42");
      await until("the match selected", () =>
        inPage(
          browser,
          (id) =>
            window.__e2ePanes.terminal(id).getSelection() === "quorvane-42",
          panes[0],
        ),
      );
      assert.equal(await bar.$("span=No results").isExisting(), false);
      await input.clearValue();
      await input.addValue("not-on-screen-xyz");
      await (await bar.$("span=No results")).waitForExist({ timeout: 5000 });
      await pressKeys(browser, Key.Escape);
      await bar.waitForExist({ timeout: 5000, reverse: true });
    },
  );

  await step(
    '"quit" from the tray saves the tabs; the next start restores them and their folders, after a cd too',
    async () => {
      // The folder the shell moved to is the one that comes back, not the
      // one the pane started in.
      mkdirSync(join(project, "moved-into"));
      await (
        await browser.$(
          `[data-pane-tile="${(await shownTabs(browser)).find((t) => t.active).panes[0]}"] [data-testid=terminal-container]`,
        )
      ).click();
      await pressKeys(browser, "cd moved-into" + Key.Enter);
      await until("the shell in the folder it moved to", async () =>
        (await aliveSessions(call)).some(
          (s) => s.cwd === join(project, "moved-into"),
        ),
      );
      // Saved soon after the cd, not only at quit: a killed program keeps it.
      await until(
        "the folder in the saved layout",
        async () =>
          (await call("restore_session_state")).value.tabs.some((t) =>
            t.panes.some((p) => p.cwd === join(project, "moved-into")),
          ),
        { timeoutMs: 10000 },
      );
      before = {
        tabs: await shownTabs(browser),
        cwds: (await aliveSessions(call)).map((s) => s.cwd).sort(),
      };
      // Answered before the program goes; the page saves and calls exit_app.
      await call("test:tray_menu", { id: "quit" });
      await until(
        "the program to end",
        async () => {
          try {
            await browser.execute(() => 1);
            return false;
          } catch {
            return true;
          }
        },
        { timeoutMs: 10000, everyMs: 100 },
      );
      await browser.deleteSession().catch(() => {});
      browser = await openWindow(driver, program);
      call = bridgeCall(browser);
      await until("the restore notice", () =>
        browser.execute(() =>
          document.body.textContent.includes("Restored 2 terminal sessions"),
        ),
      );
      // The tabs load with the first project, just after the notice.
      await until("the restored tabs", async () => (await shownTabs(browser)).length > 0);
      assert.deepEqual(await shownTabs(browser), before.tabs);
      // The shown tab starts its shells again, in the saved folders.
      await until(
        "the restored sessions",
        async () => (await aliveSessions(call)).length === 2,
        {
          timeoutMs: 30000,
        },
      );
      assert.deepEqual(
        (await aliveSessions(call)).map((s) => s.cwd).sort(),
        before.cwds,
      );
      await until("a prompt in each restored pane", async () => {
        for (const id of before.tabs[0].panes)
          if ((await screenOf(browser, id)) === "") return false;
        return true;
      });
    },
  );
} catch (error) {
  failed = true;
  console.log(steps.join("\n"));
  console.log(`FAIL ${error && error.stack ? error.stack : error}`);
  if (browser) {
    await browser.saveScreenshot(join(out, "panes-failed.png")).catch(() => {});
    console.log(
      "screen of the first pane:\n" +
        (await screenOf(browser).catch(() => "?")),
    );
  }
} finally {
  if (browser) await browser.deleteSession().catch(() => {});
  await driver.stop();
  await profile.remove().catch((e) => {
    failed = true;
    console.log(`FAIL ${e.message}`);
  });
}
if (!failed) console.log(steps.join("\n"));
process.exit(failed ? 1 : 0);

// The overlays around the terminals in the real window: the command-history
// overlay opens from a bash prompt and finds a command run in another pane;
// Find in Terminal chosen in the palette searches the focused pane;
// a pane running a listener gets its port announced, and the status bar
// and resource monitor count the sessions; a completion accepted in a bash
// pane (once the host serves suggestions), closed when the palette takes
// the keyboard; a file named `x;touch PWNED` accepted with Tab and run with
// Enter is read by cat and creates nothing. Saves screenshots of the status bar, the resource monitor,
// the history overlay and the completion popup in the dark and the light
// theme into OUT_DIR.
// node overlays.test.mjs PROGRAM OUT_DIR (under a virtual display and a session bus)
import assert from "node:assert/strict";
import { existsSync, mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import {
  Key,
  inPage,
  makeProfile,
  nextFrames,
  openHistoryOverlay,
  openProject,
  paneRows,
  pressKeys,
  reloadInTheme,
  runWindowSteps,
  until,
  windowTestArgs,
} from "./window-driver.mjs";

const { program, out } = windowTestArgs("overlays.test.mjs");

const profile = makeProfile("quorvane-overlays-");
const project = join(profile.home, "project");
mkdirSync(project);
// A name that, typed as it stands, is two commands.
const hostile = join(project, "hostile");
mkdirSync(hostile);
writeFileSync(join(hostile, "x;touch PWNED"), "HOSTILE-CONTENT\n");

const ArrowDown = "\uE015";
const Tab = "\uE004";
const screenOf = async (browser, paneId) =>
  ((await paneRows(browser, paneId)) ?? []).join("\n");
const untilPromptAlone = (browser, paneId, prompt) =>
  until("the prompt alone on the screen", async () => {
    const lines = (await screenOf(browser, paneId))
      .split("\n")
      .filter((l) => l.trim() !== "");
    return lines.length === 1 && prompt.test(lines[0]);
  });
const paneIds = (browser) =>
  browser.execute(() =>
    [...document.querySelectorAll("[data-pane-tile]")]
      .map((p) => ({ id: p.dataset.paneTile, at: p.getBoundingClientRect() }))
      .sort((a, b) => a.at.left - b.at.left)
      .map((p) => p.id),
  );
const clickPane = async (browser, id) =>
  (
    await browser.$(`[data-pane-tile="${id}"] [data-testid=terminal-container]`)
  ).click();
const textOf = (browser, selector) =>
  browser.execute(
    (s) => document.querySelector(s)?.textContent ?? null,
    selector,
  );

await runWindowSteps(
  {
    program,
    out,
    profile,
    name: "overlays",
    // Every pane's screen: the failing step may have typed into either.
    onFailure: async (browser) => {
      for (const id of await paneIds(browser).catch(() => []))
        console.log(
          `screen of pane ${id}:\n` +
            (await screenOf(browser, id).catch(() => "?")),
        );
    },
  },
  async ({ browser, call, step }) => {
    let panes = [];
    let suggestionsServed = false;

    await step("a project with two bash panes", async () => {
      await openProject(browser, call, "overlays", project);
      await (await browser.$('button[aria-label="Split pane right"]')).click();
      await until(
        "two panes",
        async () => (await paneIds(browser)).length === 2,
      );
      panes = await paneIds(browser);
      await until(
        "a prompt in the second pane",
        async () => (await screenOf(browser, panes[1])).trim() !== "",
        {
          timeoutMs: 30000,
        },
      );
    });

    await step(
      "the history overlay finds a command run in the other pane and inserts it",
      async () => {
        await clickPane(browser, panes[1]);
        await pressKeys(browser, "echo overlay-hist-$((6*7))" + Key.Enter);
        await until("the command ran", async () =>
          /^overlay-hist-42$/m.test(await screenOf(browser, panes[1])),
        );
        await clickPane(browser, panes[0]);
        // Up at bash's prompt opens it (bash keeps bracketed paste on there).
        const picker = await openHistoryOverlay(browser);
        await pressKeys(browser, "overlay-hist");
        await until("the command listed", async () =>
          (
            (await textOf(
              browser,
              '[data-testid="command-history-picker"] [role="option"][aria-selected="true"]',
            )) ?? ""
          ).includes("echo overlay-hist-$((6*7))"),
        );
        // The shell of the pane it ran in (the user's), which is still open.
        const shell = (process.env.SHELL ?? "").split("/").pop() || "bash";
        assert.match(
          (await textOf(
            browser,
            '[data-testid="command-history-picker"] [role="option"][aria-selected="true"]',
          )) ?? "",
          new RegExp(`\\[${shell}\\]`),
        );
        await nextFrames(browser);
        await browser.saveScreenshot(join(out, "history-dark.png"));
        await pressKeys(browser, Key.Enter);
        await picker.waitForExist({ timeout: 5000, reverse: true });
        // Inserted as typed, not run: Enter runs it in this pane.
        // Long lines wrap: read the rows glued together.
        const glued = async () =>
          ((await paneRows(browser, panes[0])) ?? []).join("");
        await until("the line inserted", async () =>
          (await glued()).includes("echo overlay-hist-$((6*7))"),
        );
        assert.ok(
          !/^overlay-hist-42$/m.test(await screenOf(browser, panes[0])),
          "the inserted command ran by itself",
        );
        await pressKeys(browser, Key.Enter);
        await until("it ran in the first pane", async () =>
          /^overlay-hist-42$/m.test(await screenOf(browser, panes[0])),
        );
      },
    );

    await step(
      "Find in Terminal from the palette searches the focused pane",
      async () => {
        await clickPane(browser, panes[0]);
        await pressKeys(browser, "k", [Key.Control]);
        await (
          await browser.$("[cmdk-input]")
        ).waitForExist({ timeout: 10000 });
        await pressKeys(browser, "Find in Terminal");
        await until("the action listed first", async () =>
          /^Find in Terminal/.test(
            (await textOf(browser, '[cmdk-item][data-selected="true"]')) ?? "",
          ),
        );
        await pressKeys(browser, Key.Enter);
        const field = `[data-pane-tile="${panes[0]}"] [data-testid="terminal-find-bar"] input`;
        await until("the focused pane's find field has the keyboard", () =>
          browser.execute(
            (s) => document.activeElement === document.querySelector(s),
            field,
          ),
        );
        assert.equal(
          await browser.execute(
            () =>
              document.querySelectorAll('[data-testid="terminal-find-bar"]')
                .length,
          ),
          1,
          "only the focused pane shows a find bar",
        );
        await pressKeys(browser, "overlay-hist-42");
        await until("the match selected in the terminal", () =>
          inPage(
            browser,
            (id) =>
              window.__e2ePanes.terminal(id)?.getSelection() ===
              "overlay-hist-42",
            panes[0],
          ),
        );
        await nextFrames(browser);
        await browser.saveScreenshot(join(out, "find-dark.png"));
        await pressKeys(browser, Key.Escape);
        await until("the find bar closed", () =>
          browser.execute(
            () =>
              document.querySelector('[data-testid="terminal-find-bar"]') ===
              null,
          ),
        );
      },
    );

    await step(
      "closing the palette with Escape gives the keyboard back and sends nothing to the shell",
      async () => {
        await clickPane(browser, panes[0]);
        await pressKeys(browser, "k", [Key.Control]);
        const input = await browser.$("[cmdk-input]");
        await input.waitForExist({ timeout: 10000 });
        await pressKeys(browser, Key.Escape);
        await input.waitForExist({ timeout: 10000, reverse: true });
        const focused = await until("the keyboard back in the pane", () =>
          browser.execute(
            (id) =>
              document.activeElement?.closest("[data-pane-tile]")?.dataset
                .paneTile === id,
            panes[0],
          ),
        );
        assert.ok(focused);
        // A stray ESC would make bash take the "e" as Alt+E.
        await pressKeys(browser, "echo palette-$((3*3))" + Key.Enter);
        await until("the whole line ran", async () =>
          /^palette-9$/m.test(await screenOf(browser, panes[0])),
        );
      },
    );

    await step(
      "a listener in a pane has its port announced; the status bar counts the sessions",
      async () => {
        await clickPane(browser, panes[1]);
        await pressKeys(
          browser,
          `python3 -c 'import socket;s=socket.socket();s.bind(("127.0.0.1",0));s.listen();print("PORT",s.getsockname()[1],flush=True);input()'` +
            Key.Enter,
        );
        const port = await until("the listener's port", async () => {
          const m = /^PORT (\d+)$/m.exec(await screenOf(browser, panes[1]));
          return m ? Number(m[1]) : false;
        });
        await until(
          `the notice for port ${port}`,
          () =>
            browser.execute(
              (p) => document.body.textContent.includes(`Port ${p} detected`),
              port,
            ),
          { timeoutMs: 15000 },
        );
        assert.ok(
          await browser.execute(() =>
            [...document.querySelectorAll("button")].some(
              (b) => b.textContent === "Open Preview",
            ),
          ),
          "the notice offers Open Preview",
        );
        // The notice stays for seconds; the history overlay opened meanwhile
        // is drawn over it.
        await clickPane(browser, panes[0]);
        await pressKeys(browser, "r", [Key.Control]);
        await (
          await browser.$('[data-testid="command-history-picker"]')
        ).waitForExist({ timeout: 10000 });
        const hitsOverlay = await browser.execute(() => {
          const toast = document.querySelector("[data-sonner-toast]");
          if (toast === null) return "the notice went away too soon";
          const at = toast.getBoundingClientRect();
          return (
            document
              .elementFromPoint(at.left + at.width / 2, at.top + at.height / 2)
              ?.closest('[data-testid="command-history-picker"]') != null
          );
        });
        assert.equal(
          hitsOverlay,
          true,
          "the notice is drawn over the history overlay",
        );
        await nextFrames(browser);
        await browser.saveScreenshot(join(out, "history-over-notice-dark.png"));
        await pressKeys(browser, Key.Escape);
        assert.equal(
          await textOf(browser, '[data-testid="statusbar-sessions"]'),
          "2 sessions",
        );
        await until("a version in the status bar", async () =>
          /^v\d/.test(
            (await textOf(browser, '[data-testid="app-version"]')) ?? "",
          ),
        );
        await (
          await browser.$('button[aria-label="Resource monitor"]')
        ).click();
        await until("one line per pane", () =>
          browser.execute(
            () =>
              document.querySelectorAll('[data-testid="resource-monitor-pane"]')
                .length === 2,
          ),
        );
        await until("the panes measured", async () =>
          /\d+ MB|GB/.test(
            (await textOf(browser, '[aria-label="Resource Usage"]')) ?? "",
          ),
        );
        await nextFrames(browser);
        await browser.saveScreenshot(join(out, "status-dark.png"));
        await (
          await browser.$('button[aria-label="Resource monitor"]')
        ).click();
        await pressKeys(browser, "c", [Key.Control]);
      },
    );

    await step("a completion accepted in a bash pane", async () => {
      const probe = await call("terminal_suggest", {
        line: "git ch",
        cursor: 6,
        cwd: project,
        shell: "bash",
        paneId: null,
      });
      if ("err" in probe && /not available yet/.test(String(probe.err))) {
        console.log(
          `SKIP completion: terminal_suggest is not served yet (${probe.err})`,
        );
        return;
      }
      suggestionsServed = true;
      await clickPane(browser, panes[0]);
      await pressKeys(browser, "clear" + Key.Enter);
      // Keys typed while `clear` still runs are the command's, not the next
      // line's: type only once the prompt is back alone on the screen.
      await untilPromptAlone(browser, panes[0], /[#$] ?$/);
      await pressKeys(browser, "git ch");
      const popup = await browser.$('[data-testid="completion-popup"]');
      await popup.waitForExist({ timeout: 10000 });
      for (let i = 0; i < 20; i++) {
        const selected =
          (await textOf(
            browser,
            '[data-testid="completion-popup"] [role="option"][aria-selected="true"]',
          )) ?? "";
        if (/checkout$/.test(selected) || /checkout(?!\S)/.test(selected))
          break;
        await pressKeys(browser, ArrowDown);
      }
      await nextFrames(browser);
      await browser.saveScreenshot(join(out, "completion-dark.png"));
      await pressKeys(browser, Tab);
      await popup.waitForExist({ timeout: 5000, reverse: true });
      // The accepted word lands on the line before the cursor moves over it.
      await until("the accepted line", async () =>
        /git checkout/.test(await screenOf(browser, panes[0])),
      );
      await pressKeys(browser, "\uE011"); // Home
      await pressKeys(browser, 'echo "<');
      await pressKeys(browser, "\uE010"); // End
      await pressKeys(browser, '>"' + Key.Enter);
      await until("the shell's line echoed", async () =>
        /^<git checkout ?>$/m.test(await screenOf(browser, panes[0])),
      );
    });

    await step(
      "a file named x;touch PWNED accepted with Tab and run with Enter runs nothing else",
      async () => {
        if (!suggestionsServed) return;
        await clickPane(browser, panes[0]);
        await pressKeys(browser, "cd hostile; clear" + Key.Enter);
        await untilPromptAlone(browser, panes[0], /hostile[#$] ?$/);
        await pressKeys(browser, "cat ./x");
        const popup = await browser.$('[data-testid="completion-popup"]');
        await popup.waitForExist({ timeout: 10000 });
        const selectedRow =
          '[data-testid="completion-popup"] [role="option"][aria-selected="true"]';
        for (let i = 0; i < 20; i++) {
          if (/x;touch PWNED/.test((await textOf(browser, selectedRow)) ?? ""))
            break;
          await pressKeys(browser, ArrowDown);
        }
        assert.match(
          (await textOf(browser, selectedRow)) ?? "",
          /x;touch PWNED/,
        );
        await pressKeys(browser, Tab);
        await popup.waitForExist({ timeout: 5000, reverse: true });
        await until("the name on the line", async () =>
          /cat \S*x\S*;/.test(await screenOf(browser, panes[0])),
        );
        await pressKeys(browser, Key.Enter);
        await until("cat printing the file", async () =>
          /^HOSTILE-CONTENT$/m.test(await screenOf(browser, panes[0])),
        );
        // The prompt is back: whatever the line ran has ended.
        await until("the next prompt", async () =>
          /hostile[#$] ?$/.test(
            (await screenOf(browser, panes[0])).trimEnd().split("\n").at(-1),
          ),
        );
        assert.ok(!existsSync(join(hostile, "PWNED")), "touch PWNED ran");
        assert.ok(!existsSync(join(project, "PWNED")), "touch PWNED ran");
        await pressKeys(browser, "cd ..; clear" + Key.Enter);
      },
    );

    await step("the same surfaces in the light theme", async () => {
      await reloadInTheme(browser, "light");
      await until(
        "a prompt",
        async () => (await screenOf(browser)).trim() !== "",
        { timeoutMs: 30000 },
      );
      await (await browser.$('button[aria-label="Resource monitor"]')).click();
      await until("the popover", () =>
        browser.execute(
          () =>
            document.querySelector('[aria-label="Resource Usage"]') !== null,
        ),
      );
      await nextFrames(browser);
      await browser.saveScreenshot(join(out, "status-light.png"));
      await (await browser.$('button[aria-label="Resource monitor"]')).click();
      await clickPane(browser, (await paneIds(browser))[0]);
      await pressKeys(browser, "r", [Key.Control]);
      await (
        await browser.$('[data-testid="command-history-picker"]')
      ).waitForExist({ timeout: 10000 });
      await until("rows", () =>
        browser.execute(
          () =>
            document.querySelector('[data-testid="command-history-row-0"]') !==
            null,
        ),
      );
      await nextFrames(browser);
      await browser.saveScreenshot(join(out, "history-light.png"));
      await pressKeys(browser, Key.Escape);
      if (!suggestionsServed) return;
      await pressKeys(browser, "git ch");
      const popup = await browser.$('[data-testid="completion-popup"]');
      await popup.waitForExist({ timeout: 10000 });
      await nextFrames(browser);
      await browser.saveScreenshot(join(out, "completion-light.png"));
      // The palette opened from the keyboard takes it: the popup must not
      // stay drawn over the palette.
      await pressKeys(browser, "k", [Key.Control]);
      await (await browser.$("[cmdk-input]")).waitForExist({ timeout: 10000 });
      await popup.waitForExist({ timeout: 5000, reverse: true });
      await pressKeys(browser, Key.Escape);
      await (
        await browser.$("[cmdk-input]")
      ).waitForExist({ timeout: 10000, reverse: true });
      await pressKeys(browser, "u", [Key.Control]);
    });
  },
);

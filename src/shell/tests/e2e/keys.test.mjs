// Keys in the real window with a bash in the pane: the first-start question
// holds the keyboard (typing there never reaches the shell behind it); the
// split keys, Ctrl+Shift+T and Ctrl+Shift+W act while a terminal has the
// keyboard, and after a close the keyboard is in a shown pane; a shortcut the user
// records acts there too, the palette shows it, and it still acts after a
// restart.
// node keys.test.mjs PROGRAM OUT_DIR (under a virtual display and a session bus)
import assert from "node:assert/strict";
import { mkdirSync } from "node:fs";
import { join } from "node:path";
import {
  Key,
  declineFirstRun,
  makeProfile,
  paneRows,
  pressKeys,
  runWindowSteps,
  sleep,
  until,
  waitForMainScreen,
  windowTestArgs,
} from "./window-driver.mjs";

const { program, out } = windowTestArgs("keys.test.mjs");
const profile = makeProfile("quorvane-keys-");
const project = join(profile.home, "project");
mkdirSync(project);

const Keys = { Shift: "\uE008", Alt: "\uE00A" };

const screenOf = async (browser, paneId = null) =>
  ((await paneRows(browser, paneId)) ?? []).join("\n");

/** The panes of the active tab, in the page's order. */
const activePanes = (browser) =>
  browser.execute(() => {
    const tab = document.querySelector(
      '[role="tab"][aria-selected="true"][data-tab-id]',
    );
    if (tab === null) return [];
    return [
      ...document.querySelectorAll(
        `[data-tab-layer="${tab.dataset.tabId}"] [data-pane-tile]`,
      ),
    ].map((p) => p.dataset.paneTile);
  });

/** The pane whose terminal has the keyboard, or null. */
const keyboardPane = (browser) =>
  browser.execute(
    () =>
      document.activeElement?.closest(".xterm")?.closest("[data-pane-tile]")
        ?.dataset.paneTile ?? null,
  );

/** The panes the split keys made: second beside the first, third under second. */
const split = { second: null, third: null };

await runWindowSteps(
  {
    program,
    out,
    profile,
    name: "keys",
    onFailure: async (browser) =>
      console.log("screen:\n" + (await screenOf(browser))),
  },
  async ({ browser, call, step }) => {
    await step(
      "typing while the first-start question shows reaches no shell",
      async () => {
        const added = await call("add_project", {
          name: "keys",
          path: project,
        });
        assert.ok("value" in added, JSON.stringify(added));
        await browser.execute(() => location.reload());
        await waitForMainScreen(browser);
        await until("the question", () =>
          browser.execute(() =>
            document.body.textContent.includes("Share anonymous diagnostics?"),
          ),
        );
        await until(
          "a prompt in the first pane behind it",
          async () => (await screenOf(browser)).trim() !== "",
          {
            timeoutMs: 30000,
          },
        );
        // No blank: a blank would press the focused button.
        await pressKeys(browser, "xyzzy-leak");
        // A shell that got the keys echoes them at once.
        await sleep(1000);
        assert.doesNotMatch(await screenOf(browser), /xyzzy-leak/);
        await declineFirstRun(browser);
        await until(
          "the keyboard in the terminal",
          async () => (await keyboardPane(browser)) !== null,
        );
        await pressKeys(browser, "echo typed-$((1+1))" + Key.Enter);
        await until("the answer", async () =>
          /^typed-2$/m.test(await screenOf(browser)),
        );
        assert.doesNotMatch(await screenOf(browser), /xyzzy-leak/);
      },
    );

    await step(
      "Ctrl+Shift+D and Ctrl+Shift+E split the pane of the focused terminal",
      async () => {
        const [first] = await activePanes(browser);
        assert.equal(await keyboardPane(browser), first);
        await pressKeys(browser, "D", [Key.Control, Keys.Shift]);
        await until(
          "two panes",
          async () => (await activePanes(browser)).length === 2,
        );
        await until(
          "the new pane's terminal with the keyboard",
          async () => {
            const focused = await keyboardPane(browser);
            return focused !== null && focused !== first;
          },
          { timeoutMs: 30000 },
        );
        split.second = await keyboardPane(browser);
        await pressKeys(browser, "E", [Key.Control, Keys.Shift]);
        await until(
          "three panes",
          async () => (await activePanes(browser)).length === 3,
        );
        await until(
          "the third pane's terminal with the keyboard",
          async () => ![first, split.second, null].includes(await keyboardPane(browser)),
          { timeoutMs: 30000 },
        );
        split.third = await keyboardPane(browser);
        // The first shell got neither key: Ctrl+D would have ended it.
        const again = await call("list_sessions", {
          workspaceId: (
            await call("list_workspaces", {
              projectId: (await call("list_projects")).value[0].id,
            })
          ).value[0].id,
        });
        assert.equal(
          again.value.filter((s) => s.is_alive).length,
          3,
          JSON.stringify(again),
        );
      },
    );

    await step(
      "Ctrl+Shift+W on a split pane gives the keyboard to the pane taking its place",
      async () => {
        // first | (second over third), the keyboard in third.
        const { second, third } = split;
        assert.equal(await keyboardPane(browser), third);
        await pressKeys(browser, "W", [Key.Control, Keys.Shift]);
        await until(
          "two panes",
          async () => (await activePanes(browser)).length === 2,
        );
        await until(
          "the keyboard in the pane beside the closed one",
          async () => (await keyboardPane(browser)) === second,
        );
        await pressKeys(browser, "echo after-close-$((2+3))" + Key.Enter);
        await until("the answer in that pane", async () =>
          /^after-close-5$/m.test(await screenOf(browser, second)),
        );
      },
    );

    await step(
      "Ctrl+Shift+T opens a tab and Ctrl+Shift+W closes its pane from inside a terminal",
      async () => {
        const tabCount = () =>
          browser.execute(
            () => document.querySelectorAll('[role="tab"][data-tab-id]').length,
          );
        const before = await tabCount();
        const panes = (await activePanes(browser)).length;
        assert.notEqual(await keyboardPane(browser), null);
        await pressKeys(browser, "T", [Key.Control, Keys.Shift]);
        await until("a new tab", async () => (await tabCount()) === before + 1);
        await until(
          "the new tab's terminal with the keyboard",
          async () => {
            const [only] = await activePanes(browser);
            return only !== undefined && (await keyboardPane(browser)) === only;
          },
          { timeoutMs: 30000 },
        );
        await pressKeys(browser, "W", [Key.Control, Keys.Shift]);
        await until("the tab closed with its pane", async () => (await tabCount()) === before);
        assert.equal((await activePanes(browser)).length, panes);
        await until(
          "the keyboard back in the tab shown now",
          async () => (await activePanes(browser)).includes(await keyboardPane(browser)),
        );
      },
    );

    await step(
      "a recorded shortcut acts inside a terminal, and the palette shows it",
      async () => {
        await pressKeys(browser, ",", [Key.Control]);
        await (await browser.$("#settings-tab-keybindings")).click();
        const edit = await browser.$(
          'button[aria-label="Edit shortcut for Close Pane"]',
        );
        await edit.waitForClickable({ timeout: 10000 });
        await edit.click();
        await pressKeys(browser, "x", [Key.Control, Keys.Alt]);
        await until("the shortcut stored", async () =>
          (await call("get_keybindings")).value?.some(
            (r) => r.action_id === "close-pane" && r.binding === "Ctrl+Alt+X",
          ),
        );
        await browser.keys([Key.Escape]);
        await until("the settings closed", () =>
          browser.execute(
            () => document.querySelector("[data-settings-tab]") === null,
          ),
        );
        const [pane] = await activePanes(browser);
        await (
          await browser.$(
            `[data-pane-tile="${pane}"] [data-testid=terminal-container]`,
          )
        ).click();
        await until(
          "the keyboard in the terminal",
          async () => (await keyboardPane(browser)) === pane,
        );
        const count = (await activePanes(browser)).length;
        await pressKeys(browser, "x", [Key.Control, Keys.Alt]);
        await until(
          "a pane fewer",
          async () => (await activePanes(browser)).length === count - 1,
        );

        await pressKeys(browser, "k", [Key.Control]);
        await (
          await browser.$("[cmdk-input]")
        ).waitForExist({ timeout: 10000 });
        await pressKeys(browser, "Close Pane");
        const shown = await until("the palette row", () =>
          browser.execute(
            () =>
              [...document.querySelectorAll("[cmdk-item]")].find((i) =>
                i.textContent.startsWith("Close Pane"),
              )?.textContent ?? null,
          ),
        );
        assert.equal(shown, "Close PaneCtrl+Alt+X");
        await browser.keys([Key.Escape]);
      },
    );

    await step(
      "the recorded shortcut still acts after a restart",
      async () => {
        // A restart reads the stored bindings again as the page starts.
        await browser.execute(() => location.reload());
        await waitForMainScreen(browser);
        await until(
          "a terminal pane",
          async () => (await activePanes(browser)).length > 0,
          { timeoutMs: 30000 },
        );
        const [pane] = await activePanes(browser);
        await (
          await browser.$(
            `[data-pane-tile="${pane}"] [data-testid=terminal-container]`,
          )
        ).click();
        await until(
          "the keyboard in the terminal",
          async () => (await keyboardPane(browser)) === pane,
          { timeoutMs: 30000 },
        );
        if ((await activePanes(browser)).length === 1) {
          await pressKeys(browser, "D", [Key.Control, Keys.Shift]);
          await until(
            "two panes",
            async () => (await activePanes(browser)).length === 2,
          );
        }
        const before = (await activePanes(browser)).length;
        await pressKeys(browser, "x", [Key.Control, Keys.Alt]);
        await until(
          "one pane fewer",
          async () => (await activePanes(browser)).length === before - 1,
        );
      },
    );
  },
);

// Command history in the real window on zsh panes with a right prompt
// (RPROMPT='%~'): after `rm -rf build`, typing `rm -rf b` shows ghost text
// free of the right prompt, and Right then Enter removes nothing else; a
// command typed over three lines (`cp \`, `src.txt \`, `dst.txt`) re-run from
// the history overlay copies again and leaves its source whole.
// node zsh-history.test.mjs PROGRAM OUT_DIR (under a virtual display and a session bus)
import assert from "node:assert/strict";
import { existsSync, mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import {
  Key,
  makeProfile,
  openHistoryOverlay,
  openProject,
  paneRows,
  pressKeys,
  runWindowSteps,
  until,
  windowTestArgs,
} from "./window-driver.mjs";

const { program, out } = windowTestArgs("zsh-history.test.mjs");

const profile = makeProfile("quorvane-zsh-history-");
profile.env.SHELL = "/usr/bin/zsh";
writeFileSync(join(profile.home, ".zshrc"), "RPROMPT='%~'\n");
const project = join(profile.home, "project");
mkdirSync(join(project, "build"), { recursive: true });
writeFileSync(join(project, "keep.txt"), "KEEP\n");
writeFileSync(join(project, "src.txt"), "SOURCE-TEXT\n");

const ArrowRight = "\uE014";
const screen = async (browser) => ((await paneRows(browser)) ?? []).join("\n");
const textOf = (browser, selector) =>
  browser.execute(
    (s) => document.querySelector(s)?.textContent ?? null,
    selector,
  );
// The last row holding the prompt, and nothing typed after it.
const untilPrompt = (browser) =>
  until("the prompt", async () =>
    /^% +~\/project$/.test(
      (await screen(browser))
        .split("\n")
        .filter((l) => l.trim() !== "")
        .at(-1) ?? "",
    ),
  );

await runWindowSteps(
  {
    program,
    out,
    profile,
    name: "zsh-history",
    onFailure: async (browser) =>
      console.log(`screen:\n${await screen(browser).catch(() => "?")}`),
  },
  async ({ browser, call, step }) => {
    await step(
      "a zsh pane in the project, its folder as right prompt",
      async () => {
        await openProject(browser, call, "zsh-history", project);
        await (await browser.$("[data-testid=terminal-container]")).click();
        await pressKeys(browser, "PROMPT='%% '; clear" + Key.Enter);
        await untilPrompt(browser);
      },
    );

    await step(
      "after rm -rf build, the ghost text of rm -rf b holds no right prompt, and Right then Enter removes nothing else",
      async () => {
        await pressKeys(browser, "rm -rf build" + Key.Enter);
        await until("build removed", () => !existsSync(join(project, "build")));
        await untilPrompt(browser);
        await pressKeys(browser, "rm -rf b");
        const ghost = await browser.$('[data-testid="completion-ghost"]');
        await ghost.waitForExist({ timeout: 10000 });
        const shown = await textOf(browser, '[data-testid="completion-ghost"]');
        assert.equal(shown, "uild");
        await pressKeys(browser, ArrowRight);
        await until("the accepted line", async () =>
          /^% rm -rf build +~\/project$/m.test(await screen(browser)),
        );
        await pressKeys(browser, Key.Enter);
        await untilPrompt(browser);
        assert.ok(
          existsSync(join(project, "keep.txt")),
          "the project was removed",
        );
      },
    );

    await step(
      "a command typed over three lines, re-run from the history overlay, copies again",
      async () => {
        await pressKeys(browser, "cp \\" + Key.Enter);
        await pressKeys(browser, "src.txt \\" + Key.Enter);
        await pressKeys(browser, "dst.txt" + Key.Enter);
        await until("the copy", () => existsSync(join(project, "dst.txt")));
        await pressKeys(browser, "rm dst.txt; clear" + Key.Enter);
        await untilPrompt(browser);
        assert.ok(!existsSync(join(project, "dst.txt")));
        const picker = await openHistoryOverlay(browser);
        await pressKeys(browser, "src.txt");
        const selected =
          '[data-testid="command-history-picker"] [role="option"][aria-selected="true"]';
        await until("the command listed", async () =>
          /cp \\\s*src\.txt \\\s*dst\.txt/.test(
            (await textOf(browser, selected)) ?? "",
          ),
        );
        await pressKeys(browser, Key.Enter);
        await picker.waitForExist({ timeout: 5000, reverse: true });
        await until("the command on the line", async () =>
          /dst\.txt/.test(await screen(browser)),
        );
        await pressKeys(browser, Key.Enter);
        await until("the copy again", () =>
          existsSync(join(project, "dst.txt")),
        );
        await untilPrompt(browser);
        assert.equal(
          readFileSync(join(project, "src.txt"), "utf8"),
          "SOURCE-TEXT\n",
        );
        assert.equal(
          readFileSync(join(project, "dst.txt"), "utf8"),
          "SOURCE-TEXT\n",
        );
      },
    );
  },
);

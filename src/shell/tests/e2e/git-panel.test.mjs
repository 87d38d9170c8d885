// The git panel and a diff tab in the real window, on a repository with a
// changed file and a new one: the panel lists both, a click opens the diff
// and the patch is drawn; the branch switcher by keyboard alone (a filtered
// match taken with Enter, ArrowDown and Enter, Escape), after which every
// branch label shows the new branch. Saves screenshots of the panel and of the diff in
// the dark and the light theme into OUT_DIR.
// node git-panel.test.mjs PROGRAM OUT_DIR (under a virtual display and a session bus)
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import {
  makeProfile,
  nextFrames,
  reloadInTheme,
  runWindowSteps,
  until,
  windowTestArgs,
} from "./window-driver.mjs";

const { program, out } = windowTestArgs("git-panel.test.mjs");

const profile = makeProfile("quorvane-git-panel-");
const repo = join(profile.home, "project");
mkdirSync(repo);
const git = (...args) => execFileSync("git", args, { cwd: repo, encoding: "utf8" });
const lines = Array.from({ length: 30 }, (_, i) => `const value${i} = ${i};`);
git("init", "-q", "-b", "main");
git("config", "user.email", "e2e@example.com");
git("config", "user.name", "E2E");
mkdirSync(join(repo, "src"));
writeFileSync(join(repo, "src", "values.ts"), lines.join("\n") + "\n");
git("add", ".");
git("commit", "-q", "-m", "start");
git("branch", "topic");
lines[4] = "const value4 = 40; // changed";
lines.splice(20, 0, "export const added = true;");
writeFileSync(join(repo, "src", "values.ts"), lines.join("\n") + "\n");
writeFileSync(join(repo, "README.md"), "# Project\n");

const rowShown = (browser, path) =>
  browser.execute(
    (p) => document.querySelector(`[data-testid="unstaged-row"][data-path="${p}"]`) !== null,
    path,
  );

await runWindowSteps(
  { program, out, profile, name: "git-panel", },
  async ({ browser, call, step }) => {

  for (const theme of ["dark", "light"])
    await step(`the panel and a diff in the ${theme} theme`, async () => {
      if (theme === "dark") {
        const added = await call("add_project", { name: "project", path: repo });
        assert.ok("value" in added, JSON.stringify(added));
        await call("set_telemetry_enabled", { enabled: false });
      }
      await reloadInTheme(browser, theme);
      await until("the changed files in the panel", async () =>
        (await rowShown(browser, "src/values.ts")) && (await rowShown(browser, "README.md")),
        { timeoutMs: 30000 },
      );
      await nextFrames(browser);
      await browser.saveScreenshot(join(out, `git-panel-${theme}.png`));
      // The discard question, answered with Cancel: the file stays.
      await (await browser.$('[data-testid="unstaged-row"][data-path="README.md"]')).moveTo();
      await (
        await browser.$('[data-testid="unstaged-row"][data-path="README.md"] button[aria-label="Discard changes"]')
      ).click();
      const dialog = await browser.$('[role="dialog"]');
      await dialog.waitForDisplayed({ timeout: 10000 });
      assert.match(await dialog.getText(), /Discard changes to 'README\.md'\?/);
      await nextFrames(browser);
      await browser.saveScreenshot(join(out, `discard-question-${theme}.png`));
      await (await dialog.$("button=Cancel")).click();
      await dialog.waitForExist({ reverse: true, timeout: 10000 });
      assert.ok(await rowShown(browser, "README.md"), "README.md is still listed after Cancel");
      await (await browser.$('[data-testid="unstaged-row"][data-path="src/values.ts"]')).click();
      await until(
        "the drawn patch",
        () =>
          browser.execute(() => {
            // The renderer draws inside shadow roots.
            const text = (node) =>
              [...node.querySelectorAll("*")]
                .map((el) => (el.shadowRoot ? text(el.shadowRoot) : ""))
                .join("") + (node.textContent ?? "");
            const view = document.querySelector('[data-testid="patch-view"]');
            return view !== null && text(view).includes("export const added = true;");
          }),
        { timeoutMs: 30000 },
      );
      // Syntax colours come from the renderer's workers: none means they did not start here.
      await until(
        "the patch's syntax colours",
        () =>
          browser.execute(() => {
            const coloured = (node) =>
              node.querySelector('span[style*="--diffs-token"]') !== null ||
              [...node.querySelectorAll("*")].some((el) => el.shadowRoot && coloured(el.shadowRoot));
            const view = document.querySelector('[data-testid="patch-view"]');
            return view !== null && coloured(view);
          }),
        { timeoutMs: 30000 },
      );
      await nextFrames(browser);
      await browser.saveScreenshot(join(out, `diff-${theme}.png`));
    });

  await step("the branch switcher by keyboard", async () => {
    const head = () => git("rev-parse", "--abbrev-ref", "HEAD").trim();
    const openSwitcher = async () => {
      await (await browser.$('button[aria-label="Branch"]')).click();
      await until("the filter with the keyboard", () =>
        browser.execute(() => document.activeElement?.getAttribute("aria-label") === "Filter branches"),
      );
    };
    const closed = () =>
      browser.execute(() => document.querySelector('[role="dialog"][aria-label="Branches"]') === null);
    await openSwitcher();
    await browser.keys([..."top", "\uE007"]); // Enter
    await until("on topic", () => head() === "topic", { timeoutMs: 15000 });
    assert.ok(await closed(), "the switcher closed");
    await until("the button shows topic", () =>
      browser.execute(() => document.querySelector('button[aria-label="Branch"]')?.textContent.includes("topic")),
      { timeoutMs: 30000 },
    );
    // HEAD alone moved (no file event): every other label follows it anyway.
    const labels = () =>
      browser.execute(() =>
        ["project-branch", "workspace-branch", "project-badge"].map(
          (id) => document.querySelector(`[data-testid="${id}"]`)?.textContent ?? null,
        ),
      );
    await until(
      "the project row, the workspace row and the tab bar on topic",
      async () => (await labels()).every((text) => text !== null && text.includes("topic")),
      { timeoutMs: 5000 },
    ).catch(async (e) => {
      throw new Error(e.message + " " + JSON.stringify(await labels()));
    });
    await openSwitcher();
    // topic is current; one of the arrows' rows is main.
    const rows = await browser.execute(() =>
      [...document.querySelectorAll('[role="option"][data-branch]')].map((o) => o.dataset.branch),
    );
    const down = rows.indexOf("main");
    assert.ok(down >= 0, JSON.stringify(rows));
    await browser.keys([...Array(down).fill("\uE015"), "\uE007"]); // ArrowDown, Enter
    await until("on main", () => head() === "main", { timeoutMs: 15000 });
    await openSwitcher();
    await browser.keys(["\uE00C"]); // Escape
    await until("the switcher closed", closed);
    assert.ok(
      await browser.execute(() => document.activeElement?.getAttribute("aria-label") === "Branch"),
      "the keyboard on the branch button",
    );
    assert.equal(head(), "main");
  });
  },
);

// The window under a locale whose decimal mark is a comma (de_DE.UTF-8,
// which GTK puts into LC_NUMERIC): a busy pane's CPU figure in the resource
// monitor keeps its fraction, as it did not while the native side read its
// floats back by the locale (96.2 became 96, shown "96.0%").
// node comma-locale.test.mjs PROGRAM OUT_DIR (under a virtual display and a session bus)
import assert from "node:assert/strict";
import { mkdirSync } from "node:fs";
import { join } from "node:path";
import {
  Key,
  makeProfile,
  openProject,
  paneRows,
  pressKeys,
  runWindowSteps,
  until,
  windowTestArgs,
} from "./window-driver.mjs";

const { program, out } = windowTestArgs("comma-locale.test.mjs");
const profile = makeProfile("quorvane-comma-locale-");
Object.assign(profile.env, { LANG: "de_DE.UTF-8", LC_ALL: "de_DE.UTF-8" });
const project = join(profile.home, "project");
mkdirSync(project);

await runWindowSteps({ program, out, profile, name: "comma-locale" }, async ({ browser, call, step }) => {
  const screen = async () => ((await paneRows(browser)) ?? []).join("\n");

  await step("the program and its shell run under the comma locale", async () => {
    await openProject(browser, call, "comma", project);
    await (await browser.$("[data-testid=terminal-container]")).click();
    // A comma from `locale` shows the locale is installed, not only named.
    await pressKeys(browser, 'echo "locale=$LC_ALL mark=$(locale decimal_point)"' + Key.Enter);
    await until("the shell's answer", async () => /^locale=de_DE\.UTF-8 mark=,$/m.test(await screen()), {
      timeoutMs: 15000,
    });
  });

  await step("a busy pane's CPU figure keeps its fraction", async () => {
    await pressKeys(browser, "while :; do :; done" + Key.Enter);
    await (await browser.$('button[aria-label="Resource monitor"]')).click();
    const figures = [];
    // Each reading is a ratio of clock ticks: one that is whole by chance
    // is possible, every one of them in half a minute is not.
    await until(
      "a CPU figure with a fraction",
      async () => {
        const line = await browser.execute(
          () => document.querySelector('[data-testid="resource-monitor-pane"]')?.textContent ?? "",
        );
        const figure = /(\d+\.\d)%/.exec(line)?.[1];
        if (figure && figures.at(-1) !== figure) figures.push(figure);
        return figure !== undefined && Number(figure) > 1 && !figure.endsWith(".0");
      },
      { timeoutMs: 30000, everyMs: 250 },
    ).catch((e) => {
      throw new Error(`${e.message}; figures shown: ${figures.join(", ")}`);
    });
    await browser.saveScreenshot(join(out, "comma-locale-monitor.png"));
    await (await browser.$('button[aria-label="Resource monitor"]')).click();
    await (await browser.$("[data-testid=terminal-container]")).click();
    await pressKeys(browser, "c", [Key.Control]);
    assert.ok(figures.length > 0);
  });
});

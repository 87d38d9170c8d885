// The settings dialog in the real window: each tab in the dark and the light
// theme (chosen on the Appearance tab), the shell-integration snippet read
// from the program's resources, and a palette action run from Ctrl+K.
// Saves a screenshot of every tab in both themes into OUT_DIR.
// node settings.test.mjs PROGRAM OUT_DIR (under a virtual display and a session bus)
import assert from "node:assert/strict";
import { join } from "node:path";
import {
  declineFirstRun,
  Key,
  makeProfile,
  nextFrames,
  pressKeys,
  runWindowSteps,
  until,
  windowTestArgs,
} from "./window-driver.mjs";

const { program, out } = windowTestArgs("settings.test.mjs");

const tabs = [
  "General",
  "Appearance",
  "Terminal",
  "AI",
  "Presets",
  "Git",
  "Keybindings",
  "Notifications",
  "Privacy",
];
const profile = makeProfile("quorvane-settings-");

/** A screenshot once the page has painted what it shows now. */
async function shot(browser, name) {
  await nextFrames(browser);
  await browser.saveScreenshot(join(out, name));
}

await runWindowSteps(
  { program, out, profile, name: "settings", },
  async ({ browser, call, step }) => {
  const dialogShown = () =>
    browser.execute(() => document.querySelector('[data-settings-tab]')?.dataset.settingsTab ?? null);
  const clickTab = async (label) => {
    await (await browser.$(`#settings-tab-${label.toLowerCase()}`)).click();
  };

  await step("the first-run question answered, Ctrl+, opens the settings on General", async () => {
    await declineFirstRun(browser);
    await pressKeys(browser, ",", [Key.Control]);
    await until("the settings dialog", async () => (await dialogShown()) === "general");
  });

  for (const theme of ["Dark", "Light"]) {
    await step(`every tab in the ${theme.toLowerCase()} theme`, async () => {
      await clickTab("Appearance");
      const card = await browser.$(`//div[@role="radiogroup"][@aria-label="Theme"]/button[span="${theme}"]`);
      await card.click();
      await until(`the ${theme} theme`, () =>
        browser.execute(
          (light) => (document.documentElement.dataset.theme === "light") === light,
          theme === "Light",
        ),
      );
      for (const label of tabs) {
        await clickTab(label);
        const id = label.toLowerCase();
        await until(`the ${label} tab`, async () => (await dialogShown()) === id);
        await shot(browser, `settings-${id}-${theme.toLowerCase()}.png`);
      }
    });
  }

  await step("Terminal AI shows the model requests go to", async () => {
    await clickTab("AI");
    const stored = (await call("get_all_settings")).value?.terminal_ai_model;
    assert.ok(typeof stored === "string" && stored !== "", JSON.stringify(stored));
    const shown = await browser.execute(() => {
      const select = document.querySelector('select[data-testid="terminal-ai-model"]');
      return select === null ? null : [select.value, select.selectedOptions[0]?.textContent ?? ""];
    });
    assert.ok(shown !== null && shown[0] === stored, `shown ${JSON.stringify(shown)}, stored ${stored}`);
  });

  await step("the snippet dialog shows the program's own snippet file", async () => {
    await clickTab("AI");
    await (await browser.$('[data-testid="terminal-ai-show-snippet"]')).click();
    await until("a snippet", () =>
      browser.execute(
        () =>
          document.querySelector('[data-testid="shell-integration-snippet"]')?.textContent.includes(
            ".quorvane/shell-integration/",
          ) ?? false,
      ),
    );
    await shot(browser, "settings-snippet-light.png");
    await browser.keys([Key.Escape]);
    await until("the snippet dialog closed", () =>
      browser.execute(() => document.querySelector('[data-testid="shell-integration-modal"]') === null),
    );
    await browser.keys([Key.Escape]);
    await until("the settings closed", async () => (await dialogShown()) === null);
  });

  await step("an action chosen in the palette runs", async () => {
    await pressKeys(browser, "k", [Key.Control]);
    const field = await browser.$('[cmdk-input]');
    await field.waitForExist({ timeout: 10000 });
    await pressKeys(browser, "Move sidebar to right");
    await until("the typed filter", () =>
      browser.execute(() => document.querySelectorAll("[cmdk-item]").length < 10),
    );
    await shot(browser, "palette-light.png");
    await browser.keys([Key.Enter]);
    await until("the sidebar on the right", () =>
      browser.execute(
        () =>
          getComputedStyle(document.querySelector('[data-screen="main"]')).flexDirection ===
          "row-reverse",
      ),
    );
    assert.equal(await browser.execute(() => document.querySelector("[cmdk-root]")), null);
  });
  },
);

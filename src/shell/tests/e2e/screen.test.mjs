// What a terminal pane parses reaches the X display itself, read from
// outside the program, in the window drawn as on a machine without a GPU
// (no compositing): the shell's environment without the program's GL switch
// for GDK, a line printed after vim quits, a background job's late
// line with no key pressed after it, and after a switch to the light theme
// the pane's new colours and a line printed then. Each line is a run of
// cells of a colour no theme uses, found in the display's framebuffer.
// node screen.test.mjs PROGRAM OUT_DIR (under run.sh: a virtual display that keeps its framebuffer)
import assert from "node:assert/strict";
import { accessSync, constants, mkdirSync, readdirSync } from "node:fs";
import { join } from "node:path";
import {
  Key,
  inPage,
  makeProfile,
  nextFrames,
  paneRows,
  pressKeys,
  reloadToFirstPane,
  runWindowSteps,
  until,
  windowTestArgs,
} from "./window-driver.mjs";
import { countColor, readScreen } from "./x-screen.mjs";

const { program, out } = windowTestArgs("screen.test.mjs");

const profile = makeProfile("quorvane-screen-");
const project = join(profile.home, "project");
mkdirSync(project);

// A machine with a render node composites; the variable draws as one
// without would (the program's own choice there).
const renderNode = (() => {
  try {
    return readdirSync("/dev/dri").some((name) => {
      if (!name.startsWith("renderD")) return false;
      try {
        accessSync(join("/dev/dri", name), constants.R_OK | constants.W_OK);
        return true;
      } catch {
        return false;
      }
    });
  } catch {
    return false;
  }
})();
if (renderNode) profile.env.WEBKIT_DISABLE_COMPOSITING_MODE = "1";
// Unset, as on most desktops: the program's own switches for GDK and
// WebKit must not reach the shells.
delete profile.env.GDK_GL;
delete profile.env.WEBKIT_DISABLE_DMABUF_RENDERER;

const kCells = 50;
// Both themes' pane backgrounds (terminal-appearance.ts).
const kDark = [0x15, 0x11, 0x10];
const kLight = [0xf5, 0xf4, 0xf2];
// How long the display may lag the page's frame before the line counts as
// not shown: far beyond a frame, far below "until the next key".
const kShownWithinMs = 3000;

/** A command that prints `text` on `rgb` cells, kCells wide. */
const colouredLine = (rgb, text) => `printf '\\e[48;2;${rgb.join(";")}m%-${kCells}s\\e[0m\\n' ${text}`;

await runWindowSteps(
  { program, out, profile, name: "screen", drawAsUser: true },
  async ({ browser, call, step }) => {
    const type = async (text) => {
      await pressKeys(browser, text);
      await pressKeys(browser, Key.Enter);
    };
    const focusPane = async () => {
      await (await browser.$("[data-pane-tile] [data-testid=terminal-container]")).click();
    };
    /** Pixels one printed line of kCells cells covers in the pane. */
    const linePixels = async () => {
      const cell = await inPage(browser, () => {
        const t = window.__e2ePanes.terminal();
        const box = t.element.querySelector(".xterm-screen").getBoundingClientRect();
        return { width: box.width / t.cols, height: box.height / t.rows };
      });
      return kCells * cell.width * cell.height;
    };
    const rowsShow = async (text) =>
      ((await paneRows(browser)) ?? []).some((row) => row.includes(text) && !row.includes("printf"));
    /**
     * Types `command`, which prints `text` on `rgb` cells; once the page has
     * parsed it and drawn its frame, the display must show those cells with
     * no key pressed after the command.
     */
    const printedOnScreen = async (command, text, rgb, parsedWithinMs = 15000) => {
      const pixels = await linePixels();
      assert.ok(countColor(readScreen(), rgb) < pixels / 20, `${text}'s colour is on the display before the command`);
      await type(command);
      await until(`${text} in the pane`, () => rowsShow(text), { timeoutMs: parsedWithinMs });
      await nextFrames(browser);
      const t0 = Date.now();
      let seen = 0;
      while ((seen = countColor(readScreen(), rgb)) < pixels / 2 && Date.now() - t0 < kShownWithinMs) {}
      assert.ok(
        seen >= pixels / 2,
        `${text} was parsed and drawn in the page but not on the display ${kShownWithinMs} ms later (${seen} of ${Math.round(pixels)} pixels)`,
      );
    };

    await step("the window draws without compositing, as without a GPU", async () => {
      const added = await call("add_project", { name: "screen", path: project });
      assert.ok("value" in added, JSON.stringify(added));
      await reloadToFirstPane(browser);
      await until("a prompt", async () => ((await paneRows(browser)) ?? []).join("").trim() !== "", {
        timeoutMs: 60000,
      });
      assert.equal(
        await browser.execute(() => matchMedia("(-webkit-transform-3d)").matches),
        false,
        "the page is composited",
      );
      await focusPane();
    });

    await step("the pane's shell does not inherit the display's GL switches", async () => {
      await type('echo "gdk-gl=[${GDK_GL-unset}]"');
      await until("the echoed variable", () => rowsShow("gdk-gl=[unset]"));
      await type('echo "dmabuf=[${WEBKIT_DISABLE_DMABUF_RENDERER-unset}]"');
      await until("the echoed WebKit variable", () => rowsShow("dmabuf=[unset]"));
    });

    await step("a line printed after vim quits is on the display", async () => {
      await type("vim");
      await until("vim's screen", async () => ((await paneRows(browser)) ?? []).some((r) => r.startsWith("~")));
      await type(":q");
      await until("the shell again", async () => !((await paneRows(browser)) ?? []).some((r) => r.startsWith("~")));
      await printedOnScreen(colouredLine([201, 17, 133], "AFTER-VIM"), "AFTER-VIM", [201, 17, 133]);
    });

    await step("a background job's late line is on the display with no key after it", async () => {
      const rgb = [17, 201, 133];
      await printedOnScreen(`(sleep 2; ${colouredLine(rgb, "LATE-OUTPUT")}) &`, "LATE-OUTPUT", rgb);
    });

    await step("after a switch to the light theme the pane and its new lines are light on the display", async () => {
      const paneArea = await browser.execute(() => {
        const box = document.querySelector("[data-pane-tile] .xterm-screen").getBoundingClientRect();
        return box.width * box.height;
      });
      assert.ok(countColor(readScreen(), kDark) > paneArea / 2, "the dark pane is not on the display");
      await pressKeys(browser, ",", [Key.Control]);
      await (await browser.$("#settings-tab-appearance")).click();
      await (await browser.$(`//div[@role="radiogroup"][@aria-label="Theme"]/button[span="Light"]`)).click();
      await until("the light theme", () => browser.execute(() => document.documentElement.dataset.theme === "light"));
      await pressKeys(browser, Key.Escape);
      await until("the settings closed", () => browser.execute(() => !document.querySelector("[data-settings-tab]")));
      await until("the pane's light palette", () =>
        inPage(browser, (light) => window.__e2ePanes.terminal().options.theme.background === light, "#f5f4f2"),
      );
      await nextFrames(browser);
      const t0 = Date.now();
      let dark;
      while ((dark = countColor(readScreen(), kDark)) > paneArea / 20 && Date.now() - t0 < kShownWithinMs) {}
      assert.ok(dark <= paneArea / 20, `the pane's dark background stayed on the display (${dark} pixels)`);
      assert.ok(countColor(readScreen(), kLight) > paneArea / 2, "the pane's light background is not on the display");
      await focusPane();
      await printedOnScreen(colouredLine([133, 17, 201], "LIGHT-LINE"), "LIGHT-LINE", [133, 17, 201]);
    });
  },
);

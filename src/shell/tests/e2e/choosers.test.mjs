// File choosers in the real window: a folder chooser opens in the user's
// home; while one is open, a second one (to open or to save) is answered at
// once with an error, and the window keeps answering.
// node choosers.test.mjs PROGRAM OUT_DIR (under a virtual display and a session bus)
import assert from "node:assert/strict";
import { makeProfile, runWindowSteps, sleep, windowTestArgs } from "./window-driver.mjs";

const { program, out } = windowTestArgs("choosers.test.mjs");
const profile = makeProfile("quorvane-choosers-");

await runWindowSteps({ program, out, profile, name: "choosers" }, async ({ browser, call, step }) => {
  await step("one file chooser at a time", async () => {
    await browser.execute(() => {
      window.__firstChooser = "open";
      window.__QUORVANE__.invoke("plugin:dialog|open", { options: { directory: true } }).then(
        (v) => (window.__firstChooser = { value: v }),
        (e) => (window.__firstChooser = { err: String(e) }),
      );
    });
    // The first one is on the screen by now, in the user's home rather than
    // on "Recent", where no folder can be picked.
    await sleep(500);
    const shown = await call("test:chooser_folder");
    assert.equal(shown.value, profile.home, JSON.stringify(shown));
    for (const [command, options] of [
      ["plugin:dialog|open", { directory: true }],
      ["plugin:dialog|save", {}],
    ]) {
      const second = await call(command, { options });
      assert.match(JSON.stringify(second), /A file chooser is already open/, command);
    }
    assert.equal(await browser.execute(() => window.__firstChooser), "open", "the first chooser answered");
    const version = await call("plugin:app|version");
    assert.ok("value" in version, JSON.stringify(version));
  });
});

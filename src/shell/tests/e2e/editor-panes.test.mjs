// Two editor panes side by side in the real window: Ctrl+S in the first of
// two panes showing the same file saves what was typed there, at once; "Editor:
// Close Active" from the palette closes the focused pane's file, not the file
// opened last. A file another program rewrote while it had unsaved edits,
// outside the project and under its build/ (neither watched), is not
// overwritten unasked: Ctrl+S asks, Cancel keeps the edits, Overwrite writes.
// node editor-panes.test.mjs PROGRAM OUT_DIR (under a virtual display and a session bus)
import assert from "node:assert/strict";
import { mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import {
  Key,
  makeProfile,
  pressKeys,
  reloadToFirstPane,
  runWindowSteps,
  until,
  windowTestArgs,
} from "./window-driver.mjs";

const { program, out } = windowTestArgs("editor-panes.test.mjs");

const profile = makeProfile("quorvane-editor-panes-");
const project = join(profile.home, "project");
mkdirSync(project);
const first = join(project, "first.ts");
const last = join(project, "last.ts");
writeFileSync(first, "export const first = 1;\n");
writeFileSync(last, "export const last = 2;\n");
const outside = join(profile.home, "outside.txt");
writeFileSync(outside, "outside as opened\n");
mkdirSync(join(project, "build"));
const built = join(project, "build", "gen.txt");
writeFileSync(built, "built as opened\n");

/** The files each editor pane's strip lists and the one it shows, left to right. */
const editorPanes = (browser) =>
  browser.execute(() =>
    [...document.querySelectorAll("[data-testid=editor-pane]")].map((pane) => ({
      tabs: [...pane.querySelectorAll("[data-editor-tab]")].map((t) => t.getAttribute("title")),
      text: pane.querySelector("[data-testid=editor] .cm-content")?.textContent ?? "",
    })),
  );

/** Clicks into the editor pane at `index` (left to right). Its scroller, not
 * its text: the text of a narrow pane runs on under the next pane, where the
 * click would land. */
async function focusEditor(browser, index) {
  const panes = await browser.$$("[data-testid=editor-pane]");
  await (await panes[index].$("[data-testid=editor] .cm-scroller")).click();
}

await runWindowSteps({ program, out, profile, name: "editor-panes" }, async ({ browser, call, step }) => {
  await step("two editor panes show the file opened last", async () => {
    const added = await call("add_project", { name: "panes", path: project });
    assert.ok("value" in added, JSON.stringify(added));
    const saved = await call("save_editor_state", {
      payload: { open_files: [first, last], active_file: last, cursor_positions: {}, pinned_files: [] },
    });
    assert.ok("value" in saved, JSON.stringify(saved));
    await reloadToFirstPane(browser);
    // The new pane takes the focus, so the second split splits the first editor.
    for (let i = 0; i < 2; i++)
      await (await browser.$('button[aria-label="Split editor right"]')).click();
    await until(
      "both panes showing the last file",
      async () => {
        const panes = await editorPanes(browser);
        return panes.length === 2 && panes.every((p) => p.text.includes("export const last"));
      },
      { timeoutMs: 30000 },
    );
  });

  await step("Ctrl+S in the first pane saves what was just typed there", async () => {
    await focusEditor(browser, 0);
    // The end of the first line: Ctrl+Home, End.
    await pressKeys(browser, "\uE011", [Key.Control]);
    await pressKeys(browser, "\uE010");
    // Saved at once: the text typed reaches the buffer only after a pause.
    await pressKeys(browser, " // typed");
    await pressKeys(browser, "s", [Key.Control]);
    await until("the typed text on disk", () => readFileSync(last, "utf8").includes("// typed"), {
      timeoutMs: 10000,
    });
    assert.equal(readFileSync(last, "utf8"), "export const last = 2; // typed\n");
  });

  await step('"Editor: Close Active" closes the focused pane\'s file', async () => {
    const panes = await browser.$$("[data-testid=editor-pane]");
    await (await panes[0].$(`[data-editor-tab="${first}"]`)).click();
    await until("the first file in the first pane", async () =>
      (await editorPanes(browser))[0]?.text.includes("export const first"),
    );
    await focusEditor(browser, 0);
    await pressKeys(browser, "k", [Key.Control]);
    await (await browser.$("[cmdk-input]")).waitForExist({ timeout: 10000 });
    await pressKeys(browser, "Editor: Close Active");
    await until("the action listed", () =>
      browser.execute(() =>
        [...document.querySelectorAll("[cmdk-item]")].some((i) => i.textContent.includes("Close Active")),
      ),
    );
    await browser.keys([Key.Enter]);
    await until("the first file closed in both strips", async () =>
      (await editorPanes(browser)).every((p) => p.tabs.length === 1),
    );
    const after = await editorPanes(browser);
    assert.deepEqual(
      after.map((p) => p.tabs),
      [[last], [last]],
    );
    assert.ok(after[1].text.includes("export const last"), after[1].text);
    // Once the page has saved the closing: its save would replace the state
    // the next step sets.
    await until(
      "the closing saved",
      async () => {
        const saved = (await call("load_editor_state")).value;
        return saved.open_files.length === 1 && saved.open_files[0] === last;
      },
      { timeoutMs: 10000 },
    );
  });

  await step("a file changed on disk since it was opened is saved only when the user says so", async () => {
    const saved = await call("save_editor_state", {
      payload: { open_files: [last, outside, built], active_file: outside, cursor_positions: {}, pinned_files: [] },
    });
    assert.ok("value" in saved, JSON.stringify(saved));
    // A restart: the first-run question was answered already, and the
    // editor panes come back with the layout.
    await browser.execute(() => {
      window.__beforeRestart = true;
      location.reload();
    });
    await until(
      "the editor panes back",
      () =>
        browser.execute(
          () => window.__beforeRestart === undefined && document.querySelector("[data-testid=editor-pane]") !== null,
        ),
      { timeoutMs: 60000 },
    );
    // Beside one shell, the editor panes that came back are no terminal sessions.
    await until("the restore notice", () =>
      browser.execute(() => document.body.textContent.includes("Restored 1 terminal session")),
    );
    const dialogTitle = () =>
      browser.execute(() => document.querySelector("[data-testid=disk-conflict-dialog] h2")?.textContent ?? null);
    const answer = async (button) => {
      const dialog = await browser.$("[data-testid=disk-conflict-dialog]");
      await (await dialog.$(`button=${button}`)).click();
      await until("the question gone", async () => (await dialogTitle()) === null);
    };
    for (const [file, name, opened] of [
      [outside, "outside.txt", "outside as opened"],
      [built, "gen.txt", "built as opened"],
    ]) {
      const panes = await browser.$$("[data-testid=editor-pane]");
      // The panes are laid out anew while the restored files load: on a busy
      // machine a click taken too early lands on what moved under it.
      const tab = await panes[0].$(`[data-editor-tab="${file}"]`);
      await tab.waitForClickable({ timeout: 20000 });
      await tab.click();
      await until(`${name} shown`, async () => (await editorPanes(browser))[0]?.text.includes(opened), {
        timeoutMs: 20000,
      });
      await focusEditor(browser, 0);
      await pressKeys(browser, "\uE011", [Key.Control]);
      await pressKeys(browser, "\uE010");
      await pressKeys(browser, " mine");
      writeFileSync(file, "another program\n");
      await pressKeys(browser, "s", [Key.Control]);
      await until("the question", async () => (await dialogTitle()) === `${name} changed on disk since you opened it`);
      await answer("Cancel");
      assert.equal(readFileSync(file, "utf8"), "another program\n");
      assert.ok((await editorPanes(browser))[0].text.includes(`${opened} mine`));

      await focusEditor(browser, 0);
      await pressKeys(browser, "s", [Key.Control]);
      await until("the question again", async () => (await dialogTitle()) !== null);
      await answer("Overwrite");
      await until("the edits on disk", () => readFileSync(file, "utf8") === `${opened} mine\n`, {
        timeoutMs: 10000,
      });
    }
  });
});

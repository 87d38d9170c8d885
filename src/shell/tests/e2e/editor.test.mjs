// The code editor and the plan view in the real window: a file opened from
// the Files list with Enter takes the keyboard and its Editor tab comes back
// after a restart; saved editor state brings the files back after a restart, an editor pane shows them with
// highlighting, and a plan draws its Mermaid diagram; in both themes.
// Saves screenshots of the editor and of the plan into OUT_DIR.
// node editor.test.mjs PROGRAM OUT_DIR (under a virtual display and a session bus)
import assert from "node:assert/strict";
import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import {
  Key,
  makeProfile,
  pressKeys,
  nextFrames,
  reloadToFirstPane,
  runWindowSteps,
  until,
  waitForMainScreen,
  windowTestArgs,
} from "./window-driver.mjs";

const { program, out } = windowTestArgs("editor.test.mjs");

const profile = makeProfile("quorvane-editor-");
const project = join(profile.home, "project");
mkdirSync(project);
const source = join(project, "server.ts");
writeFileSync(
  source,
  [
    "// Serves the health check.",
    "import { createServer } from 'node:http';",
    "",
    "export function start(port: number): void {",
    "  createServer((_req, res) => res.end('ok')).listen(port);",
    "}",
    "",
  ].join("\n"),
);
const plan = join(project, "plan.mdx");
writeFileSync(
  plan,
  [
    "# Release plan",
    "",
    "Ship the **health check** first, then the rest.",
    "",
    '<Callout tone="risk">',
    "The port may already be taken on the build machines.",
    "</Callout>",
    "",
    "<Mermaid>",
    "graph LR; Build-->Test; Test-->Ship",
    "</Mermaid>",
    "",
    "<Checklist items={[{ label: 'Write the check', checked: true }, { label: 'Deploy' }]} />",
    "",
  ].join("\n"),
);


/** A restart after the first: the diagnostics question was answered then. */
async function reloadAgain(browser) {
  await browser.execute(() => location.reload());
  await waitForMainScreen(browser);
  await until("a terminal pane", () =>
    browser.execute(() => document.querySelector("[data-pane-tile]") !== null),
  { timeoutMs: 30000 });
}

await runWindowSteps(
  { program, out, profile, name: "editor", },
  async ({ browser, call, step }) => {

  await step(
    "a file opened from the Files list with Enter takes the keyboard; its Editor tab comes back after a restart",
    async () => {
      const added = await call("add_project", { name: "editor", path: project });
      assert.ok("value" in added, JSON.stringify(added));
      await reloadToFirstPane(browser);
      const row = await browser.$('[data-testid="file-tree"] [data-path="server.ts"]');
      await row.waitForClickable({ timeout: 30000 });
      // A click opens the file.
      await row.click();
      const editorText = () =>
        browser.execute(
          () => document.querySelector("[data-testid=editor] .cm-content")?.textContent ?? "",
        );
      await until("the file in the editor", async () => (await editorText()).includes("createServer"), {
        timeoutMs: 30000,
      });
      const keyboardIn = () =>
        browser.execute(() =>
          document.activeElement?.closest(".cm-editor")
            ? "editor"
            : (document.activeElement?.getAttribute("role") ?? document.activeElement?.tagName),
        );
      // Clicked again once the Editor tab stands (the first opening lays the page out anew).
      await row.click();
      await until("the keyboard still in the list", async () => (await keyboardIn()) === "treeitem");
      await pressKeys(browser, Key.Enter);
      await until("the keyboard in the editor", async () => (await keyboardIn()) === "editor");
      // At the end of a line of code (its words drawn apart) a bracket
      // typed is closed by the editor, as typing goes straight to it.
      await pressKeys(browser, Key.Down);
      await pressKeys(browser, Key.End);
      await pressKeys(browser, "typed-here(");
      await until("the keys in the file's text", async () => (await editorText()).includes("typed-here()"));
      // The web view sends an emoji through its input method; it goes in
      // where the caret stands after the keys typed before it.
      await pressKeys(browser, "x\u{1F600}");
      await until("the emoji after the key before it", async () =>
        (await editorText()).includes("typed-here(x\u{1F600})"),
      );
      // The composed text may be an undo step of its own.
      await until("the typing undone", async () => {
        if (!(await editorText()).includes("typed-here")) return true;
        await pressKeys(browser, "z", [Key.Control]);
        return false;
      });
      const editorTabSaved = async () => {
        const answer = await call("restore_session_state");
        return answer.value.tabs.some((t) => t.name === "Editor" && t.is_active);
      };
      await until("the Editor tab in the saved layout", editorTabSaved, { timeoutMs: 10000 });
      await reloadAgain(browser);
      await until(
        "the Editor tab back, showing the file",
        async () =>
          (await browser.execute(
            () =>
              document.querySelector('[role="tab"][aria-selected="true"][data-tab-id^="editor:"]') !==
              null,
          )) && (await editorText()).includes("createServer"),
        { timeoutMs: 30000 },
      ).catch(async (e) => {
        throw new Error(e.message + " " + JSON.stringify(await call("load_editor_state")));
      });
      // Back to no open file and the terminal tab for what follows, once the
      // page has saved that (its save would replace the state set below).
      // Its × shows only under the pointer.
      await browser.execute(
        (path) => document.querySelector(`[data-editor-tab="${path}"] [aria-label="Close tab"]`).click(),
        source,
      );
      await until(
        "no open file saved",
        async () => (await call("load_editor_state")).value.open_files.length === 0,
        { timeoutMs: 10000 },
      );
      await (
        await browser.$('[role="tab"][data-tab-id^="editor:"] [aria-label="Close tab"]')
      ).click();
      await until("a terminal pane shown", () =>
        browser.execute(() => document.querySelector("[data-pane-tile]")?.offsetParent != null),
      );
    },
  );

  await step("saved editor state brings both files back after a restart", async () => {
    const saved = await call("save_editor_state", {
      payload: {
        open_files: [source, plan],
        active_file: source,
        cursor_positions: { [source]: { line: 4, ch: 2 } },
        pinned_files: [plan],
      },
    });
    assert.ok("value" in saved, JSON.stringify(saved));
    await reloadAgain(browser);
    await (await browser.$('button[aria-label="Split editor right"]')).click();
    await until(
      "the source in the editor",
      () =>
        browser.execute(() =>
          (document.querySelector("[data-testid=editor] .cm-content")?.textContent ?? "").includes(
            "createServer",
          ),
        ),
      { timeoutMs: 30000 },
    );
    const tabs = await browser.execute(() =>
      [...document.querySelectorAll("[data-editor-tab]")].map((t) => t.getAttribute("title")),
    );
    // The pinned plan comes first.
    assert.deepEqual(tabs, [plan, source]);
  });

  for (const theme of ["dark", "light"]) {
    await step(`the editor and the plan in the ${theme} theme`, async () => {
      const set = await call("update_setting", { key: "theme", value: theme });
      assert.ok("value" in set, JSON.stringify(set));
      await browser.execute((t) => {
        // As the settings do once the row is read: light is marked, dark is the default.
        if (t === "light") document.documentElement.setAttribute("data-theme", t);
        else document.documentElement.removeAttribute("data-theme");
      }, theme);
      await (await browser.$(`[data-editor-tab="${source}"]`)).click();
      await until("highlighted source", () =>
        browser.execute(
          () => document.querySelectorAll("[data-testid=editor] .cm-line span").length > 3,
        ),
      );
      await nextFrames(browser);
      await browser.saveScreenshot(join(out, `editor-${theme}.png`));
      await (await browser.$(`[data-editor-tab="${plan}"]`)).click();
      // Edit mode shows structured blocks as forms; Review draws them.
      const review = await (await browser.$("[data-testid=mdx-plan-surface]")).$("button=Review");
      await review.waitForClickable({ timeout: 30000 });
      if ((await review.getAttribute("aria-pressed")) !== "true") await review.click();
      await until(
        "the diagram drawn",
        () =>
          browser.execute(
            () =>
              document.querySelector("[data-testid=mermaid-diagram][data-state=done]") !== null,
          ),
        { timeoutMs: 30000 },
      );
      await nextFrames(browser);
      await browser.saveScreenshot(join(out, `plan-${theme}.png`));
    });
  }
  },
);

// A reviewed plan in the real window: the threads in the comments file beside
// the plan come back as markers and rail cards, a card opens its thread, and
// a reply is written to the file; in both themes. A word typed into the task
// list in Edit mode is saved with every checkbox and every other byte kept.
// Saves screenshots of the plan under review into OUT_DIR.
// node plan-review.test.mjs PROGRAM OUT_DIR (under a virtual display and a session bus)
import assert from "node:assert/strict";
import { mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import {
  Key,
  makeProfile,
  nextFrames,
  pressKeys,
  reloadToFirstPane,
  runWindowSteps,
  until,
  windowTestArgs,
} from "./window-driver.mjs";

const { program, out } = windowTestArgs("plan-review.test.mjs");

const profile = makeProfile("quorvane-plan-review-");
const project = join(profile.home, "project");
mkdirSync(project);
const plan = join(project, "launch.mdx");
writeFileSync(
  plan,
  [
    "# Launch plan",
    "",
    "Ship the **health check** first, then open the beta to the waiting list.",
    "",
    '<Callout tone="risk">',
    "The port may already be taken on the build machines.",
    "</Callout>",
    "",
    "- [ ] Write the check",
    "- [x] Deploy behind the flag",
    "",
  ].join("\n"),
);
const planText = readFileSync(plan, "utf8");
const comments = join(project, "launch.quor-comments.json");
writeFileSync(
  comments,
  JSON.stringify(
    {
      version: 1,
      target: "launch.mdx",
      threads: [
        {
          id: "0b7c2f52-5d8e-4d7a-9a52-1f0c9a1e0001",
          anchor: { quote: "health check", prefix: "Ship the ", suffix: " first" },
          kind: "question",
          thread: [{ author: "Ana", text: "Which port does it listen on?", ts: "2026-01-05T09:30:00.000Z" }],
        },
        {
          id: "0b7c2f52-5d8e-4d7a-9a52-1f0c9a1e0002",
          anchor: { anchorKind: "block", blockId: "Callout-89", offsetRatioX: 1, offsetRatioY: 0 },
          kind: "decision",
          thread: [{ author: "Bo", text: "Use 8081 on the build machines.", ts: "2026-01-05T10:00:00.000Z" }],
        },
      ],
    },
    null,
    2,
  ) + "\n",
);

await runWindowSteps({ program, out, profile, name: "plan-review" }, async ({ browser, call, step }) => {
  // Room for the terminal, the plan and its comment rail side by side.
  await browser.setWindowSize(1280, 960).catch(() => {});

  await step("the plan's threads come back from the file beside it", async () => {
    assert.ok("value" in (await call("add_project", { name: "launch", path: project })));
    const saved = await call("save_editor_state", {
      payload: { open_files: [plan], active_file: plan, cursor_positions: {}, pinned_files: [] },
    });
    assert.ok("value" in saved, JSON.stringify(saved));
    await reloadToFirstPane(browser);
    await (await browser.$('button[aria-label="Split editor right"]')).click();
    await (await browser.$(`[data-editor-tab="${plan}"]`)).click();
    await until("the plan surface", () =>
      browser.execute(() => document.querySelector("[data-testid=mdx-plan-surface]") !== null),
      { timeoutMs: 30000 },
    );
    await (await (await browser.$("[data-testid=mdx-plan-surface]")).$("button=Review")).click();
    await until("a marker for each thread", () =>
      browser.execute(() => document.querySelectorAll("[data-testid=annotation-marker]").length === 2),
    );
  });

  // Beside a terminal with the sidebar shown the pane is too narrow for the
  // document and an open rail side by side.
  const layout = () =>
    browser.execute(() => {
      const surface = document.querySelector("[data-testid=mdx-plan-surface]");
      const scroll = surface.querySelector(".plan-scroll");
      const title = surface.querySelector(".plan-title");
      const lines = title.getBoundingClientRect().height / parseFloat(getComputedStyle(title).lineHeight);
      return {
        pane: surface.clientWidth,
        column: scroll.clientWidth,
        sideways: scroll.scrollWidth - scroll.clientWidth,
        titleLines: Math.round(lines),
        wide: [...scroll.querySelectorAll("*")]
          .filter((e) => e.getBoundingClientRect().right > scroll.getBoundingClientRect().right + 1)
          .slice(0, 6)
          .map((e) => e.tagName + "." + e.className + " " + Math.round(e.getBoundingClientRect().right - scroll.getBoundingClientRect().right)),
      };
    });
  await step("in a narrow pane the rail gives the document its width", async () => {
    await until("the rail collapsed", () =>
      browser.execute(() => document.querySelector("[data-testid=comment-rail-collapsed]") !== null),
    );
    const before = await layout();
    assert.ok(before.pane < 560, `the pane is ${before.pane} px wide`);
    assert.equal(before.sideways, 0, "the document scrolls sideways " + JSON.stringify(before.wide));
    assert.equal(before.titleLines, 1, "the title is broken over lines");
    await (await browser.$('button[title="Show comments"]')).click();
    await until("two rail cards", () =>
      browser.execute(() => document.querySelectorAll("[data-testid=comment-rail] [data-comment-id]").length === 2),
    );
    const open = await layout();
    assert.ok(open.column >= before.column, `the open rail squeezed the document to ${open.column} px`);
    assert.equal(open.sideways, 0, "the document scrolls sideways with the rail open");
  });

  await step("a card opens its thread and a reply goes to the file", async () => {
    await (await browser.$('[data-testid=comment-rail] [data-kind="question"]')).click();
    await until("the rail closed over its thread", () =>
      browser.execute(() => document.querySelector("[data-testid=comment-rail]") === null),
    );
    const reply = await browser.$("[data-testid=annotation-reply-input]");
    await reply.waitForDisplayed({ timeout: 15000 });
    await reply.setValue("8080 unless it is taken.");
    await (await (await browser.$("[data-testid=annotation-popover]")).$("button=Reply")).click();
    await until("the reply in the file", () => readFileSync(comments, "utf8").includes("8080 unless"));
    const stored = JSON.parse(readFileSync(comments, "utf8"));
    assert.equal(stored.threads[0].thread.length, 2);
    assert.equal(stored.threads[0].anchorForAgent, 'quote: "health check"; after: "Ship the"; before: "first"');
  });

  for (const theme of ["dark", "light"]) {
    await step(`the reviewed plan in the ${theme} theme`, async () => {
      const set = await call("update_setting", { key: "theme", value: theme });
      assert.ok("value" in set, JSON.stringify(set));
      await browser.execute((t) => {
        if (t === "light") document.documentElement.setAttribute("data-theme", t);
        else document.documentElement.removeAttribute("data-theme");
      }, theme);
      await nextFrames(browser);
      await browser.saveScreenshot(join(out, `plan-review-${theme}.png`));
      await (await browser.$('button[title="Show comments"]')).click();
      await nextFrames(browser);
      await browser.saveScreenshot(join(out, `plan-review-rail-${theme}.png`));
      await (await browser.$('button[title="Hide comments"]')).click();
    });
  }

  await step("a word typed into the task list is saved with its checkboxes", async () => {
    await (await (await browser.$("[data-testid=mdx-plan-surface]")).$("button=Edit")).click();
    const item = await browser.$("[data-testid=rich-text-editor] li.task-list-item p");
    await item.waitForDisplayed({ timeout: 15000 });
    assert.deepEqual(
      await browser.execute(() =>
        [...document.querySelectorAll("[data-testid=rich-text-editor] input[type=checkbox]")].map((b) => b.checked),
      ),
      [false, true],
    );
    await item.click();
    await pressKeys(browser, Key.End + "s");
    await pressKeys(browser, "s", [Key.Control]);
    const expected = planText.replace("Write the check\n", "Write the checks\n");
    await until("the edit saved", () => readFileSync(plan, "utf8") === expected, { timeoutMs: 15000 });
    await nextFrames(browser);
    await browser.saveScreenshot(join(out, "plan-edit-tasks.png"));
  });
});

// The Files section of the real window with names of other scripts and
// cases, under the C.UTF-8 locale (whose default collation is POSIX order):
// the tree lists names in Unicode's order, not capitals first, and a name
// search after a Turkish capital dotted I (two units once lowered)
// highlights exactly the typed text.
// node files-text.test.mjs PROGRAM OUT_DIR (under a virtual display and a session bus)
import assert from "node:assert/strict";
import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { makeProfile, pressKeys, reloadToFirstPane, runWindowSteps, until, windowTestArgs } from "./window-driver.mjs";

const { program, out } = windowTestArgs("files-text.test.mjs");
const profile = makeProfile("quorvane-files-text-");
Object.assign(profile.env, { LANG: "C.UTF-8", LC_ALL: "C.UTF-8" });
const project = join(profile.home, "project");
mkdirSync(project);
mkdirSync(join(project, "Docs"));
mkdirSync(join(project, "apps"));
for (const name of ["Zeta.txt", "alpha.txt", "Beta.txt", "b10.txt", "b9.txt", "İzmir-notlar.txt"])
  writeFileSync(join(project, name), "");

await runWindowSteps({ program, out, profile, name: "files-text" }, async ({ browser, call, step }) => {
  await step("the tree lists names in Unicode's order, folders first", async () => {
    const added = await call("add_project", { name: "files-text", path: project });
    assert.ok("value" in added, JSON.stringify(added));
    await reloadToFirstPane(browser);
    const shown = () =>
      browser.execute(() =>
        Array.from(document.querySelectorAll('[data-testid="file-tree"] [data-path]'), (row) =>
          row.getAttribute("data-path"),
        ),
      );
    await until("the tree", async () => (await shown()).length === 8, { timeoutMs: 30000 });
    assert.deepEqual(await shown(), [
      "apps/",
      "Docs/",
      "alpha.txt",
      "b9.txt",
      "b10.txt",
      "Beta.txt",
      "İzmir-notlar.txt",
      "Zeta.txt",
    ]);
  });

  await step("a name search after a Turkish İ highlights the typed text", async () => {
    const field = await browser.$('[aria-label="Search files in project"]');
    await field.click();
    await pressKeys(browser, "notlar");
    const marked = () =>
      browser.execute(() =>
        Array.from(
          document.querySelectorAll('[data-testid="search-result"][data-kind="filename"] mark'),
          (m) => m.textContent,
        ),
      );
    await until("the name found", async () => (await marked()).length > 0, { timeoutMs: 15000 });
    assert.deepEqual(await marked(), ["notlar"]);
    await browser.saveScreenshot(join(out, "files-text-search.png"));
  });
});

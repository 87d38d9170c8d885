// Links a program prints in a pane, clicked in the real window with a
// stand-in registered as the desktop's default handler of web addresses and
// mail: a hyperlink sequence to an https address opens it, one to a file
// opens nothing, an upper-case printed address opens with its scheme in
// lower case, a mail link arrives with its address and message text only,
// the target of a hyperlink whose text says otherwise shows while the
// pointer rests on it, a file path after wide characters opens from its
// own cells (a path of wide characters to its last cell), an address holds
// no file link, and with links disabled a click opens nothing.
// node terminal-links.test.mjs PROGRAM OUT_DIR (under a virtual display and a session bus)
import assert from "node:assert/strict";
import { chmodSync, existsSync, mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import {
  Key,
  makeProfile,
  paneRows,
  pressKeys,
  reloadToFirstPane,
  runWindowSteps,
  sleep,
  until,
  waitForMainScreen,
  windowTestArgs,
} from "./window-driver.mjs";

const { program, out } = windowTestArgs("terminal-links.test.mjs");
const profile = makeProfile("quorvane-links-");
const project = join(profile.home, "project");
mkdirSync(project);

// The stand-in handler writes each address it is handed to a file.
const opened = join(profile.home, "opened.txt");
const standIn = join(profile.home, "stand-in.sh");
writeFileSync(standIn, `#!/bin/sh\nprintf '%s\\n' "$1" >> '${opened}'\n`);
chmodSync(standIn, 0o755);
const apps = join(profile.env.XDG_DATA_HOME, "applications");
mkdirSync(apps, { recursive: true });
mkdirSync(profile.env.XDG_CONFIG_HOME, { recursive: true });
const schemes = [
  "x-scheme-handler/http",
  "x-scheme-handler/https",
  "x-scheme-handler/mailto",
  "x-scheme-handler/file",
  "text/plain",
];
writeFileSync(
  join(apps, "stand-in.desktop"),
  `[Desktop Entry]\nType=Application\nName=Stand-in\nExec=${standIn} %u\nMimeType=${schemes.join(";")};\n`,
);
writeFileSync(
  join(profile.env.XDG_CONFIG_HOME, "mimeapps.list"),
  "[Default Applications]\n" + schemes.map((s) => `${s}=stand-in.desktop`).join("\n") + "\n",
);
const openedNow = () => (existsSync(opened) ? readFileSync(opened, "utf8").split("\n").filter(Boolean) : []);

// A file whose path is all wide characters after the folder, printed after
// wide characters, and an address whose path looks like a file's.
const wideFile = join(profile.home, "報告", "ノート.txt");
mkdirSync(join(profile.home, "報告"));
writeFileSync(wideFile, "");
const widePaths = join(profile.home, "wide-paths.sh");
writeFileSync(
  widePaths,
  [
    `printf '日本語 %s\\n' '${wideFile}'`,
    "printf 'see https://example.com/a/b\\n'",
    // The address the web link makes stops at "(": the rest is no file either.
    "printf 'see https://example.com/wiki/Lisp_(language)\\n'",
    "echo wide-shown",
    "",
  ].join("\n"),
);

const kMailLink =
  "mailto:ana@example.com?subject=Hi&attach=/etc/passwd?%61ttach=/etc/shadow&From=boss@example.com&body=Text";
const script = join(profile.home, "links.sh");
writeFileSync(
  script,
  [
    "printf '\\033]8;;file:///etc/passwd\\033\\\\FILELINK\\033]8;;\\033\\\\\\n'",
    "printf '\\033]8;;https://osc8.example/a\\033\\\\WEBLINK\\033]8;;\\033\\\\\\n'",
    "printf 'see HTTPS://UPPER.EXAMPLE/Z\\n'",
    // The attachments and the sender go; a second "?" and an escaped name do not hide one.
    `printf '\\e]8;;${kMailLink.replaceAll("%", "%%")}\\e\\\\MAILLINK\\e]8;;\\e\\\\\\n'`,
    "printf '\\e]8;;https://evil.example/\\e\\\\safe text\\e]8;;\\e\\\\\\n'",
    // A long target with a right-to-left override (its UTF-8 bytes) near its end.
    `printf '\\e]8;;https://evil.example/${"p".repeat(200)}\\342\\200\\256/end\\e\\\\LONGLINK\\e]8;;\\e\\\\\\n'`,
    "",
  ].join("\n"),
);

await runWindowSteps({ program, out, profile, name: "terminal-links" }, async ({ browser, call, step }) => {
  const screen = async () => ((await paneRows(browser)) ?? []).join("\n");
  // The pointer to the text's first cell, resting there; then a click if asked.
  const pointAt = async (text, { click = false } = {}) => {
    const rows = (await paneRows(browser)) ?? [];
    const y = rows.findLastIndex((r) => r.includes(text));
    assert.ok(y >= 0, `${text} not on the screen`);
    const x = rows[y].indexOf(text);
    const at = await browser.execute(
      (col, row) => {
        const t = window.__e2ePanes.terminal();
        const r = t.element.querySelector(".xterm-screen").getBoundingClientRect();
        const w = r.width / t.cols;
        const h = r.height / t.rows;
        return { x: Math.round(r.left + (col + 0.5) * w), y: Math.round(r.top + (row + 0.5) * h) };
      },
      x + 1,
      y,
    );
    const pointer = browser.action("pointer").move({ x: at.x, y: at.y, origin: "viewport" }).pause(200);
    await (click ? pointer.down().up() : pointer).perform();
  };
  // A real click on the text's first cell, after the pointer rests on it.
  const clickText = (text) => pointAt(text, { click: true });
  // The shown target and what assistive technology is told, or null while none shows.
  const linkTarget = () =>
    browser.execute(() => {
      const host = window.__e2ePanes.terminal().element;
      const tip = host.querySelector("[data-testid=link-target]");
      if (tip === null || tip.hidden || tip.getBoundingClientRect().width === 0) return null;
      return { shown: tip.textContent, told: host.querySelector("[role=status]")?.textContent ?? "" };
    });
  // A Ctrl+click on the last cell of the last row's `text`, found by cells.
  const ctrlClickLastCell = async (text) => {
    const at = await browser.execute((wanted) => {
      const t = window.__e2ePanes.terminal();
      const b = t.buffer.active;
      for (let y = b.viewportY + t.rows - 1; y >= b.viewportY; y--) {
        const line = b.getLine(y);
        let row = "";
        const cells = [];
        for (let x = 0; x < line.length; x++) {
          const cell = line.getCell(x);
          if (cell.getWidth() === 0) continue;
          const chars = cell.getChars() || " ";
          for (let i = 0; i < chars.length; i++) cells.push(x);
          row += chars;
        }
        const i = row.lastIndexOf(wanted);
        if (i < 0) continue;
        const col = cells[i + wanted.length - 1];
        const r = t.element.querySelector(".xterm-screen").getBoundingClientRect();
        const w = r.width / t.cols;
        const h = r.height / t.rows;
        return { x: Math.round(r.left + (col + 0.5) * w), y: Math.round(r.top + (y - b.viewportY + 0.5) * h) };
      }
      return null;
    }, text);
    assert.ok(at !== null, `${text} not on the screen`);
    await browser.performActions([
      {
        type: "key",
        id: "keyboard",
        actions: [
          { type: "keyDown", value: Key.Control },
          ...Array(3).fill({ type: "pause", duration: 0 }),
          { type: "keyUp", value: Key.Control },
        ],
      },
      {
        type: "pointer",
        id: "mouse",
        parameters: { pointerType: "mouse" },
        actions: [
          { type: "pointerMove", x: at.x, y: at.y, origin: "viewport", duration: 0 },
          { type: "pause", duration: 300 },
          { type: "pointerDown", button: 0 },
          { type: "pointerUp", button: 0 },
          { type: "pause", duration: 0 },
        ],
      },
    ]);
    await browser.releaseActions();
  };
  const failureShown = () => browser.execute(() => document.body.innerText.includes("Failed to open"));
  const printLinks = async () => {
    await until("a prompt", async () => (await screen()).trim() !== "", { timeoutMs: 30000 });
    await (await browser.$("[data-testid=terminal-container]")).click();
    await pressKeys(browser, `clear; bash ${script}; echo links-shown` + Key.Enter);
    await until("the links", async () => /^links-shown$/m.test(await screen()), { timeoutMs: 15000 });
  };

  await step("a hyperlink to a file opens nothing; one to https and an upper-case address open", async () => {
    const added = await call("add_project", { name: "links", path: project });
    assert.ok("value" in added, JSON.stringify(added));
    await reloadToFirstPane(browser);
    await printLinks();
    await clickText("FILELINK");
    await clickText("WEBLINK");
    await until("the https link opened", () => openedNow().length > 0);
    await clickText("HTTPS://UPPER");
    await until("the upper-case address opened", () => openedNow().length > 1);
    assert.deepEqual(openedNow(), ["https://osc8.example/a", "https://UPPER.EXAMPLE/Z"]);
  });

  await step("a mail link opens with its address, subject and body only", async () => {
    await clickText("MAILLINK");
    await until("the mail link opened", () => openedNow().length > 2);
    assert.equal(openedNow()[2], "mailto:ana@example.com?subject=Hi&body=Text");
  });

  await step("a hyperlink's target shows while the pointer rests on it", async () => {
    await pointAt("safe text");
    await until("the target shown", async () => (await linkTarget()) !== null);
    assert.deepEqual(await linkTarget(), {
      shown: "https://evil.example/",
      told: "Link to https://evil.example/",
    });
    await browser.saveScreenshot(join(out, "terminal-links-hover.png"));
    await pointAt("links-shown");
    await until("the target gone", async () => (await linkTarget()) === null);

    await pointAt("LONGLINK");
    await until("the long target shown", async () => (await linkTarget()) !== null);
    const { shown } = await linkTarget();
    assert.ok(shown.startsWith("https://evil.example…"), shown);
    assert.ok(shown.endsWith("%E2%80%AE/end"), shown);
    assert.ok(!shown.includes("\u202e"), shown);
    await pressKeys(browser, Key.End);
    await until("the target gone on a key", async () => (await linkTarget()) === null);
  });

  await step("a file path after wide characters opens from its own cells; an address holds no file link", async () => {
    await pressKeys(browser, `clear; bash ${widePaths}` + Key.Enter);
    await until("the paths", async () => /^wide-shown$/m.test(await screen()), { timeoutMs: 15000 });
    const before = openedNow().length;
    await ctrlClickLastCell("ノート.txt");
    await until("the file opened", () => openedNow().length > before);
    const file = openedNow()[before];
    assert.equal(file.startsWith("file:") ? fileURLToPath(file) : file, wideFile);
    await ctrlClickLastCell("example.com/a/b");
    await until("the address opened", () => openedNow().length > before + 1);
    // Long enough for a second opening, or its failure, to have come.
    await sleep(1000);
    assert.deepEqual(openedNow().slice(before + 1), ["https://example.com/a/b"]);
    await ctrlClickLastCell("Lisp_(language)");
    await sleep(1000);
    assert.deepEqual(openedNow().slice(before + 1), ["https://example.com/a/b"]);
    assert.equal(await failureShown(), false, "a file link inside an address was opened");
  });

  await step("with links disabled a click opens nothing", async () => {
    const set = await call("update_setting", { key: "terminal_link_behavior", value: "disabled" });
    assert.ok("value" in set, JSON.stringify(set));
    await browser.execute(() => location.reload());
    await waitForMainScreen(browser);
    const before = openedNow().length;
    await printLinks();
    await clickText("WEBLINK");
    await clickText("HTTPS://UPPER");
    // Long enough for a launched handler to have written.
    await sleep(1000);
    assert.equal(openedNow().length, before, openedNow().join(", "));
  });
});

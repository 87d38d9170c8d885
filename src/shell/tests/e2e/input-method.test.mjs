// Text typed through the X server into a bash pane, through GTK's own input
// method or through IBus (node input-method.test.mjs PROGRAM OUT_DIR gtk|ibus):
// characters outside the keymap (xdotool type of CJK, accented letters, an
// emoji, combining marks, a ZWJ sequence), which the input method commits
// with no preedit, dead keys, which IBus composes with a preedit, and an
// emoji entered by its code point with Ctrl+Shift+U, with a preedit. Each
// character reaches the shell once: the judge is the line bash itself wrote
// to its history file, and a quoted command substitution in it never runs.
// (under a virtual display and a session bus)
import assert from "node:assert/strict";
import { execFileSync, spawn } from "node:child_process";
import { existsSync, mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { makeProfile, openProject, paneRows, runWindowSteps, until, windowTestArgs } from "./window-driver.mjs";

const { program, out, rest } = windowTestArgs("input-method.test.mjs");
const method = rest[0] ?? "gtk";
if (!["gtk", "ibus"].includes(method)) throw new Error(`unknown input method ${method}: gtk or ibus`);

const made = makeProfile(`quorvane-${method}-`);
const { home, env } = made;
const project = join(home, "project");
mkdirSync(project);
env.LANG = "C.UTF-8";
// bash appends each accepted line to its history file before the next prompt.
const typed = join(home, "typed");
writeFileSync(join(home, ".bashrc"), `HISTFILE='${typed}'\nHISTCONTROL=\nHISTIGNORE=\nPROMPT_COMMAND='history -a'\n`);
const historyLines = () => (existsSync(typed) ? readFileSync(typed, "utf8").split("\n").filter(Boolean) : []);

let ibus = null;
if (method === "ibus") {
  env.GTK_IM_MODULE = "ibus";
  // Its own settings in memory and no panel; its extension takes Ctrl+Shift+U.
  ibus = spawn(
    "ibus-daemon",
    ["--panel=disable", "--config=/usr/libexec/ibus-memconf", "--cache=refresh"],
    { env, stdio: ["ignore", "inherit", "inherit"] },
  );
  const ended = new Promise((resolve) => ibus.once("exit", resolve));
  await until(
    "IBus with its US keyboard engine",
    () => {
      try {
        execFileSync("ibus", ["engine", "xkb:us::eng"], { env, stdio: "pipe" });
        return true;
      } catch {
        return false;
      }
    },
    { timeoutMs: 30000, everyMs: 200 },
  );
  ibus.stop = async () => {
    try {
      execFileSync("ibus", ["exit"], { env, stdio: "pipe", timeout: 5000 });
    } catch {
      ibus.kill();
    }
    await ended;
  };
} else {
  env.GTK_IM_MODULE = "gtk-im-context-simple";
}
// The daemon runs in the profile's home, which goes only once it has ended.
const profile = {
  ...made,
  remove: async () => {
    await ibus?.stop();
    await made.remove();
  },
};

const canary = join(home, "ran");
/**
 * What the user types, in order: text with xdotool type, or keys by name;
 * then Enter. `preedit`: the input methods that show one for it.
 */
const lines = [
  { name: "an emoji after typed words", parts: [{ type: "echo hello " }, { type: "\u{1F600}" }], line: "echo hello \u{1F600}" },
  {
    name: "an emoji after CJK and accented text",
    parts: [{ type: "echo 日本語 café é" }, { type: "\u{1F600}" }],
    line: "echo 日本語 café é\u{1F600}",
  },
  {
    name: "a dead key, a letter and emoji one after another",
    parts: [{ type: "echo " }, { key: ["dead_acute", "e"] }, { type: "a" }, { type: "\u{1F600}" }, { type: "\u{1F600}" }],
    line: "echo éa\u{1F600}\u{1F600}",
    preedit: ["ibus"],
  },
  {
    name: "an emoji by its code point (Ctrl+Shift+U), a letter, then an emoji",
    parts: [{ type: "echo " }, { key: ["ctrl+shift+u", "1", "f", "6", "0", "1", "space"] }, { type: "x" }, { type: "\u{1F600}" }],
    line: "echo \u{1F601}x\u{1F600}",
    preedit: ["gtk", "ibus"],
  },
  {
    name: "a combining mark, a ZWJ sequence and a quoted command substitution",
    parts: [{ type: "echo 'e\u0301 $(touch " }, { type: canary }, { type: ")" }, { type: "\u{1F469}\u200D\u{1F4BB}'" }],
    line: `echo 'e\u0301 $(touch ${canary})\u{1F469}\u200D\u{1F4BB}'`,
  },
];

await runWindowSteps(
  {
    program,
    out,
    profile,
    name: `input-method-${method}`,
    onFailure: async (browser) => console.log("screen:\n" + ((await paneRows(browser)) ?? []).join("\n")),
  },
  async ({ browser, call, step }) => {
    await step("a bash pane with the keyboard", async () => {
      await openProject(browser, call, "typing", project);
      await until("the keyboard in the terminal", () =>
        browser.execute(() => document.activeElement?.classList.contains("xterm-helper-textarea") ?? false),
      );
    });

    // Through the X server, as a keyboard, a text expander or auto-type does.
    const windowId = execFileSync("xdotool", ["search", "--onlyvisible", "--name", "^Quorvane$"], { encoding: "utf8" })
      .trim()
      .split("\n")[0];
    const xdotool = (...args) => execFileSync("xdotool", args, { timeout: 30000 });
    xdotool("windowfocus", "--sync", windowId);
    // How many preedits the input method showed.
    await browser.execute(() => {
      window.__preedits = 0;
      document.addEventListener("compositionstart", () => window.__preedits++, true);
    });

    const preedits = () => browser.execute(() => window.__preedits);
    for (const { name, parts, line, preedit = [] } of lines) {
      await step(`${name} (${method})`, async () => {
        const before = historyLines().length;
        const shown = await preedits();
        for (const part of parts) {
          if (part.type !== undefined) xdotool("type", "--delay", "40", part.type);
          else xdotool("key", "--delay", "40", ...part.key);
        }
        xdotool("key", "Return");
        await until("bash's line in its history", () => historyLines().length > before, { timeoutMs: 20000 });
        assert.deepEqual(historyLines().slice(before), [line]);
        if (preedit.includes(method)) assert.ok((await preedits()) > shown, "no preedit shown");
      });
    }
    assert.ok(!existsSync(canary), "the quoted command substitution ran");
  },
);

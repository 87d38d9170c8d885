// Pastes into a pane's bash in the real window, the clipboard served from
// outside by xclip (which offers only the X11 text targets UTF8_STRING,
// STRING and TEXT): a right click pastes its text; text holding the
// bracketed-paste end marker, pasted by the right click and by the keyboard,
// reaches bash's line without the marker and runs nothing, so the canary
// file never appears.
// node paste.test.mjs PROGRAM OUT_DIR (under a virtual display and a session bus)
import assert from "node:assert/strict";
import { execFileSync, spawn } from "node:child_process";
import { existsSync, mkdirSync } from "node:fs";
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

const { program, out } = windowTestArgs("paste.test.mjs");
const profile = makeProfile("quorvane-paste-");
const project = join(profile.home, "project");
mkdirSync(project);
const canary = join(project, "CANARY");

const xclipOut = () =>
  execFileSync("xclip", ["-selection", "clipboard", "-o"], { encoding: "utf8", timeout: 5000, stdio: "pipe" });
// xclip serves the selection until another program takes it.
let server = null;
const offer = async (text) => {
  server?.kill();
  server = spawn("xclip", ["-selection", "clipboard", "-i"], { stdio: ["pipe", "ignore", "ignore"] });
  server.stdin.end(text);
  await until("the clipboard set from outside", () => {
    try {
      return xclipOut() === text;
    } catch {
      return false;
    }
  });
};

// What the end marker would let run at once, one form per row.
const hostile = [
  ["the 7-bit end marker", "echo one\n\x1b[201~touch CANARY\n"],
  ["the marker with another escape before it", "echo two\n\x1b\x1b[201~\x1b[201~touch CANARY\n"],
  ["the C1 end marker", "echo three\n\u009b201~touch CANARY\n"],
];

await runWindowSteps(
  { program, out, profile, name: "paste", after: async () => server?.kill() },
  async ({ browser, call, step }) => {
    const screen = async () => ((await paneRows(browser)) ?? []).join("\n");
    const pane = async () => browser.$("[data-testid=terminal-container]");
    // A command run after the paste: bash runs lines in order, so once its
    // answer shows, whatever the paste ran has run.
    let sentinel = 0;
    const settle = async () => {
      sentinel += 1;
      await pressKeys(browser, `echo settled-$((${sentinel}*1000))` + Key.Enter);
      await until("the shell's answer", async () => (await screen()).includes(`settled-${sentinel * 1000}`));
    };
    // The user's own click and keys, through the X server.
    const xdotool = (...args) => execFileSync("xdotool", args, { timeout: 5000 });
    const rightClick = async () => {
      const windowId = xdotool("search", "--onlyvisible", "--name", "^Quorvane$").toString().trim().split("\n")[0];
      const at = await browser.execute(() => {
        const r = document.querySelector("[data-testid=terminal-container]").getBoundingClientRect();
        return { x: Math.round(r.left + r.width / 2), y: Math.round(r.top + r.height / 2) };
      });
      xdotool("mousemove", "--window", windowId, String(at.x), String(at.y), "click", "3");
    };
    // The keyboard's paste: WebKit's paste event, which xterm.js would take.
    const keyboardPaste = () => xdotool("key", "--clearmodifiers", "shift+Insert");

    await step("a right click pastes what xclip offers, CJK and combining marks whole", async () => {
      await openProject(browser, call, "paste", project);
      await (await pane()).click();
      const text = "echo pasted-$((6*7)) \u6f22\u5b57 cafe\u0301";
      await offer(text);
      await rightClick();
      await until("the pasted line", async () => (await screen()).includes(text));
      await pressKeys(browser, Key.Enter);
      await until("the pasted command run", async () => /^pasted-42 \u6f22\u5b57 cafe\u0301$/m.test(await screen()));
    });

    for (const [paste, road] of [
      ["a right click", rightClick],
      ["the keyboard", keyboardPaste],
    ]) {
      for (const [what, text] of hostile) {
        await step(`${what} pasted by ${paste} runs nothing`, async () => {
          await pressKeys(browser, "clear" + Key.Enter);
          await offer(text);
          await road();
          const word = text.slice(5, text.indexOf("\n"));
          await until("the pasted text on bash's line", async () => (await screen()).includes(`echo ${word}`));
          const shown = await screen();
          assert.match(shown, /touch CANARY/, shown);
          assert.doesNotMatch(shown, /201~/, shown);
          // Ctrl+C leaves the pasted line unrun.
          await pressKeys(browser, "c", [Key.Control]);
          await settle();
          assert.ok(!existsSync(canary), `the paste ran a command:\n${await screen()}`);
          assert.doesNotMatch(await screen(), new RegExp(`^${word}$`, "m"));
        });
      }
    }
  },
);

// The two AI overlays in the real window, against a Codex service on loopback
// (ui/tests/pane/fake-provider.mjs) and a Secret Service of the test's own:
// Ctrl+Space over a typed line proposes a command and Tab puts it on bash's
// line unrun; Alt+I streams an answer with its insert buttons, and Escape
// gives the keyboard back to the shell. Saves
// screenshots of both overlays in the dark and the light theme into OUT_DIR.
// node ai-overlays.test.mjs PROGRAM OUT_DIR (under a virtual display and a session bus)
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { existsSync, mkdirSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import {
  declineFirstRun,
  Key,
  makeProfile,
  paneRows,
  pressKeys,
  reloadInTheme,
  runWindowSteps,
  until,
  waitForMainScreen,
  windowTestArgs,
} from "./window-driver.mjs";
import {
  pointHostAtProvider,
  startFakeProvider,
} from "../../../../ui/tests/pane/fake-provider.mjs";

const { program, out } = windowTestArgs("ai-overlays.test.mjs");

const askPrompt = "You are an assistant embedded in a developer terminal.";
const answer =
  "The build failed on a **missing semicolon**. Rebuild after the fix:\n\n" +
  "```bash\nmake -j2\n```\n\nor start from a clean tree:\n\n```sh\ngit clean -xdf && make\n```\n";
const provider = await startFakeProvider((body) =>
  body.instructions.startsWith(askPrompt)
    ? answer.match(/[\s\S]{1,24}/g)
    : ["tar -czf src.tgz src\nfind src -name '*.c' | xargs wc -l"],
);
await pointHostAtProvider(provider.base);

// The Secret Service on the test's bus, with a home of its own so that the
// profile's processes end with the program.
const keyringHome = mkdtempSync(join(tmpdir(), "quorvane-ai-keyring-"));
mkdirSync(join(keyringHome, "run"), { mode: 0o700 });
const keyring = spawn(
  "gnome-keyring-daemon",
  ["--foreground", "--unlock", "--components=secrets"],
  {
    env: {
      ...process.env,
      HOME: keyringHome,
      XDG_DATA_HOME: join(keyringHome, "data"),
      XDG_RUNTIME_DIR: join(keyringHome, "run"),
    },
    stdio: ["pipe", "ignore", "ignore"],
  },
);
keyring.stdin.end("test-password");

const profile = makeProfile("quorvane-ai-");
const project = join(profile.home, "project");
mkdirSync(project);
let browser;
const screen = async () => ((await paneRows(browser)) ?? []).join("\n");
const clickPane = async () =>
  (await browser.$("[data-testid=terminal-container]")).click();
const frames = () =>
  browser.executeAsync((done) =>
    requestAnimationFrame(() => requestAnimationFrame(() => done())),
  );
const visible = (testid) =>
  browser.execute(
    (id) => document.querySelector(`[data-testid="${id}"]`) !== null,
    testid,
  );

/** Opens both overlays in turn and saves their screenshots for `theme`. */
async function shootOverlays(theme) {
  await clickPane();
  await pressKeys(browser, "clear" + Key.Enter);
  await pressKeys(browser, "make 2>&1 | tail -3" + Key.Enter);
  await until("make ran", async () => /make/.test(await screen()));
  await pressKeys(browser, "count the c lines");
  await pressKeys(browser, " ", [Key.Control]);
  await until("the proposals", () => visible("terminal-ai-suggestion-1"), {
    timeoutMs: 20000,
  });
  await frames();
  await browser.saveScreenshot(join(out, `ai-command-${theme}.png`));
  await pressKeys(browser, Key.Escape);
  await until(
    "the overlay closed",
    async () => !(await visible("terminal-ai-overlay")),
  );
  await pressKeys(browser, "u", [Key.Control]);

  await pressKeys(browser, "i", ["\uE00A"]); // Alt
  await until("the Ask AI input", () =>
    browser.execute(
      () =>
        document.activeElement?.getAttribute("data-testid") ===
        "terminal-ask-input",
    ),
  );
  await pressKeys(browser, "why did the build fail?" + Key.Enter);
  await until("the insert buttons", () => visible("terminal-ask-insert-1"), {
    timeoutMs: 20000,
  });
  await frames();
  await browser.saveScreenshot(join(out, `ask-ai-${theme}.png`));
  await pressKeys(browser, Key.Escape);
  await until(
    "Ask AI closed",
    async () => !(await visible("terminal-ask-overlay")),
  );
  // What is typed next reaches the shell again.
  await until("the terminal with the keyboard", () =>
    browser.execute(() => document.activeElement?.closest(".xterm") != null),
  );
  await pressKeys(browser, `echo back-$((2+3))-${theme}` + Key.Enter);
  await until("the shell's answer", async () =>
    new RegExp(`^back-5-${theme}$`, "m").test(await screen()),
  );
}

await runWindowSteps(
  {
    program,
    out,
    profile,
    name: "ai",
    onFailure: async () =>
      console.log("screen:\n" + (await screen().catch(() => "?"))),
    // The keyring and the provider outlive the program and its profile.
    after: async () => {
      keyring.kill("SIGTERM");
      rmSync(keyringHome, { recursive: true, force: true });
      await provider.close();
    },
  },
  async ({ browser: window, call, step }) => {
    browser = window;
    await step("a project with a bash pane, signed in to Codex", async () => {
      const added = await call("add_project", { name: "ai", path: project });
      assert.ok("value" in added, JSON.stringify(added));
      const started = await call("start_codex_oauth");
      assert.ok("value" in started, JSON.stringify(started));
      const done = await call("complete_codex_oauth", {
        stateParam: started.value.state,
        code: "c",
      });
      assert.equal(done.value?.connected, true, JSON.stringify(done));
      for (const [cmd, args] of [
        ["set_terminal_ai_enabled", { enabled: true }],
        ["set_terminal_ai_provider", { provider: "codex" }],
        ["set_terminal_ai_model", { model: "gpt-5.4-mini" }],
      ])
        assert.ok("value" in (await call(cmd, args)), cmd);
      await browser.execute(() =>
        localStorage.setItem(
          "chat-store",
          JSON.stringify({
            state: { selectedModelId: "gpt-5.4-mini" },
            version: 4,
          }),
        ),
      );
      await browser.execute(() => location.reload());
      await waitForMainScreen(browser);
      await declineFirstRun(browser);
      await until("a prompt", async () => (await screen()).trim() !== "", {
        timeoutMs: 30000,
      });
    });

    await step("an accepted AI command lands on the line unrun", async () => {
      await clickPane();
      await pressKeys(browser, "archive the sources");
      await pressKeys(browser, " ", [Key.Control]);
      await until("the proposals", () => visible("terminal-ai-suggestion-0"), {
        timeoutMs: 20000,
      });
      await pressKeys(browser, "\uE004"); // Tab
      await until(
        "the overlay closed",
        async () => !(await visible("terminal-ai-overlay")),
      );
      await pressKeys(browser, "\uE011"); // Home
      await pressKeys(browser, 'echo "<');
      await pressKeys(browser, "\uE010"); // End
      await pressKeys(browser, '>"' + Key.Enter);
      await until("the line echoed", async () =>
        /^<tar -czf src.tgz src>$/m.test(await screen()),
      );
      assert.equal(
        existsSync(join(project, "src.tgz")),
        false,
        "the command ran",
      );
    });

    await step("both overlays in the dark theme", () => shootOverlays("dark"));

    await step("both overlays in the light theme", async () => {
      await reloadInTheme(browser, "light");
      await until("a prompt", async () => (await screen()).trim() !== "", {
        timeoutMs: 30000,
      });
      await shootOverlays("light");
    });
  },
);

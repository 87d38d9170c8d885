// Driving the real program's window through WebKitWebDriver, shared by the
// panes test and the window's terminal benchmark: a private profile, the
// driver, sessions on the program, bridge calls, key presses, and a look at
// the panes' terminals.
import { spawn } from 'node:child_process';
import { mkdirSync, mkdtempSync, readFileSync, readdirSync, readlinkSync, rmSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { remote } from 'webdriverio';

/** A fresh home and data folders; `remove()` deletes them. */
export function makeProfile(prefix = 'quorvane-e2e-') {
  const home = mkdtempSync(join(tmpdir(), prefix));
  const env = {
    ...process.env,
    HOME: home,
    XDG_DATA_HOME: join(home, 'data'),
    XDG_CONFIG_HOME: join(home, 'config'),
    XDG_CACHE_HOME: join(home, 'cache'),
    // Our exits leave through _exit; GTK's own allocations are not ours to check.
    ASAN_OPTIONS: 'detect_leaks=0',
  };
  // Only once every process started with this profile has ended: a web
  // process still writing its caches would fill the folder as it goes.
  // A closed session normally ends them; on a loaded machine the close can be
  // lost with the driver, so what is left is asked to end (every exit is
  // checked by the window test itself), and only a process that ignores that
  // fails the test.
  const ended = (timeoutMs) =>
    until('the processes of the profile to end', () => processesOf(home).length === 0, {
      timeoutMs,
      everyMs: 100,
    });
  const remove = async () => {
    await ended(20000).catch(async () => {
      const left = processesOf(home);
      console.log(`WARN still running 20 s after the session: ${JSON.stringify(left)}; sent SIGTERM`);
      for (const { pid } of left) {
        try {
          process.kill(pid, 'SIGTERM');
        } catch {
          // Already gone.
        }
      }
      await ended(20000).catch((e) => {
        throw new Error(`${e.message}; left: ${JSON.stringify(processesOf(home))}`);
      });
    });
    rmSync(home, { recursive: true, force: true });
  };
  return { home, env, remove };
}

const procStat = (pid) => {
  try {
    const text = readFileSync(`/proc/${pid}/stat`, 'utf8');
    const close = text.lastIndexOf(')');
    const [state, ppid] = text.slice(close + 2).split(' ');
    return { pid, name: text.slice(text.indexOf('(') + 1, close), state, ppid: Number(ppid) };
  } catch {
    return null; // gone
  }
};
const pids = () => readdirSync('/proc').filter((d) => /^\d+$/.test(d)).map(Number);
/** Is the process still running (an exited one waiting for its parent is not)? */
export const alive = (pid) => {
  const s = procStat(pid);
  return s !== null && s.state !== 'Z' && s.state !== 'X';
};

/** Living processes started with `home` as their HOME: {pid, name}. */
export function processesOf(home) {
  const out = [];
  for (const pid of pids()) {
    if (pid === process.pid || !alive(pid)) continue;
    let environ;
    try {
      environ = readFileSync(`/proc/${pid}/environ`, 'latin1');
    } catch {
      continue;
    }
    if (environ.split('\0').includes(`HOME=${home}`)) out.push({ pid, name: procStat(pid)?.name });
  }
  return out;
}

/** The living children of `pid`. */
export const childrenOf = (pid) => pids().map(procStat).filter((s) => s && s.ppid === pid && alive(s.pid));

/** The running program `program` (its pid) among the processes of `home`. */
export function programOf(home, program) {
  for (const { pid } of processesOf(home)) {
    try {
      if (readlinkSync(`/proc/${pid}/exe`) === program) return pid;
    } catch {}
  }
  return null;
}

const freePort = () =>
  new Promise((resolve) => {
    const s = createServer();
    s.listen(0, '127.0.0.1', () => {
      const { port } = s.address();
      s.close(() => resolve(port));
    });
  });

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

/** Polls `check` every `everyMs` until it gives a truthy value, which it returns; throws after `timeoutMs`. */
export async function until(what, check, { timeoutMs = 15000, everyMs = 50 } = {}) {
  const end = Date.now() + timeoutMs;
  let last;
  for (;;) {
    try {
      const value = await check();
      if (value) return value;
      last = value;
    } catch (e) {
      last = e;
    }
    if (Date.now() > end) throw new Error(`timed out waiting for ${what} (last: ${last})`);
    await sleep(everyMs);
  }
}

/** Starts WebKitWebDriver with `env`; resolves once it listens. */
export async function startDriver(env) {
  const port = await freePort();
  const child = spawn('WebKitWebDriver', [`--port=${port}`], {
    env,
    stdio: ['ignore', 'inherit', 'inherit'],
  });
  await until('WebKitWebDriver to listen', async () => {
    try {
      await fetch(`http://127.0.0.1:${port}/status`);
      return true;
    } catch {
      return false;
    }
  });
  const exited = new Promise((resolve) => child.once('exit', resolve));
  return {
    port,
    stop: async () => {
      child.kill();
      await exited;
    },
  };
}

/**
 * Starts the program in automation mode under `driver` and waits for the
 * main screen. Resolves to the webdriverio browser. `drawAsUser`: without a
 * GPU the window draws without compositing, as a user's does (benchmarks,
 * the test of the X display);
 * otherwise it keeps WebKit's compositing, which screenshots need.
 */
export async function openWindow(driver, program, { drawAsUser = false } = {}) {
  const browser = await remote({
    hostname: '127.0.0.1',
    port: driver.port,
    // Calls into a program that has just quit fail on purpose; the caller reports what matters.
    logLevel: 'silent',
    connectionRetryCount: 0,
    // Generous: the first session starts the program, slow on a loaded machine.
    connectionRetryTimeout: 60000,
    capabilities: {
      'webkitgtk:browserOptions': {
        binary: program,
        args: drawAsUser ? ['--automation', '--draw-as-user'] : ['--automation'],
      },
    },
  });
  await browser.setTimeout({ script: 120000 });
  await waitForMainScreen(browser);
  return browser;
}

export function waitForMainScreen(browser) {
  return browser.waitUntil(
    () =>
      browser.execute(
        () =>
          document.querySelector('[data-screen="main"]') !== null &&
          document.querySelector('[role="status"][aria-label="Loading"]') === null,
      ),
    // The interface's first start is slow on a loaded machine (over 45 s
    // beside a load average of 40).
    { timeout: 120000, timeoutMsg: 'the main screen never replaced the loading screen' },
  );
}

/** Answers the first-run diagnostics question with "No thanks". */
export async function declineFirstRun(browser) {
  const decline = await browser.$('button=No thanks');
  await decline.waitForClickable({ timeout: 30000 });
  await decline.click();
}

/**
 * Reloads the page as a restart would (saved state is read again), answers
 * the first-run question and waits for a terminal pane: the tab bar shows
 * before the first tab exists, and a split clicked then does nothing.
 */
export async function reloadToFirstPane(browser) {
  await browser.execute(() => location.reload());
  await waitForMainScreen(browser);
  await declineFirstRun(browser);
  await until(
    'a terminal pane',
    () => browser.execute(() => document.querySelector('[data-pane-tile]') !== null),
    { timeoutMs: 30000 },
  );
}

/**
 * Adds the project at `path` and reloads into it with `files` open in the
 * editor and `active` shown, as a restart brings them back (no file dialog).
 */
export async function reloadWithFiles(browser, call, path, files, active = files[0]) {
  const added = await call('add_project', { name: 'project', path });
  if (!('value' in added)) throw new Error('add_project: ' + JSON.stringify(added));
  const saved = await call('save_editor_state', {
    payload: { open_files: files, active_file: active, cursor_positions: {}, pinned_files: [] },
  });
  if (!('value' in saved)) throw new Error('save_editor_state: ' + JSON.stringify(saved));
  await reloadToFirstPane(browser);
}

/**
 * Adds the project at `path` named `name` and reloads into it, as a user
 * who just added it; waits for the first pane's prompt.
 */
export async function openProject(browser, call, name, path) {
  const added = await call('add_project', { name, path });
  if (!('value' in added)) throw new Error('add_project: ' + JSON.stringify(added));
  await reloadToFirstPane(browser);
  await until('a prompt in the first pane', async () => ((await paneRows(browser)) ?? []).join('').trim() !== '', {
    timeoutMs: 30000,
  });
}

/** Opens the command-history overlay with Up at the focused pane's prompt; resolves to it once its search field has the keyboard. */
export async function openHistoryOverlay(browser) {
  await pressKeys(browser, '\uE013');
  const picker = await browser.$('[data-testid="command-history-picker"]');
  await picker.waitForExist({ timeout: 10000 });
  await until('the search field focused', () =>
    browser.execute(() => document.activeElement?.id === 'command-history-search'),
  );
  return picker;
}

/**
 * Stores the theme and reloads the window into it, as a restart with that
 * setting would; the dark theme is the one without a data-theme mark.
 */
export async function reloadInTheme(browser, theme) {
  const set = await bridgeCall(browser)('update_setting', { key: 'theme', value: theme });
  if (!('value' in set)) throw new Error('update_setting: ' + JSON.stringify(set));
  await browser.execute(() => location.reload());
  await waitForMainScreen(browser);
  await until(`the ${theme} theme`, () =>
    browser.execute(
      (t) => (document.documentElement.getAttribute('data-theme') ?? 'dark') === t,
      theme,
    ),
  );
}

/** `call(cmd, args)` through the page's bridge: {value} or {err: text}. */
/**
 * Sleeps a random part of a display frame: keys sent at a steady pace can
 * lock onto the frame clock and all wait the same part of a frame, which
 * makes a benchmark's median that part rather than the typical wait.
 */
export const sleepIntoFrame = () => sleep(Math.random() * 16.7);

/**
 * Waits in the page until the list at `path` (names below `window`) holds
 * more than `n` items; false once `timeoutMs` has passed. For benchmarks:
 * asking through the driver every few milliseconds would run a script on the
 * page's main thread that often, in the very frames being timed.
 */
export const pageListGrows = (browser, path, n, timeoutMs = 60000) =>
  browser.executeAsync(
    (path, n, timeoutMs, done) => {
      const end = performance.now() + timeoutMs;
      const check = () => {
        const list = path.reduce((at, name) => at?.[name], window);
        if ((list?.length ?? 0) > n) done(true);
        else if (performance.now() > end) done(false);
        else setTimeout(check, 10);
      };
      check();
    },
    path,
    n,
    timeoutMs,
  );

export const bridgeCall =
  (browser) =>
  (cmd, args = {}) =>
    browser.executeAsync(
      (cmd, args, done) => {
        window.__QUORVANE__.invoke(cmd, args).then(
          (value) => done({ value }),
          (error) => done({ err: error instanceof Error ? 'Error: ' + error.message : error }),
        );
      },
      cmd,
      args,
    );

/** WebDriver's key names for the keys tests press. */
export const Key = { Enter: '\uE007', Escape: '\uE00C', Control: '\uE009', End: '\uE010', Down: '\uE015' };

/**
 * Presses the keys of `text` one by one into the focused element, each a
 * real key down and up. (Sending a whole string through webdriverio's
 * keys() loses a key repeated right after itself under WebKitWebDriver.)
 * `modifiers` are held down around the whole text.
 */
export async function pressKeys(browser, text, modifiers = []) {
  const actions = [];
  for (const m of modifiers) actions.push({ type: 'keyDown', value: m });
  for (const c of text) actions.push({ type: 'keyDown', value: c }, { type: 'keyUp', value: c });
  for (const m of modifiers) actions.push({ type: 'keyUp', value: m });
  await browser.performActions([{ type: 'key', id: 'keyboard', actions }]);
  await browser.releaseActions();
}

/**
 * Puts `window.__e2ePanes` into the page (again after every load): the
 * terminal of each pane, found through the view that holds its handle, so
 * that a production build with no test hooks can be read. Every function
 * takes the pane id (a `data-pane-tile` value); omitted, the first pane.
 */
export async function installPaneProbe(browser) {
  await browser.execute(() => {
    if (window.__e2ePanes) return;
    // The pane's handle lives in a ref of its view: walk from the terminal's
    // container up through the components and their hooks.
    const handleOf = (container) => {
      const key = Object.keys(container).find((k) => k.startsWith('__reactFiber$'));
      for (let fiber = key ? container[key] : null; fiber; fiber = fiber.return) {
        for (
          let hook = fiber.memoizedState;
          hook && typeof hook === 'object' && 'next' in hook;
          hook = hook.next
        ) {
          const handle = hook.memoizedState && hook.memoizedState.current;
          if (handle && handle.terminal && handle.terminal.buffer && handle.addons) return handle;
        }
      }
      return null;
    };
    const tile = (paneId) =>
      paneId
        ? document.querySelector(`[data-pane-tile="${paneId}"]`)
        : document.querySelector('[data-pane-tile]');
    const handle = (paneId) => {
      const container = tile(paneId)?.querySelector('[data-testid=terminal-container]');
      return container ? handleOf(container) : null;
    };
    window.__e2ePanes = {
      handle,
      terminal: (paneId) => handle(paneId)?.terminal ?? null,
      /** The rows of the viewport, trailing blanks removed; null before the terminal exists. */
      rows(paneId) {
        const t = handle(paneId)?.terminal;
        if (!t) return null;
        const b = t.buffer.active;
        const out = [];
        for (let y = b.viewportY; y < b.viewportY + t.rows; y++)
          out.push(b.getLine(y)?.translateToString(true) ?? '');
        return out;
      },
      /** What draws the terminal: "webgl" or "dom". */
      renderer: (paneId) => {
        const h = handle(paneId);
        return h ? (h.addons.webgl ? 'webgl' : 'dom') : null;
      },
      grid(paneId) {
        const t = handle(paneId)?.terminal;
        return t ? { cols: t.cols, rows: t.rows } : null;
      },
    };
  });
}

/** Runs `fn(...args)` in the page after making sure the probe is there. */
export async function inPage(browser, fn, ...args) {
  await installPaneProbe(browser);
  return browser.execute(fn, ...args);
}

/** The viewport rows of a pane's terminal (see installPaneProbe). */
export const paneRows = (browser, paneId = null) =>
  inPage(browser, (id) => window.__e2ePanes.rows(id), paneId);

export { sleep };

/** Resolves once the page has drawn what it shows now (two animation frames). */
export const nextFrames = (browser) =>
  browser.executeAsync((done) => requestAnimationFrame(() => requestAnimationFrame(() => done())));

/**
 * The arguments of a window test, `node FILE PROGRAM OUT_DIR [MORE...]`: the
 * program, the output folder (made here) and the rest. Throws the usage
 * without them.
 */
export function windowTestArgs(file) {
  const [program, out, ...rest] = process.argv.slice(2);
  if (!program || !out) throw new Error(`usage: ${file} PROGRAM OUT_DIR`);
  mkdirSync(out, { recursive: true });
  return { program, out, rest };
}

/**
 * Runs a window test made of steps: starts the driver with `profile` and the
 * program, then `body({ browser, driver, call, step })`, where each
 * `step(name, run)` is timed and listed once every step passed. A failure
 * lists the steps so far and the error, saves OUT_DIR/`name`-failed.png and
 * calls `onFailure(browser)` for more; the session, the driver and the
 * profile are ended in every case, then `after()` stops what the test started
 * beside the program (a failure there fails the test). `drawAsUser` opens
 * the window as openWindow's does. Exits 0 when all passed, else 1.
 */
export async function runWindowSteps({ program, out, profile, name, onFailure, after, drawAsUser = false }, body) {
  const steps = [];
  const step = async (title, run) => {
    const t0 = Date.now();
    await run();
    steps.push(`ok   ${title} (${Date.now() - t0} ms)`);
  };
  const driver = await startDriver(profile.env);
  let browser;
  let failed = false;
  try {
    browser = await openWindow(driver, program, { drawAsUser });
    await body({ browser, driver, call: bridgeCall(browser), step });
  } catch (error) {
    failed = true;
    console.log(steps.join('\n'));
    console.log(`FAIL ${error && error.stack ? error.stack : error}`);
    if (browser) {
      await browser.saveScreenshot(join(out, `${name}-failed.png`)).catch(() => {});
      if (onFailure) await onFailure(browser).catch(() => {});
    }
  } finally {
    if (browser) await browser.deleteSession().catch(() => {});
    await driver.stop();
    await profile.remove().catch((e) => {
      failed = true;
      console.log(`FAIL ${e.message}`);
    });
    if (after)
      await after().catch((e) => {
        failed = true;
        console.log(`FAIL ${e && e.stack ? e.stack : e}`);
      });
  }
  if (!failed) console.log(steps.join('\n'));
  process.exit(failed ? 1 : 0);
}

// Drives the real program through WebKitWebDriver: the interface's frame
// replaces its loading screen, the bridge answers ping,
// a channel keeps 1000 messages in order, an iframe cannot call the bridge,
// closing hides the window, a second launch shows it again; a failed
// start-up ends the program.
import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync, existsSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { remote } from 'webdriverio';

const [program, out] = process.argv.slice(2);
const home = mkdtempSync(join(tmpdir(), 'quorvane-e2e-'));
const env = {
  ...process.env,
  HOME: home,
  XDG_DATA_HOME: join(home, 'data'),
  XDG_CONFIG_HOME: join(home, 'config'),
  XDG_CACHE_HOME: join(home, 'cache'),
  // Compositing needs a GPU that a virtual display does not have.
  // Our exits leave through _exit; GTK's own allocations are not ours to check.
  ASAN_OPTIONS: 'detect_leaks=0',
};

const freePort = () =>
  new Promise((resolve) => {
    const s = createServer();
    s.listen(0, '127.0.0.1', () => {
      const { port } = s.address();
      s.close(() => resolve(port));
    });
  });

let failures = 0;
async function check(name, fn) {
  const started = Date.now();
  try {
    await fn();
    console.log(`ok   ${name} (${Date.now() - started} ms)`);
  } catch (e) {
    failures++;
    console.log(`FAIL ${name}: ${e && e.stack ? e.stack : e}`);
  }
}
function expectEqual(actual, expected, what) {
  const a = JSON.stringify(actual);
  const b = JSON.stringify(expected);
  if (a !== b) throw new Error(`${what}: expected ${b}, got ${a}`);
}

// Before any window exists: the native start-up runs beside the web view's
// and its failure must still end the program with its status and reason.
await check('a failed start-up ends the program with its exit status and reason', async () => {
  const blocker = join(home, 'not-a-folder');
  writeFileSync(blocker, '');
  const failing = spawn(program, [], {
    env: { ...env, QUORVANE_DATA_DIR: join(blocker, 'data') },
    stdio: ['ignore', 'ignore', 'pipe'],
  });
  let text = '';
  failing.stderr.on('data', (d) => (text += d));
  const code = await new Promise((resolve) => failing.on('exit', (c) => resolve(c)));
  expectEqual(code, 1, 'exit status');
  if (!text.includes('[setup] Failed to create isolated data directory'))
    throw new Error(`no reason logged: ${text}`);
});

const port = await freePort();
const driver = spawn('WebKitWebDriver', [`--port=${port}`], { env, stdio: ['ignore', 'inherit', 'inherit'] });
let browser;
try {
  for (let i = 0; i < 100; i++) {
    const up = await new Promise((resolve) => {
      const sock = createServer().on('error', () => resolve(true));
      sock.listen(port, '127.0.0.1', () => sock.close(() => resolve(false)));
    });
    if (up) break;
    await new Promise((r) => setTimeout(r, 50));
  }
  browser = await remote({
    hostname: '127.0.0.1',
    port,
    logLevel: 'error',
    connectionRetryCount: 0,
    // Generous: the first session starts the program, slow on a loaded machine.
    connectionRetryTimeout: 60000,
    capabilities: {
      'webkitgtk:browserOptions': { binary: program, args: ['--automation'] },
    },
  });

  const call = (cmd, args = {}) =>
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

  await check('the loading screen gives way to the main screen; the bridge answers ping', async () => {
    await browser.waitUntil(
      async () =>
        await browser.execute(
          () =>
            document.querySelector('[data-screen="main"]') !== null &&
            document.querySelector('[role="status"][aria-label="Loading"]') === null,
        ),
      // The interface's first start is slow on a loaded machine.
      { timeout: 45000, timeoutMsg: 'the main screen never replaced the loading screen' },
    );
    const regions = await browser.execute(() =>
      ['sidebar', 'workspace-area', 'status-bar'].filter((r) => document.querySelector(`[data-region="${r}"]`)),
    );
    expectEqual(regions, ['sidebar', 'workspace-area', 'status-bar'], 'regions of the main screen');
    expectEqual(await call('ping'), { value: 'pong' }, 'ping');
    expectEqual(await call('no_such_command'), { err: 'command no_such_command not found' }, 'unknown command');
  });

  await check('a screenshot of the window is saved', async () => {
    const file = join(out, 'window.png');
    // Let the frame reach the screen before taking the picture.
    await browser.executeAsync((done) => requestAnimationFrame(() => requestAnimationFrame(() => done())));
    await browser.saveScreenshot(file);
    if (!existsSync(file)) throw new Error('no screenshot');
  });
  await check('plugin commands pass the grants or are refused', async () => {
    expectEqual(await call('plugin:app|version'), { value: '0.3.0' }, 'version');
    expectEqual(
      await call('plugin:window|set_title', { title: 'x' }),
      { err: 'Command plugin:window|set_title not allowed by ACL' },
      'set_title',
    );
    expectEqual(
      await call('plugin:opener|open_url', { url: 'file:///etc/passwd' }),
      { err: 'Not allowed to open url file:///etc/passwd' },
      'open_url',
    );
  });

  await check('a channel delivers 1000 numbered messages in order', async () => {
    const result = await browser.executeAsync((done) => {
      const seen = [];
      const channel = new window.__QUORVANE__.Channel((m) => seen.push(m.n));
      window.__QUORVANE__.invoke('test:channel_burst', { onEvent: channel, count: 1000 }).then(
        () => {
          const wait = () => (seen.length >= 1000 ? done(seen) : setTimeout(wait, 10));
          wait();
        },
        (e) => done(String(e)),
      );
    });
    if (!Array.isArray(result)) throw new Error(String(result));
    expectEqual(result.length, 1000, 'count');
    result.forEach((n, i) => {
      if (n !== i) throw new Error(`message ${i} was ${n}`);
    });
  });

  await check('a call from an iframe is refused', async () => {
    const result = await browser.executeAsync((done) => {
      window.addEventListener('message', (e) => done(e.data), { once: true });
      const frame = document.createElement('iframe');
      frame.setAttribute('sandbox', 'allow-scripts');
      frame.srcdoc = `<script>
        const report = (r) => parent.postMessage(r, '*');
        const h = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.quorvane;
        const bridge = typeof window.__QUORVANE__;
        if (!h) report({ bridge, posted: 'no handler' });
        else h.postMessage(JSON.stringify({ t: 'guess', cmd: 'ping', args: {} })).then(
          (v) => report({ bridge, posted: 'answered ' + v }),
          (e) => report({ bridge, posted: 'refused' }));
      </scr` + `ipt>`;
      document.body.append(frame);
    });
    if (result.bridge !== 'undefined') throw new Error('the iframe sees the bridge');
    if (result.posted !== 'refused' && result.posted !== 'no handler') throw new Error(`iframe call: ${result.posted}`);
  });

  await check('closing the window hides it; a second launch shows it again', async () => {
    expectEqual(await call('test:window_visible'), { value: true }, 'visible at first');
    await call('test:close_window');
    await browser.waitUntil(async () => (await call('test:window_visible')).value === false, {
      timeout: 5000,
      timeoutMsg: 'the window did not hide',
    });
    const second = spawn(program, ['--some', 'argument'], { env, stdio: 'inherit' });
    const code = await new Promise((resolve) => second.on('exit', (c) => resolve(c)));
    expectEqual(code, 0, 'exit code of the second launch');
    await browser.waitUntil(async () => (await call('test:window_visible')).value === true, {
      timeout: 5000,
      timeoutMsg: 'the second launch did not bring the window back',
    });
    // Still the same page: the bridge answers as before.
    expectEqual(await call('ping'), { value: 'pong' }, 'ping after');
  });

  await check('"quit" in the tray menu tells the page before the program ends', async () => {
    const got = await browser.executeAsync((done) => {
      window.__QUORVANE__.listen('app-quit-requested', (e) => done({ event: e.event, payload: e.payload })).then(() =>
        window.__QUORVANE__.invoke('test:tray_menu', { id: 'quit' }),
      );
    });
    expectEqual(got, { event: 'app-quit-requested', payload: null }, 'event');
  });
} catch (e) {
  failures++;
  console.log(`FAIL setting up: ${e && e.stack ? e.stack : e}`);
} finally {
  if (browser) await browser.deleteSession().catch(() => {});
  driver.kill();
  rmSync(home, { recursive: true, force: true });
}
process.exit(failures === 0 ? 0 : 1);

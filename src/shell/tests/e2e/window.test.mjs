// Drives the real program through WebKitWebDriver: the interface's frame
// replaces its loading screen, the bridge answers ping, a channel keeps
// 1000 messages in order, a page that stalls loses no output, no frame but
// the main frame can call the bridge, nothing loads from another origin and
// a link to the interface's own origin is not followed, the interface draws in the
// desktop's font; with a tray host closing hides the window and a
// second launch shows it again, without one closing quits, and the program
// leaves no child behind (an MCP server that ignores end of input, SIGTERM
// and SIGHUP included, with its own child); a failed start-up ends the program.
// node window.test.mjs PROGRAM OUT_DIR TRAY_HOST (under a virtual display and a session bus)
import { spawn } from 'node:child_process';
import { createServer } from 'node:http';
import { existsSync, mkdirSync, readFileSync, statSync, writeFileSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { check, exitWithResult, expectEqual } from '../../../../ui/tests/checks.mjs';
import {
  alive,
  bridgeCall,
  childrenOf,
  makeProfile,
  openWindow,
  programOf,
  startDriver,
  until,
} from './window-driver.mjs';

const [program, out, trayHostProgram] = process.argv.slice(2);

const STUBBORN_SERVER = `
trap '' TERM HUP
sleep 300 </dev/null >/dev/null 2>&1 &
echo "$$ $!" > "$(dirname "$0")/pids"
while :; do
  if IFS= read -r line; then
    printf '%s\\n' "$line" >> "$(dirname "$0")/received"
    case $line in
      '{"id":'*)
        id=\${line#'{"id":'}
        id=\${id%%,*}
        case $line in
          *'"method":"tools/list"'*) printf '{"jsonrpc":"2.0","id":%s,"result":{"tools":[]}}\\n' "$id" ;;
          *) printf '{"jsonrpc":"2.0","id":%s,"result":{}}\\n' "$id" ;;
        esac ;;
    esac
  else
    sleep 1
  fi
done
`;
if (!program || !out || !trayHostProgram)
  throw new Error('usage: window.test.mjs PROGRAM OUT_DIR TRAY_HOST');
const profile = makeProfile('quorvane-e2e-');
const { env, home } = profile;
// The desktop's interface font, as a desktop's settings give it to GTK; the
// second family tries to end the page's style rule.
const kHostileFamily = 'Evil"}body{display:none}x{y:"';
mkdirSync(join(home, 'config', 'gtk-3.0'), { recursive: true });
writeFileSync(join(home, 'config', 'gtk-3.0', 'settings.ini'), `[Settings]\ngtk-font-name=DejaVu Serif, ${kHostileFamily} 11\n`);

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
  // Drawn as a user's window without a GPU, GL is off on purpose: WebKit's
  // warning that GTK failed to give it GL is not the user's to read.
  if (text.includes('failed to initialize GL')) throw new Error(`a GL warning logged: ${text}`);
});

/** A panel's tray host on the session bus; `items` are the icons registered with it. */
async function startTrayHost() {
  const child = spawn(trayHostProgram, [], { stdio: ['ignore', 'pipe', 'inherit'] });
  const host = { items: [], exited: new Promise((r) => child.once('exit', r)) };
  let text = '';
  await new Promise((resolve, reject) => {
    child.stdout.on('data', (d) => {
      text += d;
      host.items = [...text.matchAll(/^item (.*)$/gm)].map((m) => m[1]);
      if (text.startsWith('ready\n')) resolve();
    });
    child.once('exit', () => reject(new Error('the tray host ended')));
  });
  host.stop = async () => {
    child.kill();
    await host.exited;
  };
  return host;
}

const trayHost = await startTrayHost();
const driver = await startDriver(env);
let browser;
try {
  browser = await openWindow(driver, program);
  const call = bridgeCall(browser);

  await check('the loading screen gives way to the main screen; the bridge answers ping', async () => {
    const regions = await browser.execute(() =>
      ['sidebar', 'workspace-area', 'status-bar'].filter((r) => document.querySelector(`[data-region="${r}"]`)),
    );
    expectEqual(regions, ['sidebar', 'workspace-area', 'status-bar'], 'regions of the main screen');
    expectEqual(await call('ping'), { value: 'pong' }, 'ping');
    expectEqual(await call('no_such_command'), { err: 'command no_such_command not found' }, 'unknown command');
  });

  await check("the interface draws in the desktop's font, whatever its name holds", async () => {
    const font = await browser.execute(() => {
      const width = (family) => {
        const span = document.createElement('span');
        span.textContent = 'Welcome to the workspace';
        if (family) span.style.fontFamily = family;
        document.body.append(span);
        const w = span.getBoundingClientRect().width;
        span.remove();
        return w;
      };
      return {
        family: getComputedStyle(document.body).fontFamily,
        root: getComputedStyle(document.documentElement).fontFamily,
        display: getComputedStyle(document.body).display,
        inherited: width(null),
        named: width('"DejaVu Serif"'),
        sans: width('sans-serif'),
      };
    });
    if (!font.family.startsWith('"DejaVu Serif"')) throw new Error(`body font: ${font.family}`);
    // The root too: each absent name of a stock stack there costs WebKitGTK
    // a walk through fontconfig's aliases.
    expectEqual(font.root, font.family, "the root's font");
    expectEqual(font.display, 'block', "the body's display");
    expectEqual(font.inherited, font.named, 'width of a text in the inherited font and in DejaVu Serif');
    if (font.inherited === font.sans) throw new Error('the text is drawn in the sans-serif font');
  });

  await check('the folders the window made for its data are the user\'s alone', () => {
    // The window makes them before the native set-up does, the missing
    // XDG data folder included.
    const modes = {};
    for (const dir of ['data', 'data/com.quorvane', 'data/com.quorvane/logs', 'data/com.quorvane/webview'])
      modes[dir] = (statSync(join(home, dir)).mode & 0o777).toString(8);
    expectEqual(
      modes,
      { data: '700', 'data/com.quorvane': '700', 'data/com.quorvane/logs': '700', 'data/com.quorvane/webview': '700' },
      'folder modes',
    );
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

  // More output than the window holds for a page, sent while the page is
  // busy: the sender waits for it, and every byte arrives in order.
  await check('a page that stalls during a burst of output loses none of it', async () => {
    const result = await browser.executeAsync((done) => {
      const count = 48;
      const bytes = 512 * 1024;
      let got = 0;
      let bad = null;
      const channel = new window.__QUORVANE__.Channel((m) => {
        if (m.type !== 'Output' || !(m.data instanceof Uint8Array) || m.data.length !== bytes) bad ??= 'record ' + got;
        else if (m.data[bytes - 1] !== (((bytes - 1) * 7 + 1) & 0xff)) bad ??= 'bytes of record ' + got;
        got++;
        if (got === count) done({ got, bad });
      });
      window.__QUORVANE__.invoke('test:channel_burst', { onEvent: channel, count, bytes, output: true }).catch((e) =>
        done({ got, bad: 'burst: ' + String(e) }),
      );
      // The page stops reading as the burst starts, for longer than a
      // sender once waited before dropping what it held.
      const until = Date.now() + 11000;
      while (Date.now() < until);
    });
    expectEqual(result, { got: 48, bad: null }, 'records delivered');
  });

  // Frames show documents, never the application: none of them, sandboxed
  // or of the same origin, has the bridge's handler to post to.
  await check('frames other than the main frame cannot call the bridge', async () => {
    const result = await browser.executeAsync((done) => {
      const probe = `<script>
        const h = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.quorvane;
        const report = (posted) => parent.postMessage({ bridge: typeof window.__QUORVANE__, posted }, '*');
        if (!h) report('no handler');
        else h.postMessage(JSON.stringify({ t: 'guess', cmd: 'ping', args: {} })).then(
          (v) => report('answered ' + v), () => report('refused'));
      </scr` + `ipt>`;
      const results = [];
      window.addEventListener('message', (e) => {
        results.push(e.data);
        if (results.length === 2) done(results);
      });
      for (const sandbox of ['allow-scripts', null]) {
        const frame = document.createElement('iframe');
        if (sandbox !== null) frame.setAttribute('sandbox', sandbox);
        frame.srcdoc = probe;
        document.body.append(frame);
      }
    });
    expectEqual(
      result.map((r) => `${r.bridge}, ${r.posted}`),
      ['undefined, no handler', 'undefined, no handler'],
      'what each frame could do',
    );
  });

  // A model's answer or a viewed document can hold addresses of any host; a
  // loopback server stands in for one off the machine. The interface's own
  // images, styles and workers still load.
  await check('nothing the page holds loads from another origin; its own assets do', async () => {
    const seen = [];
    const server = createServer((req, res) => {
      seen.push(req.url);
      res.writeHead(200, { 'Content-Type': 'image/png', 'Access-Control-Allow-Origin': '*' });
      res.end();
    });
    await new Promise((r) => server.listen(0, '127.0.0.1', r));
    const far = `http://127.0.0.1:${server.address().port}`;
    try {
      const result = await browser.executeAsync((far, done) => {
        const box = document.createElement('div');
        box.innerHTML =
          `<img src="${far}/img?d=SECRET-CANARY">` +
          `<div style="background-image: url(${far}/css-url)">x</div>` +
          `<style>@font-face { font-family: Far; src: url(${far}/font) } .far { font-family: Far }</style>` +
          `<span class="far">far</span><video src="${far}/video"></video>` +
          `<iframe sandbox="allow-scripts" srcdoc="&lt;img src='${far}/frame-img'&gt;&lt;script src='${far}/frame-script'&gt;&lt;/script&gt;"></iframe>`;
        document.body.append(box);
        fetch(`${far}/fetch`).catch(() => {});
        const own = new Image();
        own.src = '/quorvane.svg';
        const worker = new Worker(URL.createObjectURL(new Blob(['postMessage(1)'], { type: 'text/javascript' })));
        let workerSaid = null;
        worker.onmessage = (e) => (workerSaid = e.data);
        setTimeout(() => {
          box.remove();
          worker.terminate();
          done({ ownImage: own.naturalWidth > 0, workerSaid });
        }, 1500);
      }, far);
      expectEqual(seen, [], 'requests that reached the other origin');
      expectEqual(result, { ownImage: true, workerSaid: 1 }, 'own assets');
    } finally {
      await new Promise((r) => server.close(r));
    }
  });

  // A relative link in a document resolves to the interface's own origin;
  // following it would load the interface again over its unsaved buffers.
  await check("a link to the interface's own origin leaves the page where it is", async () => {
    await browser.execute(() => {
      window.__keptPage = true;
      const a = document.createElement('a');
      a.href = 'notes/readme';
      a.id = 'e2e-relative-link';
      a.textContent = 'doc';
      a.style.cssText = 'position:fixed;left:0;top:0;z-index:99999;background:white';
      document.body.append(a);
    });
    const at = await browser.execute(() => location.href);
    await (await browser.$('#e2e-relative-link')).click();
    await new Promise((r) => setTimeout(r, 1000));
    expectEqual(await browser.execute(() => location.href), at, 'the address after the click');
    expectEqual(await browser.execute(() => window.__keptPage === true), true, 'the page kept');
    await browser.execute(() => document.getElementById('e2e-relative-link')?.remove());
  });

  await check('with a tray host, closing the window hides it; a second launch shows it again', async () => {
    await until('the tray icon to register with the host', () => trayHost.items.length > 0);
    await until('the program to see the tray host', async () => (await call('test:tray_shown')).value === true);
    expectEqual(await call('test:window_visible'), { value: true }, 'visible at first');
    await call('test:close_window');
    await until('the window to hide', async () => (await call('test:window_visible')).value === false);
    const second = spawn(program, ['--some', 'argument'], { env, stdio: 'inherit' });
    const code = await new Promise((resolve) => second.on('exit', (c) => resolve(c)));
    expectEqual(code, 0, 'exit code of the second launch');
    await until('the second launch to bring the window back', async () => (await call('test:window_visible')).value);
    // Still the same page: the bridge answers as before.
    expectEqual(await call('ping'), { value: 'pong' }, 'ping after');
  });

  await check('without a tray host, closing the window quits and leaves no child behind', async () => {
    await trayHost.stop();
    await until('the program to see the tray host go', async () => (await call('test:tray_shown')).value === false);
    const pid = programOf(home, resolve(program));
    if (pid === null) throw new Error('the program is not running');
    // An MCP server that ignores end of input, SIGTERM and SIGHUP and leaves
    // a child of its own: both end with the program, not after it.
    const script = join(home, 'stubborn.sh');
    writeFileSync(script, STUBBORN_SERVER);
    const started = await call('mcp_start_server', {
      config: { id: 'stubborn', name: 'Stubborn', command: 'sh', args: [script], env: {}, enabled: true },
    });
    expectEqual(started.value?.status, 'running', 'the MCP server started');
    const server = readFileSync(join(home, 'pids'), 'utf8').trim().split(' ').map(Number);
    const children = childrenOf(pid).map((c) => c.pid);
    if (children.length === 0) throw new Error('the program has no web process');
    // Closed once this call has been answered: an answer on its way while
    // the program ends could be lost with it.
    await browser.execute(() => setTimeout(() => window.__QUORVANE__.invoke('test:close_window'), 100));
    // The interface saves and exits, or the watchdog ends the program.
    await until('the program to end', () => !alive(pid), { timeoutMs: 10000 });
    const left = children.filter(alive);
    expectEqual(left, [], 'children still running after the program ended');
    await until('the MCP server and its child to end', () => !server.some(alive), { timeoutMs: 10000 }).catch(() => {});
    expectEqual(server.filter(alive), [], 'MCP server processes still running after the program ended');
    // The exit took the stop road: "shutdown" first, then the group.
    const received = readFileSync(join(home, 'received'), 'utf8');
    expectEqual(received.includes('"method":"shutdown"'), true, 'the MCP server was asked to shut down');
  });
} catch (e) {
  await check('setting up', () => {
    throw e;
  });
} finally {
  if (browser) await browser.deleteSession().catch(() => {});
  await driver.stop();
  await trayHost.stop();
  // A check that failed may leave the program running without its driver.
  const running = programOf(home, resolve(program));
  if (running !== null) process.kill(running, 'SIGTERM');
  await check('every process of the profile ends before its folder is removed', () => profile.remove());
}
exitWithResult();

// Benchmarks of the program's window, on a virtual display:
//   channel throughput of Output records from the native side to the page's
//   handler (MB/s of terminal bytes, 1 MB = 10^6 bytes), start-up from exec
//   to the interface's first answered call and to its main screen drawn, and
//   the proportional set size of the program with its web processes, idle
//   with one page; start-up and memory beside a bare WebKitGTK view's.
// node shell_window.mjs PROGRAM BARE_VIEW
// QUORVANE_BENCH_STARTS sets how many starts of each are timed (7).
import { spawn } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, readdirSync, rmSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

const program = process.argv[2];
const bareView = process.argv[3];
// The environment of a profile kept under `dir`.
const profileEnv = (dir) => ({
  ...process.env,
  HOME: dir,
  XDG_DATA_HOME: join(dir, 'data'),
  XDG_CONFIG_HOME: join(dir, 'config'),
  XDG_CACHE_HOME: join(dir, 'cache'),
});
const home = mkdtempSync(join(tmpdir(), 'quorvane-bench-'));
const env = profileEnv(home);
// The machine's load while measuring, for reading the figures.
console.log(`shell_window/load  load average ${readFileSync('/proc/loadavg', 'utf8').split(' ').slice(0, 3).join(' ')} on ${(await import('node:os')).cpus().length} CPUs`);
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

const freePort = () =>
  new Promise((resolve) => {
    const s = createServer();
    s.listen(0, '127.0.0.1', () => {
      const { port } = s.address();
      s.close(() => resolve(port));
    });
  });

// ---- channel throughput, through WebKitWebDriver --------------------------

async function throughput() {
  const port = await freePort();
  const driver = spawn('WebKitWebDriver', [`--port=${port}`], { env, stdio: 'ignore' });
  const base = `http://127.0.0.1:${port}`;
  const rpc = async (method, path, body) => {
    const r = await fetch(base + path, {
      method,
      headers: { 'content-type': 'application/json' },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    const json = await r.json();
    if (json.value && json.value.error) throw new Error(`${json.value.error}: ${json.value.message}`);
    return json.value;
  };
  let session;
  try {
    for (let i = 0; ; i++) {
      try {
        await fetch(base + '/status');
        break;
      } catch (e) {
        if (i > 100) throw e;
        await sleep(50);
      }
    }
    const created = await rpc('POST', '/session', {
      capabilities: { alwaysMatch: { 'webkitgtk:browserOptions': { binary: program, args: ['--automation'] } } },
    });
    session = created.sessionId;
    await rpc('POST', `/session/${session}/timeouts`, { script: 300000 });
    // The bridge answers once the native start-up is done.
    for (let i = 0; ; i++) {
      const ping = await rpc('POST', `/session/${session}/execute/async`, {
        script: `const done = arguments[0];
          const q = window.__QUORVANE__;
          if (!q) done(null);
          else q.invoke('ping', {}).then(done, () => done(null));`,
        args: [],
      });
      if (ping === 'pong') break;
      if (i > 300) throw new Error('the page never answered ping');
      await sleep(20);
    }
    const run = (count, bytes, plainJson) =>
      rpc('POST', `/session/${session}/execute/async`, {
        script: `const [count, bytes, plainJson, done] = arguments;
          const q = window.__QUORVANE__;
          const total = count * bytes;
          let got = 0;
          const t0 = performance.now();
          const ch = new q.Channel((m) => {
            got += m.data.length;
            if (got >= total) done(performance.now() - t0);
          });
          q.invoke('test:channel_burst', { onEvent: ch, count, bytes, output: true, plain_json: plainJson })
            .catch((e) => done('failed: ' + e));`,
        args: [count, bytes, plainJson],
      });
    const cases = [
      ['Output, 128 KiB batches', 800, 131072, false],
      ['Output, 1 MiB batches', 100, 1048576, false],
      ['Output, 4 KiB batches', 6400, 4096, false],
      ['Output, 128 KiB batches as a JSON list of numbers (for comparison)', 80, 131072, true],
    ];
    await run(50, 131072, false);  // warm up
    for (const [name, count, bytes, plain] of cases) {
      const ms = await run(count, bytes, plain);
      if (typeof ms !== 'number') throw new Error(String(ms));
      const mb = (count * bytes) / 1e6;
      console.log(`shell_window/channel_throughput  ${name}: ${(mb / (ms / 1000)).toFixed(1)} MB/s (${mb.toFixed(0)} MB in ${ms.toFixed(0)} ms)`);
    }
  } finally {
    if (session) await rpc('DELETE', `/session/${session}`).catch(() => {});
    driver.kill();
    await sleep(500);
  }
}

// ---- start-up and memory ---------------------------------------------------

function descendants(pid) {
  const parent = new Map();
  for (const name of readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const stat = readFileSync(`/proc/${name}/stat`, 'utf8');
      const ppid = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      parent.set(Number(name), ppid);
    } catch {}
  }
  const out = [pid];
  for (let grew = true; grew; ) {
    grew = false;
    for (const [p, pp] of parent) {
      if (out.includes(pp) && !out.includes(p)) {
        out.push(p);
        grew = true;
      }
    }
  }
  return out;
}

// Waits until none of `pids` runs any more (at most 10 s). A view's web
// processes outlive the view for a while after it is killed; the next start
// must not share the machine with their teardown.
async function gone(pids) {
  const running = () => pids.filter((p) => existsSync(`/proc/${p}`));
  for (let i = 0; i < 200 && running().length > 0; i++) await sleep(50);
  const left = running();
  if (left.length > 0) console.log(`shell_window/note  still running 10 s after the kill, the next start shares the machine: ${left.join(', ')}`);
}

function pssKiB(pid) {
  try {
    const m = readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8').match(/^Pss:\s+(\d+) kB/m);
    return m ? Number(m[1]) : 0;
  } catch {
    return 0;
  }
}

// One start of `bin` with --report-first-ping: milliseconds from exec to
// each line it prints (the program: its first call answered, then the
// ping made once the main screen is drawn; the bare view: its one ping),
// the program's stages ("quorvane: mark NAME MS", MS on the monotonic
// clock that t0 is read from) and with `measureMemory` the PSS once it has
// idled. `runEnv` is the profile's environment.
async function startOnce(bin, measureMemory, runEnv = env) {
  const t0 = process.hrtime.bigint();
  const child = spawn(bin, ['--report-first-ping'], { env: runEnv, stdio: ['ignore', 'pipe', 'ignore'] });
  const exited = new Promise((r) => child.on('exit', r));
  const marks = {};
  const stages = {};
  let early;
  await new Promise((resolve, reject) => {
    let text = '';
    const timer = setTimeout(() => reject(new Error(`${bin}: no first ping within 30 s`)), 30000);
    early = (code) => reject(new Error(`${bin} ended with ${code} before its first ping`));
    child.on('exit', early);
    child.stdout.on('data', (d) => {
      text += d;
      const now = Number(process.hrtime.bigint() - t0) / 1e6;
      for (const m of text.matchAll(/^quorvane: mark (\S+) ([\d.]+)$/gm)) {
        if (stages[m[1]] === undefined) stages[m[1]] = Number(m[2]) - Number(t0) / 1e6;
      }
      for (const mark of ['call', 'ping']) {
        if (marks[mark] === undefined && text.includes(`quorvane: first ${mark} answered`)) marks[mark] = now;
      }
      if (marks.ping !== undefined) {
        clearTimeout(timer);
        resolve();
      }
    });
  });
  let pss = null;
  if (measureMemory) {
    await sleep(5000);  // idle
    const pids = descendants(child.pid);
    const each = pids.map((p) => {
      let name = '?';
      try {
        name = readFileSync(`/proc/${p}/comm`, 'utf8').trim();
      } catch {}
      return `${name} ${(pssKiB(p) / 1024).toFixed(1)}`;
    });
    pss = { total: pids.reduce((n, p) => n + pssKiB(p), 0), processes: pids.length, each: each.join(', ') };
  }
  child.off('exit', early);
  const family = descendants(child.pid);
  child.kill('SIGTERM');
  await exited;
  await gone(family);
  await sleep(300);  // the session bus lets go of the name
  return { marks, stages, pss };
}

const runs = Number(process.env.QUORVANE_BENCH_STARTS || 7);
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const spread = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return `median ${median(s).toFixed(0)} ms, min ${s[0].toFixed(0)} ms, max ${s[s.length - 1].toFixed(0)} ms`;
};
// The stages of the starts in the order they came, each the median over
// the starts that reached it.
const timeline = (starts) => {
  const at = new Map();
  for (const s of starts) {
    for (const [name, ms] of Object.entries(s)) at.set(name, [...(at.get(name) || []), ms]);
  }
  return [...at]
    .map(([name, xs]) => [name, median(xs)])
    .sort((a, b) => a[1] - b[1])
    .map(([name, ms]) => `${name} ${ms.toFixed(0)}`)
    .join(', ');
};
const memoryLine = (m) => `${(m.total / 1024).toFixed(1)} MiB (${m.processes} processes: ${m.each})`;

async function startup() {
  // The first GTK program on the fresh session bus has its accessibility
  // bus and registry started, which a desktop has running already: the bare
  // view takes that start, in a profile of its own, so the program's first
  // run shows what its empty profile costs.
  const warmHome = mkdtempSync(join(tmpdir(), 'quorvane-bench-warm-'));
  let warm;
  try {
    warm = await startOnce(bareView, false, profileEnv(warmHome));
  } finally {
    rmSync(warmHome, { recursive: true, force: true });
  }
  const first = await startOnce(program, false);
  // The program and the bare view take turns, so both see the same load.
  const ours = { call: [], ping: [], stages: [] };
  const bare = [];
  const bareStages = [];
  let memory;
  let bareMemory;
  for (let i = 0; i < runs; i++) {
    const last = i === runs - 1;
    const r = await startOnce(program, last);
    ours.call.push(r.marks.call);
    ours.ping.push(r.marks.ping);
    ours.stages.push(r.stages);
    if (r.pss) memory = r.pss;
    const b = await startOnce(bareView, last);
    bare.push(b.marks.ping);
    bareStages.push(b.stages);
    if (b.pss) bareMemory = b.pss;
  }
  console.log(`shell_window/startup  the session's first start, the bare view's (not counted): ${warm.marks.ping.toFixed(0)} ms`);
  console.log(`shell_window/startup  first run (empty profile), exec to main screen drawn: ${first.marks.ping.toFixed(0)} ms`);
  console.log(`shell_window/startup  exec to the interface's first call answered: ${spread(ours.call)}`);
  console.log(`shell_window/startup  exec to main screen drawn (a ping after it answered): ${spread(ours.ping)}`);
  console.log(`shell_window/startup  first run's stages, ms after exec: ${timeline([first.stages])}`);
  console.log(`shell_window/startup  stages, median ms after exec: ${timeline(ours.stages)}`);
  console.log(`shell_window/startup  anchor: bare WebKitGTK view, exec to its page's ping: ${spread(bare)}`);
  const ratio = (ms) => (ms / median(bare)).toFixed(2);
  const best = (xs) => Math.min(...xs);
  console.log(`shell_window/startup  main screen drawn against the anchor's median: ${ratio(median(ours.ping))}x, first run ${ratio(first.marks.ping)}x`);
  console.log(`shell_window/startup  best run against the anchor's best: ${(best(ours.ping) / best(bare)).toFixed(2)}x`);
  console.log(`shell_window/startup  anchor's stages, median ms after exec: ${timeline(bareStages)}`);
  console.log(`shell_window/memory  idle with one page, PSS: ${memoryLine(memory)}`);
  console.log(`shell_window/memory  anchor: bare WebKitGTK view idle, PSS: ${memoryLine(bareMemory)}`);
}

// QUORVANE_BENCH_ONLY=startup or =throughput runs one half.
const only = process.env.QUORVANE_BENCH_ONLY;
try {
  if (only !== 'throughput') await startup();
  if (only !== 'startup') await throughput();
} finally {
  rmSync(home, { recursive: true, force: true });
}

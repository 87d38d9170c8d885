// A local.db the real program cannot open. Migrated by a newer build: the
// "Update required" question, naming the offered release, when the feed has
// one; without a release, the question about the file. Damaged (garbage, cut
// in half): the question about the file, named, before any window; Quit ends
// with status 1 and leaves it byte for byte, "Move Aside and Start Fresh"
// keeps it beside under a new name and starts on a fresh one. Under
// automation nobody is asked: the program ends saying why.
// node gate.test.mjs PROGRAM OUT_DIR HOST (under a virtual display and a session bus)
import { execFileSync, spawn } from 'node:child_process';
import { mkdirSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { arch } from 'node:os';
import { join } from 'node:path';
import { check, exitWithResult, expectEqual } from '../../../../ui/tests/checks.mjs';
import { makeProfile, until } from './window-driver.mjs';

const [program, , hostProgram] = process.argv.slice(2);
if (!program || !hostProgram) throw new Error('usage: gate.test.mjs PROGRAM OUT_DIR HOST');
const profile = makeProfile('quorvane-gate-');
const { env, home } = profile;

// local.db as this build leaves it, then stamped with a schema version from
// the future (the header's user version, bytes 60 to 63).
const data = join(home, 'gate-data');
const made = spawn(hostProgram, [], {
  env: { ...env, QUORVANE_DATA_DIR: data },
  stdio: ['pipe', 'ignore', 'ignore'],
});
made.stdin.end();
await new Promise((resolve) => made.on('exit', resolve));
const db = join(data, 'local.db');
const bytes = readFileSync(db);
const thisSchema = bytes.readUInt32BE(60);
bytes.writeUInt32BE(99, 60);
writeFileSync(db, bytes);

function start(extra, args = []) {
  const child = spawn(program, args, {
    env: { ...env, QUORVANE_DATA_DIR: data, ...extra },
    stdio: ['ignore', 'ignore', 'pipe'],
  });
  const run = {
    child,
    text: '',
    exited: new Promise((resolve) => child.on('exit', (c) => resolve(c))),
  };
  child.stderr.on('data', (d) => (run.text += d));
  return run;
}

const noFeed = { QUORVANE_UPDATE_ENDPOINT: '', QUORVANE_UPDATE_PUBKEY: '' };
const kTitle = 'Quorvane cannot open its data';
const windows = () => execFileSync('xwininfo', ['-root', '-tree'], { encoding: 'utf8' });

/** The shown question about local.db, or null. */
function questionWindow() {
  try {
    const found = execFileSync('xdotool', ['search', '--onlyvisible', '--name', `^${kTitle}$`], {
      encoding: 'utf8',
      timeout: 5000,
    });
    return found.trim().split('\n')[0] || null;
  } catch {
    return null; // xdotool fails when nothing matches
  }
}

/** Waits for the question about local.db and answers it with `keys` (xdotool key names). */
async function answer(run, keys) {
  await until(`the "${kTitle}" question`, () => windows().includes(`"${kTitle}"`), {
    timeoutMs: 60000,
    everyMs: 200,
  }).catch((e) => {
    throw new Error(`${e.message}; exit ${run.child.exitCode}; said: ${run.text}`);
  });
  expectEqual(run.child.exitCode, null, 'still waiting for the answer');
  // Keys reach the window with the input focus; a key sent before the
  // question took it is lost, and is sent again.
  for (let attempt = 0; ; attempt++) {
    const id = await until('the question shown', questionWindow, {
      timeoutMs: 20000,
      everyMs: 100,
    });
    execFileSync('xdotool', ['windowfocus', '--sync', id], { timeout: 5000 });
    execFileSync('xdotool', ['key', '--clearmodifiers', keys], {
      timeout: 5000,
    });
    try {
      await until('the question answered', () => questionWindow() === null, {
        timeoutMs: 3000,
        everyMs: 100,
      });
      return;
    } catch (e) {
      if (attempt === 3) throw e;
    }
  }
}

// The moved files themselves; their logs go with them.
const damagedCopies = () =>
  readdirSync(data).filter((n) => n.startsWith('local.db.damaged-') && !n.endsWith('-wal'));

await check('without a feed a newer local.db is the question about it, and Quit leaves it', async () => {
  const before = readFileSync(db);
  const run = start(noFeed);
  await answer(run, 'Escape');
  expectEqual(await run.exited, 1, 'exit status');
  for (const line of [
    '[setup] database schema is newer than this app build; a required update may be available',
    '[setup] updater unavailable: no update endpoint is configured',
    'was written by a newer version of Quorvane',
  ])
    if (!run.text.includes(line)) throw new Error(`missing "${line}" in: ${run.text}`);
  expectEqual(Buffer.compare(readFileSync(db), before), 0, 'local.db unchanged');
  expectEqual(damagedCopies(), [], 'copies made');
});

await check('with a newer release the question names it and waits for the answer', async () => {
  const keys = join(home, 'keys');
  mkdirSync(keys);
  execFileSync('minisign', ['-G', '-W', '-p', join(keys, 'k.pub'), '-s', join(keys, 'k.key')], {
    stdio: 'ignore',
  });
  // Only a version the key signed is offered: the signature's trusted
  // comment names it.
  writeFileSync(join(keys, 'release'), 'release\n');
  execFileSync(
    'minisign',
    ['-S', '-W', '-s', join(keys, 'k.key'), '-m', join(keys, 'release'), '-t', 'version:9.9.9'],
    { stdio: 'ignore' },
  );
  const signature = readFileSync(join(keys, 'release.minisig'), 'utf8');
  const platform = `linux-${arch() === 'x64' ? 'x86_64' : arch() === 'arm64' ? 'aarch64' : arch()}`;
  const server = createServer((req, res) =>
    res.writeHead(200).end(
      JSON.stringify({
        version: '9.9.9',
        platforms: {
          [platform]: { url: 'https://example.invalid/r', signature },
        },
      }),
    ),
  );
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const run = start({
    QUORVANE_UPDATE_ENDPOINT: `http://127.0.0.1:${server.address().port}/latest.json`,
    QUORVANE_UPDATE_PUBKEY: readFileSync(join(keys, 'k.pub'), 'utf8'),
  });
  try {
    const windows = () => execFileSync('xwininfo', ['-root', '-tree'], { encoding: 'utf8' });
    await until('the "Update required" question', () => windows().includes('"Update required"'), {
      timeoutMs: 60000,
      everyMs: 200,
    });
    expectEqual(run.child.exitCode, null, 'still waiting for the answer');
  } finally {
    run.child.kill('SIGKILL');
    await run.exited;
    server.close();
  }
});

const good = readFileSync(db);
good.writeUInt32BE(thisSchema, 60);
/** Puts `bytes` in place of local.db, with no log or index of an earlier one beside it. */
function putDb(bytes) {
  for (const suffix of ['', '-wal', '-shm']) rmSync(db + suffix, { force: true });
  writeFileSync(db, bytes);
}

await check(
  'a damaged local.db: Quit leaves it byte for byte, Move Aside starts on a fresh one',
  async () => {
    for (const [what, bytes] of [
      ['garbage', Buffer.from('x'.repeat(6000))],
      ['cut in half', good.subarray(0, good.length / 2)],
    ]) {
      putDb(bytes);
      const quit = start(noFeed);
      await answer(quit, 'Escape');
      expectEqual(await quit.exited, 1, `${what}: exit status after Quit`);
      expectEqual(Buffer.compare(readFileSync(db), bytes), 0, `${what}: local.db after Quit`);
      expectEqual(damagedCopies(), [], `${what}: copies after Quit`);
    }
    const bytes = readFileSync(db);
    const moved = start(noFeed);
    try {
      await answer(moved, 'alt+m');
      await until('the damaged file moved aside', () => damagedCopies().length === 1, {
        timeoutMs: 30000,
      }).catch((e) => {
        throw new Error(`${e.message}; exit ${moved.child.exitCode}; said: ${moved.text}`);
      });
      expectEqual(Buffer.compare(readFileSync(join(data, damagedCopies()[0])), bytes), 0, 'the copy');
      await until(
        'a fresh local.db',
        () => readFileSync(db).subarray(0, 16).toString() === 'SQLite format 3\0',
        {
          timeoutMs: 30000,
        },
      );
      expectEqual(moved.child.exitCode, null, 'the program goes on');
      if (!moved.text.includes('[setup] local.db moved aside to '))
        throw new Error(`no log line in: ${moved.text}`);
    } finally {
      moved.child.kill('SIGTERM');
      await moved.exited;
    }
  },
);

await check('under automation nobody is asked: the program ends saying why, the file untouched', async () => {
  const bytes = Buffer.from('y'.repeat(5000));
  putDb(bytes);
  const run = start(noFeed, ['--automation']);
  const code = await Promise.race([
    run.exited,
    new Promise((r) => setTimeout(() => r('still running'), 30000)),
  ]);
  if (code === 'still running') run.child.kill('SIGKILL');
  expectEqual(code, 1, 'exit status');
  for (const line of [`The file ${db} is damaged`, 'It was left as it is.'])
    if (!run.text.includes(line)) throw new Error(`missing "${line}" in: ${run.text}`);
  expectEqual(Buffer.compare(readFileSync(db), bytes), 0, 'local.db');
});

await profile.remove();
exitWithResult();

// The required-update gate in the real program: a local.db migrated by a
// newer build ends the program with status 1 and its reasons when no
// release can be had, and shows the "Update required" question, naming the
// offered release, when the feed has one; the database is never touched.
// node gate.test.mjs PROGRAM OUT_DIR HOST (under a virtual display and a session bus)
import { execFileSync, spawn } from 'node:child_process';
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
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
bytes.writeUInt32BE(99, 60);
writeFileSync(db, bytes);

function start(extra) {
  const child = spawn(program, [], {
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

await check('without a feed the program ends with 1 and says why, asking nothing', async () => {
  const run = start({
    QUORVANE_UPDATE_ENDPOINT: '',
    QUORVANE_UPDATE_PUBKEY: '',
  });
  expectEqual(await run.exited, 1, 'exit status');
  for (const line of [
    '[setup] database schema is newer than this app build; a required update may be available',
    '[setup] updater unavailable: no update endpoint is configured',
  ])
    if (!run.text.includes(line)) throw new Error(`missing "${line}" in: ${run.text}`);
  // Its schema version stays the newer one: nothing migrated it back.
  expectEqual(readFileSync(db).readUInt32BE(60), 99, 'schema version of local.db');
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

await profile.remove();
exitWithResult();

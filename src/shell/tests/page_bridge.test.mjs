// The page's end of the bridge (js/bridge.js) against a fake web view:
// answers, refusals, channel order and end markers, byte records, events,
// the start-up reads asked for ahead.
//   node page_bridge.test.mjs path/to/bridge.js
import { readFileSync } from 'node:fs';
import vm from 'node:vm';
import assert from 'node:assert/strict';

const source = readFileSync(process.argv[2], 'utf8')
  .replaceAll('@TOKEN@', 'tok')
  .replaceAll('@PULL@', 'quorvane://localhost/__quorvane/pull/key')
  .replaceAll('@FEED@', '__QUORVANE_FRAMES_key');

function page() {
  const posted = [];
  const pulls = [];
  const fetched = [];
  const batches = [];
  const window = {
    webkit: {
      messageHandlers: {
        quorvane: {
          postMessage(text) {
            return new Promise((resolve, reject) => posted.push({ text, resolve, reject }));
          },
        },
      },
    },
  };
  window.top = window;
  const feed = () => {
    while (pulls.length && batches.length) pulls.shift()(batches.shift());
  };
  const fetch = (url) => {
    fetched.push(url);
    assert.equal(url, 'quorvane://localhost/__quorvane/pull/key');
    return new Promise((resolve) => {
      pulls.push((buffer) => resolve({ ok: true, status: 200, arrayBuffer: async () => buffer }));
      feed();
    });
  };
  const loaded = [];
  const document = {
    addEventListener(type, handler) {
      if (type === 'DOMContentLoaded') loaded.push(handler);
    },
  };
  const context = vm.createContext({ window, document, fetch, TextDecoder, DataView, Uint8Array, Uint32Array, crypto, setTimeout, console, Promise, JSON, Object });
  vm.runInContext(source, context);
  // What the bridge asked for on its own before the page's script ran.
  const early = posted.splice(0);
  return {
    bridge: window.__QUORVANE__,
    window,
    early,
    contentLoaded: () => loaded.splice(0).forEach((h) => h()),
    posted,
    fetched,
    send(...frames) {
      batches.push(pack(frames));
      feed();
    },
  };
}

// [kind, channel, index, payload(string | Uint8Array)]
function pack(frames) {
  const parts = frames.map(([kind, channel, index, payload]) => {
    const body = typeof payload === 'string' ? new TextEncoder().encode(payload) : payload;
    const out = new Uint8Array(20 + body.length);
    const view = new DataView(out.buffer);
    view.setUint32(0, kind, true);
    view.setUint32(4, channel, true);
    view.setUint32(8, index % 4294967296, true);
    view.setUint32(12, Math.floor(index / 4294967296), true);
    view.setUint32(16, body.length, true);
    out.set(body, 20);
    return out;
  });
  const all = new Uint8Array(parts.reduce((n, p) => n + p.length, 0));
  let at = 0;
  for (const p of parts) {
    all.set(p, at);
    at += p.length;
  }
  return all.buffer;
}

// Errors made inside the page's realm are not instances of ours.
const isError = (e) => Object.prototype.toString.call(e) === '[object Error]';
const tick = () => new Promise((r) => setTimeout(r, 0));
const tests = [];
const test = (name, fn) => tests.push([name, fn]);

test('invoke sends the token, the name and the arguments, and answers once', async () => {
  const p = page();
  const result = p.bridge.invoke('ping');
  const call = JSON.parse(p.posted[0].text);
  assert.deepEqual(call, { t: 'tok', cmd: 'ping', args: {} });
  p.posted[0].resolve('o"pong"');
  assert.equal(await result, 'pong');
});

test('a command error rejects with its text; a bridge failure with an Error', async () => {
  const p = page();
  const failed = p.bridge.invoke('x', { a: 1 });
  p.posted[0].resolve('e"no such pane"');
  await assert.rejects(failed, (e) => e === 'no such pane');
  const refused = p.bridge.invoke('x');
  p.posted[1].resolve('xbridge: call refused');
  await assert.rejects(refused, (e) => isError(e) && e.message === 'bridge: call refused');
  const broken = p.bridge.invoke('x');
  p.posted[2].reject('web view gone');
  await assert.rejects(broken, (e) => isError(e));
  const nulls = p.bridge.invoke('x');
  p.posted[3].resolve('onull');
  assert.equal(await nulls, null);
});

test('a channel travels as {"__channel": id}', async () => {
  const p = page();
  const a = new p.bridge.Channel();
  const b = new p.bridge.Channel();
  p.bridge.invoke('create_session', { onEvent: b });
  assert.notEqual(a.id, b.id);
  assert.deepEqual(JSON.parse(p.posted[0].text).args, { onEvent: { __channel: b.id } });
});

test('early messages wait for their predecessors; the end marker waits for all', async () => {
  const p = page();
  const seen = [];
  const ch = new p.bridge.Channel();
  ch.onmessage = (m) => seen.push(m.n);
  p.send([1, ch.id, 2, '{"n":2}'], [3, ch.id, 4, '']);
  await tick();
  p.send([1, ch.id, 0, '{"n":0}']);
  await tick();
  assert.deepEqual(seen, [0]);
  p.send([1, ch.id, 3, '{"n":3}'], [1, ch.id, 1, '{"n":1}']);
  await tick();
  assert.deepEqual(seen, [0, 1, 2, 3]);
  // Released after its four messages: anything later for it is dropped.
  p.send([1, ch.id, 4, '{"n":4}']);
  await tick();
  assert.deepEqual(seen, [0, 1, 2, 3]);
});

test('Output bytes arrive as a byte array; other records as JSON', async () => {
  const p = page();
  const seen = [];
  const ch = new p.bridge.Channel((m) => seen.push(m));
  p.send([2, ch.id, 0, new Uint8Array([104, 105, 0, 255])], [1, ch.id, 1, '{"type":"Exit","data":{"code":1}}']);
  await tick();
  assert.equal(seen[0].type, 'Output');
  assert.deepEqual([...seen[0].data], [104, 105, 0, 255]);
  assert.deepEqual(seen[1], { type: 'Exit', data: { code: 1 } });
});

test("the web extension's road: batches fed as byte arrays, in order with the pulls", async () => {
  const p = page();
  const seen = [];
  const ch = new p.bridge.Channel((m) => seen.push(m));
  const feed = p.window.__QUORVANE_FRAMES_key;
  assert.equal(typeof feed, 'function');
  feed(new Uint8Array(pack([[1, ch.id, 1, '"second"']])));
  p.send([1, ch.id, 0, '"first"']);
  await tick();
  feed(new Uint8Array(pack([[2, ch.id, 2, new Uint8Array([7, 8])]])));
  assert.deepEqual(seen.slice(0, 2), ['first', 'second']);
  assert.deepEqual([...seen[2].data], [7, 8]);
  // The page cannot swap the function for another.
  assert.throws(() => {
    p.window.__QUORVANE_FRAMES_key = () => {};
  }, TypeError);
  assert.equal(p.window.__QUORVANE_FRAMES_key, feed);
});

const earlyReads = ['get_auth_state', 'get_all_settings', 'get_keybindings'];

test('the start-up reads are asked for at once and answered to the first call of each', async () => {
  const p = page();
  assert.deepEqual(p.early.map((c) => JSON.parse(c.text)), earlyReads.map((cmd) => ({ t: 'tok', cmd, args: {} })));
  // The page's call can come before or after the answer.
  p.early[0].resolve('o{"status":"signed_out"}');
  const auth = p.bridge.invoke('get_auth_state', {});
  const settings = p.bridge.invoke('get_all_settings');
  p.early[1].resolve('o{"theme":"dark"}');
  assert.deepEqual(await auth, { status: 'signed_out' });
  assert.deepEqual(await settings, { theme: 'dark' });
  // An error is the caller's, as it would have been asked for then.
  p.early[2].resolve('e"database is locked"');
  await assert.rejects(p.bridge.invoke('get_keybindings'), (e) => e === 'database is locked');
  assert.equal(p.posted.length, 0);
  // Each answer is handed out once: the next call asks again.
  const again = p.bridge.invoke('get_auth_state', {});
  assert.equal(JSON.parse(p.posted[0].text).cmd, 'get_auth_state');
  p.posted[0].resolve('o{"status":"signed_in"}');
  assert.deepEqual(await again, { status: 'signed_in' });
});

test('a held answer is not handed out with arguments, nor once the start-up script is over', async () => {
  const p = page();
  for (const c of p.early) c.resolve('o"held"');
  p.bridge.invoke('get_all_settings', { key: 'theme' });
  assert.deepEqual(JSON.parse(p.posted[0].text).args, { key: 'theme' });
  // Nor later without them: the held one went with that call.
  p.bridge.invoke('get_all_settings');
  assert.equal(p.posted.length, 2);
  p.contentLoaded();
  const late = p.bridge.invoke('get_keybindings');
  assert.equal(JSON.parse(p.posted[2].text).cmd, 'get_keybindings');
  p.posted[2].resolve('o[]');
  assert.deepEqual(await late, []);
  // A command that is not read ahead is always asked for.
  p.bridge.invoke('get_terminal_presets');
  assert.equal(JSON.parse(p.posted[3].text).cmd, 'get_terminal_presets');
});

test('answers nobody takes, refusals included, reject unheard', async () => {
  const p = page();
  const unheard = [];
  const onUnhandled = (e) => unheard.push(e);
  process.on('unhandledRejection', onUnhandled);
  p.early[0].resolve('xbridge: call refused');
  p.early[1].reject('web view gone');
  p.early[2].resolve('e"no such table"');
  p.contentLoaded();
  await tick();
  await tick();
  process.off('unhandledRejection', onUnhandled);
  assert.deepEqual(unheard, []);
});

// A frame of the same origin can list the window's properties and its
// fetched addresses; neither may hold what lets it make calls.
test('the call token is in no property name and no fetched address', async () => {
  const p = page();
  await tick();
  assert.ok(p.fetched.length > 0);
  for (const text of [...Object.getOwnPropertyNames(p.window), ...p.fetched]) assert.ok(!text.includes('tok'), text);
});

test('listen delivers events until it is ended', async () => {
  const p = page();
  const got = [];
  const stop = await p.bridge.listen('fs:changed', (e) => got.push(e));
  p.send([4, 0, 0, '["fs:changed",["/a"]]'], [4, 0, 0, '["other",1]']);
  await tick();
  assert.equal(got.length, 1);
  assert.equal(got[0].event, 'fs:changed');
  assert.deepEqual(got[0].payload, ['/a']);
  stop();
  p.send([4, 0, 0, '["fs:changed",["/b"]]']);
  await tick();
  assert.equal(got.length, 1);
});

test('a handler that throws does not stop the channel', async () => {
  const p = page();
  const seen = [];
  const error = console.error;
  console.error = () => {};
  const ch = new p.bridge.Channel((m) => {
    seen.push(m.n);
    if (m.n === 0) throw new Error('boom');
  });
  p.send([1, ch.id, 0, '{"n":0}'], [1, ch.id, 1, '{"n":1}']);
  await tick();
  console.error = error;
  assert.deepEqual(seen, [0, 1]);
});

let failed = 0;
for (const [name, fn] of tests) {
  try {
    await fn();
    console.log(`ok   ${name}`);
  } catch (e) {
    failed++;
    console.log(`FAIL ${name}\n${e.stack}`);
  }
}
process.exit(failed ? 1 : 0);

// The page's end of the script bridge, put into the main frame of window
// "main" before the page's own scripts. It offers window.__QUORVANE__:
//   invoke(cmd, args)   -> Promise of the value; rejects with the command's
//                          error as it gave it, or with an Error when the
//                          bridge itself failed
//   new Channel(onmessage?)  a per-call stream; pass it inside args, where it
//                          travels as {"__channel": id}; messages reach
//                          onmessage once each, in the order sent
//   listen(event, handler)   -> Promise of a function that stops listening;
//                          handler receives {event, id, payload}
// Output records of terminal channels arrive as {type: "Output", data:
// Uint8Array}. The call token below lives in this closure alone: the pull
// address and the frames function carry a key of their own, so neither the
// window's properties nor its fetched addresses give the token away.
(function () {
  'use strict';
  if (window !== window.top || window.__QUORVANE__) return;
  const TOKEN = '@TOKEN@';
  const PULL = '@PULL@';
  const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.quorvane;
  if (!handler) return;
  const post = handler.postMessage.bind(handler);
  const decoder = new TextDecoder();

  function send(cmd, args) {
    let text;
    try {
      text = JSON.stringify({ t: TOKEN, cmd: String(cmd), args: args == null ? {} : args });
    } catch (e) {
      return Promise.reject(e instanceof Error ? e : new Error(String(e)));
    }
    return post(text).then(
      (answer) => {
        const kind = answer.charCodeAt(0);
        if (kind === 111 /* o */) return JSON.parse(answer.slice(1));
        if (kind === 101 /* e */) throw JSON.parse(answer.slice(1));
        throw new Error(answer.slice(1));
      },
      (error) => {
        throw error instanceof Error ? error : new Error(String(error));
      },
    );
  }

  // The interface's first reads, asked for before its script has even been
  // parsed, so their answers wait for it instead of the other way round.
  // Each answer goes to the first call of its command without arguments,
  // only while the start-up script runs: the page writes nothing before
  // these reads, and nothing else changes what they read in that time.
  // Only reads the start-up script itself makes: one it makes later (the
  // terminal presets, after the settings' answer) would be read twice.
  const early = new Map();
  for (const cmd of ['get_auth_state', 'get_all_settings', 'get_keybindings']) {
    const answer = send(cmd, {});
    answer.catch(() => {}); // an answer nobody takes rejects unheard
    early.set(cmd, answer);
  }
  document.addEventListener('DOMContentLoaded', () => early.clear(), { once: true });

  function invoke(cmd, args) {
    const held = early.get(cmd);
    if (held !== undefined) {
      early.delete(cmd);
      if (args == null || (typeof args === 'object' && Object.keys(args).length === 0)) return held;
    }
    return send(cmd, args);
  }

  const channels = new Map();
  // Channels of an earlier page of this window may still be sending; ids
  // that start anywhere keep their messages away from this page's channels.
  let nextChannel = (crypto.getRandomValues(new Uint32Array(1))[0] % 0x7fff0000) + 1;

  class Channel {
    constructor(onmessage) {
      this.id = nextChannel++;
      this.onmessage = typeof onmessage === 'function' ? onmessage : () => {};
      this._next = 0;
      this._held = null;
      this._end = -1;
      channels.set(this.id, this);
    }
    toJSON() {
      return { __channel: this.id };
    }
    _hand(message) {
      this._next++;
      try {
        this.onmessage(message);
      } catch (e) {
        console.error(e);
      }
    }
    _deliver(index, message) {
      if (index === this._next) {
        this._hand(message);
        if (this._held !== null) {
          while (this._held.has(this._next)) {
            const m = this._held.get(this._next);
            this._held.delete(this._next);
            this._hand(m);
          }
        }
      } else if (index > this._next) {
        if (this._held === null) this._held = new Map();
        this._held.set(index, message);
      }
      this._release();
    }
    _ended(count) {
      this._end = count;
      this._release();
    }
    _release() {
      if (this._end >= 0 && this._next >= this._end) channels.delete(this.id);
    }
  }

  const listeners = new Map();
  let nextListener = 1;
  function listen(event, callback) {
    const id = nextListener++;
    if (!listeners.has(event)) listeners.set(event, new Map());
    listeners.get(event).set(id, callback);
    return Promise.resolve(() => {
      const set = listeners.get(event);
      if (set) set.delete(id);
    });
  }
  function emitLocal(event, payload) {
    const set = listeners.get(event);
    if (!set) return;
    for (const [id, callback] of [...set]) {
      try {
        callback({ event, id, payload });
      } catch (e) {
        console.error(e);
      }
    }
  }

  function dispatch(buffer) {
    const view = new DataView(buffer);
    const bytes = new Uint8Array(buffer);
    let at = 0;
    while (at + 20 <= buffer.byteLength) {
      const kind = view.getUint32(at, true);
      const channel = view.getUint32(at + 4, true);
      const index = view.getUint32(at + 8, true) + view.getUint32(at + 12, true) * 4294967296;
      const length = view.getUint32(at + 16, true);
      const body = bytes.subarray(at + 20, at + 20 + length);
      at += 20 + length;
      if (kind === 4) {
        const [event, payload] = JSON.parse(decoder.decode(body));
        emitLocal(event, payload);
        continue;
      }
      const target = channels.get(channel);
      if (!target) continue;
      if (kind === 1) target._deliver(index, JSON.parse(decoder.decode(body)));
      else if (kind === 2) target._deliver(index, { type: 'Output', data: body });
      else if (kind === 3) target._ended(index);
    }
  }

  // Batches of frames come by one of two roads: the program's web extension
  // calls this function with a Uint8Array (the fast one), or they answer
  // the pulls below. The first pull tells the program the page listens.
  const feed = (bytes) => dispatch(bytes.buffer);
  Object.defineProperty(window, '@FEED@', {
    value: feed,
    writable: false,
    configurable: false,
    enumerable: false,
  });

  async function pump() {
    for (;;) {
      try {
        const response = await fetch(PULL, { cache: 'no-store' });
        if (!response.ok) throw new Error('bridge pull failed: ' + response.status);
        dispatch(await response.arrayBuffer());
      } catch (e) {
        console.error(e);
        await new Promise((resolve) => setTimeout(resolve, 100));
      }
    }
  }

  Object.defineProperty(window, '__QUORVANE__', {
    value: Object.freeze({ invoke, Channel, listen }),
    writable: false,
    configurable: false,
    enumerable: false,
  });
  pump();
})();

// Put into the page before its scripts: window.__QUORVANE__ over the relay's
// bindings. __quorvaneRelayInvoke(cmd, args) answers {ok} or {err} as JSON text; the relay
// calls window.__quorvaneRelayDeliver(lines) with channel and event lines.
(() => {
  // Only the interface itself has the bridge, not the frames it shows.
  if (window !== window.top) return;
  const channels = new Map();
  const listeners = new Map();
  let nextChannel = 1;
  let nextListener = 1;

  class Channel {
    constructor(onmessage) {
      this.id = nextChannel++;
      this.onmessage = typeof onmessage === 'function' ? onmessage : () => {};
      this.next = 0;
      this.held = new Map();
      channels.set(this.id, this);
    }
    toJSON() {
      return { __channel: this.id };
    }
    deliver(index, message) {
      this.held.set(index, message);
      while (this.held.has(this.next)) {
        const m = this.held.get(this.next);
        this.held.delete(this.next);
        this.next++;
        try {
          this.onmessage(m);
        } catch (e) {
          console.error(e);
        }
      }
    }
  }

  // Output bytes travel as base64 text and reach the handler as a Uint8Array.
  const decode = (text) =>
    typeof Uint8Array.fromBase64 === 'function'
      ? Uint8Array.fromBase64(text)
      : Uint8Array.from(atob(text), (c) => c.charCodeAt(0));

  window.__quorvaneRelayDeliver = (lines) => {
    for (const line of lines) {
      const m = line.message;
      if (m && m.type === 'Output' && m.data && typeof m.data.b64 === 'string') m.data = decode(m.data.b64);
      if ('channel' in line) {
        const channel = channels.get(line.channel);
        if (channel === undefined) continue;
        if (line.end) channels.delete(line.channel);
        else channel.deliver(line.index, line.message);
      } else if ('event' in line) {
        for (const [id, handler] of [...(listeners.get(line.event) ?? [])]) {
          try {
            handler({ event: line.event, id, payload: line.payload });
          } catch (e) {
            console.error(e);
          }
        }
      }
    }
  };

  window.__QUORVANE__ = Object.freeze({
    Channel,
    async invoke(cmd, args) {
      const answer = JSON.parse(
        await window.__quorvaneRelayInvoke(cmd, JSON.parse(JSON.stringify(args ?? {}))),
      );
      if ('ok' in answer) return answer.ok;
      throw answer.err;
    },
    listen(event, handler) {
      const id = nextListener++;
      if (!listeners.has(event)) listeners.set(event, new Map());
      listeners.get(event).set(id, handler);
      return Promise.resolve(() => listeners.get(event)?.delete(id));
    },
  });
})();

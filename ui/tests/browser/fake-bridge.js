// Put into the page before its scripts: a scripted window.__QUORVANE__.
// The test calls window.__installFakeBridge(setup) right after it with
// { answers: {command: value}, failures: {command: text}, held: [command] };
// a held command answers only after window.__fake.release(command).
// Commands with neither answer fail the way the native side does for a
// command that is not built yet. window.__fake records calls and emits events.
window.__installFakeBridge = (script) => {
  const calls = [];
  const listeners = new Map();
  let nextChannel = 1;
  let nextListener = 1;
  class Channel {
    constructor(onmessage) {
      this.id = nextChannel++;
      this.onmessage = typeof onmessage === 'function' ? onmessage : () => {};
    }
    toJSON() {
      return { __channel: this.id };
    }
  }
  const answers = script.answers ?? {};
  const failures = script.failures ?? {};
  const held = new Map((script.held ?? []).map((cmd) => [cmd, []]));
  window.__fake = {
    calls,
    emit(event, payload = null) {
      for (const [id, handler] of [...(listeners.get(event) ?? [])]) handler({ event, id, payload });
    },
    release(command) {
      const waiting = held.get(command) ?? [];
      held.delete(command);
      for (const resume of waiting) resume();
    },
    answer(command, value) {
      answers[command] = value;
      delete failures[command];
    },
  };
  window.__QUORVANE__ = Object.freeze({
    Channel,
    async invoke(cmd, args) {
      calls.push({ cmd, args: JSON.parse(JSON.stringify(args ?? {})) });
      if (held.has(cmd)) await new Promise((resume) => held.get(cmd).push(resume));
      if (cmd in failures) throw failures[cmd];
      if (cmd in answers) return structuredClone(answers[cmd]);
      throw `command ${cmd} is not available yet`;
    },
    listen(event, handler) {
      const id = nextListener++;
      if (!listeners.has(event)) listeners.set(event, new Map());
      listeners.get(event).set(id, handler);
      return Promise.resolve(() => listeners.get(event)?.delete(id));
    },
  });
};

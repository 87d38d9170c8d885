// A quorvane-host child spoken to over its JSON-line protocol.
import { spawn } from 'node:child_process';
import { createInterface } from 'node:readline';

export class Host {
  /**
   * Starts `hostPath` with QUORVANE_DATA_DIR = dataDir and HOME = home.
   * `onLine(message)` receives every channel and event line.
   */
  constructor({ hostPath, dataDir, home, onLine = () => {} }) {
    this.onLine = onLine;
    this.pending = new Map();
    this.nextId = 1;
    this.stderr = '';
    this.child = spawn(hostPath, [], {
      env: { ...process.env, QUORVANE_DATA_DIR: dataDir, HOME: home, ASAN_OPTIONS: 'detect_leaks=0' },
      stdio: ['pipe', 'pipe', 'pipe'],
    });
    this.child.stderr.on('data', (chunk) => {
      // Kept short: only the tail helps when a test fails.
      this.stderr = (this.stderr + chunk).slice(-16384);
    });
    this.exited = new Promise((resolve) =>
      this.child.on('exit', (code, signal) => resolve({ code, signal })),
    );
    createInterface({ input: this.child.stdout, crlfDelay: Infinity }).on('line', (line) =>
      this.receive(line),
    );
    this.exited.then(() => {
      for (const { reject } of this.pending.values())
        reject(new Error('quorvane-host exited\n' + this.stderr));
      this.pending.clear();
    });
  }

  receive(line) {
    let message;
    try {
      message = JSON.parse(line);
    } catch {
      return;
    }
    if ('id' in message && ('ok' in message || 'err' in message)) {
      const waiting = this.pending.get(message.id);
      if (waiting === undefined) return;
      this.pending.delete(message.id);
      waiting.resolve(message);
      return;
    }
    this.onLine(message);
  }

  /** Resolves with {ok: value} or {err: text}; rejects when the host is gone. */
  call(cmd, args = {}) {
    const id = this.nextId++;
    return new Promise((resolve, reject) => {
      this.pending.set(id, { resolve, reject });
      this.child.stdin.write(JSON.stringify({ id, cmd, args }) + '\n');
    });
  }

  /** Closes standard input and waits for the exit. */
  async stop() {
    this.child.stdin.end();
    const timer = setTimeout(() => this.child.kill('SIGKILL'), 10000);
    const result = await this.exited;
    clearTimeout(timer);
    return result;
  }
}

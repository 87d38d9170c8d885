// Stand-ins for xterm.js and its addons, which need a canvas and layout
// that jsdom lacks. Tests replace the real modules with these (vi.mock).
type Listener<T> = (value: T) => void;

class Emitter<T> {
  private readonly listeners = new Set<Listener<T>>();
  readonly event = (listener: Listener<T>) => {
    this.listeners.add(listener);
    return { dispose: () => void this.listeners.delete(listener) };
  };
  fire(value: T): void {
    for (const l of [...this.listeners]) l(value);
  }
  get size(): number {
    return this.listeners.size;
  }
}

export class FakeTerminal {
  static instances: FakeTerminal[] = [];
  options: Record<string, unknown>;
  cols = 80;
  rows = 24;
  element: HTMLElement | null = null;
  disposed = false;
  addons: unknown[] = [];
  writes: Uint8Array[] = [];
  /** Write callbacks not yet called; `parseAll()` calls them. */
  unparsed: (() => void)[] = [];
  refreshes: [number, number][] = [];
  pasted: string[] = [];
  selection = '';
  focused = 0;
  keyHandler: ((event: KeyboardEvent) => boolean) | null = null;
  oscHandlers: { id: number; handler: (data: string) => boolean | Promise<boolean> }[] = [];
  linkProviders: unknown[] = [];
  unicode = { activeVersion: '6' };
  lines: string[] = [];
  buffer = {
    active: {
      baseY: 0,
      viewportY: 0,
      cursorY: 0,
      getLine: (y: number) => {
        const text = this.lines[y];
        return text === undefined
          ? undefined
          : { translateToString: (trim?: boolean) => (trim ? text.trimEnd() : text) };
      },
    },
  };
  parser = {
    registerOscHandler: (id: number, handler: (data: string) => boolean | Promise<boolean>) => {
      this.oscHandlers.push({ id, handler });
      return { dispose: () => {} };
    },
  };
  private readonly data = new Emitter<string>();
  private readonly binary = new Emitter<string>();
  private readonly resized = new Emitter<{ cols: number; rows: number }>();
  readonly scrolled = new Emitter<number>();
  readonly onData = this.data.event;
  readonly onBinary = this.binary.event;
  readonly onResize = this.resized.event;
  readonly onScroll = this.scrolled.event;

  constructor(options: Record<string, unknown> = {}) {
    this.options = { ...options };
    FakeTerminal.instances.push(this);
  }
  open(element: HTMLElement): void {
    this.element = element;
  }
  loadAddon(addon: { activate?: (t: unknown) => void }): void {
    this.addons.push(addon);
    addon.activate?.(this);
  }
  write(data: Uint8Array | string, callback?: () => void): void {
    this.writes.push(typeof data === 'string' ? new TextEncoder().encode(data) : data);
    if (callback) this.unparsed.push(callback);
  }
  parseAll(): void {
    while (this.unparsed.length > 0) this.unparsed.shift()?.();
  }
  /** Everything written, decoded. */
  written(): string {
    return this.writes.map((w) => new TextDecoder().decode(w)).join('');
  }
  registerLinkProvider(provider: unknown) {
    this.linkProviders.push(provider);
    return { dispose: () => {} };
  }
  attachCustomKeyEventHandler(handler: (event: KeyboardEvent) => boolean): void {
    this.keyHandler = handler;
  }
  hasSelection(): boolean {
    return this.selection !== '';
  }
  getSelection(): string {
    return this.selection;
  }
  clearSelection(): void {
    this.selection = '';
  }
  paste(text: string): void {
    this.pasted.push(text);
  }
  refresh(start: number, end: number): void {
    this.refreshes.push([start, end]);
  }
  focus(): void {
    this.focused++;
  }
  dispose(): void {
    this.disposed = true;
  }
  /** The user typed `text`. */
  type(text: string): void {
    this.data.fire(text);
  }
  /** The grid changed (as a fit after a font change does). */
  resize(cols: number, rows: number): void {
    this.cols = cols;
    this.rows = rows;
    this.resized.fire({ cols, rows });
  }
  sendBinary(text: string): void {
    this.binary.fire(text);
  }
}

export class FakeFitAddon {
  static proposal: { cols: number; rows: number } | undefined = { cols: 100, rows: 30 };
  fits = 0;
  fit(): void {
    this.fits++;
  }
  proposeDimensions() {
    return FakeFitAddon.proposal;
  }
}

export class FakeSearchAddon {
  calls: { dir: 'next' | 'previous'; term: string; options: unknown }[] = [];
  cleared = 0;
  /** Terms that are found. */
  found = new Set<string>();
  findNext(term: string, options: unknown): boolean {
    this.calls.push({ dir: 'next', term, options });
    return this.found.has(term);
  }
  findPrevious(term: string, options: unknown): boolean {
    this.calls.push({ dir: 'previous', term, options });
    return this.found.has(term);
  }
  clearDecorations(): void {
    this.cleared++;
  }
}

export class FakeWebglAddon {
  static failToLoad = false;
  private readonly loss = new Emitter<void>();
  readonly onContextLoss = this.loss.event;
  disposed = false;
  constructor() {
    if (FakeWebglAddon.failToLoad) throw new Error('no WebGL2 context');
  }
  loseContext(): void {
    this.loss.fire();
  }
  dispose(): void {
    this.disposed = true;
  }
}

export class FakeWebLinksAddon {
  constructor(readonly handler: (event: MouseEvent, uri: string) => void) {}
}

export class Plain {}

export function resetFakes(): void {
  FakeTerminal.instances = [];
  FakeFitAddon.proposal = { cols: 100, rows: 30 };
  FakeWebglAddon.failToLoad = false;
}

// Layout pieces jsdom lacks: element sizes, size observation and animation
// frames, under the tests' control.
export class FakeResizeObserver {
  static instances: FakeResizeObserver[] = [];
  readonly targets = new Set<Element>();
  connected = true;
  constructor(private readonly callback: ResizeObserverCallback) {
    FakeResizeObserver.instances.push(this);
  }
  observe(target: Element): void {
    this.targets.add(target);
  }
  unobserve(target: Element): void {
    this.targets.delete(target);
  }
  disconnect(): void {
    this.connected = false;
    this.targets.clear();
  }
  /** Reports a size change of every observed element. */
  static changeAll(): void {
    for (const o of [...FakeResizeObserver.instances])
      if (o.connected && o.targets.size > 0) o.callback([], o as unknown as ResizeObserver);
  }
}

let size = { width: 800, height: 600 };

/** Every element measures `width` x `height` (0 x 0 stands for hidden). */
export function setElementSize(width: number, height: number): void {
  size = { width, height };
}

export function installFakeLayout(): void {
  FakeResizeObserver.instances = [];
  size = { width: 800, height: 600 };
  vi.stubGlobal('ResizeObserver', FakeResizeObserver);
  vi.stubGlobal('requestAnimationFrame', (cb: FrameRequestCallback) => setTimeout(() => cb(0), 0));
  vi.stubGlobal('cancelAnimationFrame', (id: number) => clearTimeout(id));
  vi.spyOn(HTMLElement.prototype, 'clientWidth', 'get').mockImplementation(() => size.width);
  vi.spyOn(HTMLElement.prototype, 'clientHeight', 'get').mockImplementation(() => size.height);
}

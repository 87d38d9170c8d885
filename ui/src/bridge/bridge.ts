// The page's side of the application shell's script bridge. The shell puts
// an object on window.__QUORVANE__; tests install a fake one. Everything in
// the interface reaches the native side through this module or through the
// generated commandBindings, which calls invoke() below.
import { setCommandInvoke, type Channel } from '../bindings';

/** A broadcast event as the bridge hands it to a listener. */
export interface BridgeEvent<T> {
  event: string;
  id: number;
  payload: T;
}

/** One per-call stream: messages reach onmessage once each, in the order sent. */
export interface BridgeChannel<T> extends Channel<T> {
  onmessage: (message: T) => void;
}

export interface Bridge {
  /** Resolves with the command's value; rejects with its error text, or with an Error when the bridge failed. */
  invoke(command: string, args: Record<string, unknown>): Promise<unknown>;
  Channel: new <T>(onmessage?: (message: T) => void) => BridgeChannel<T>;
  /** Resolves to the function that ends the listening. */
  listen<T>(event: string, handler: (event: BridgeEvent<T>) => void): Promise<() => void>;
}

declare global {
  interface Window {
    __QUORVANE__?: Bridge;
  }
}

let installed: Bridge | null = null;

/** Makes `bridge` the one the interface talks to, including commandBindings. */
export function installBridge(bridge: Bridge): void {
  installed = bridge;
  setCommandInvoke((command, args) => bridge.invoke(command, args));
}

/** The shell's bridge when the page runs inside the program, else null. */
export function installShellBridge(): Bridge | null {
  const bridge = window.__QUORVANE__ ?? null;
  if (bridge !== null) installBridge(bridge);
  return bridge;
}

function current(): Bridge {
  if (installed === null) throw new Error('the command bridge is not installed');
  return installed;
}

/** Invokes a command or plugin operation by its name ("plugin:opener|open_url"). */
export function invoke<T = unknown>(command: string, args: Record<string, unknown> = {}): Promise<T> {
  try {
    return current().invoke(command, args) as Promise<T>;
  } catch (e) {
    return Promise.reject(e);
  }
}

/** A channel for one call; set its handler before passing it. */
export function createChannel<T>(onmessage?: (message: T) => void): BridgeChannel<T> {
  const BridgeChannelClass = current().Channel;
  return new BridgeChannelClass<T>(onmessage);
}

/** Listens to a broadcast event for as long as the returned function is not called. */
export function listen<T>(event: string, handler: (event: BridgeEvent<T>) => void): Promise<() => void> {
  try {
    return current().listen(event, handler);
  } catch (e) {
    return Promise.reject(e);
  }
}

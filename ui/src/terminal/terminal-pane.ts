// One xterm.js terminal wired to one shell session of the native side:
// output from the session's channel, input through write_session, size
// changes through resize_session, and kill_session when the pane goes.
import type { IClipboardProvider } from '@xterm/addon-clipboard';
import type { FitAddon } from '@xterm/addon-fit';
import type { SearchAddon } from '@xterm/addon-search';
import type { SerializeAddon } from '@xterm/addon-serialize';
import type { WebLinksAddon } from '@xterm/addon-web-links';
import type { WebglAddon } from '@xterm/addon-webgl';
import type { Terminal } from '@xterm/xterm';
import '@xterm/xterm/css/xterm.css';
import { commandBindings, createChannel, type BridgeChannel, type TerminalEvent } from '../bridge';
import { useSettingsStore, type StoredTerminalPreset } from '../settings/settings-store';
import { mendEraseAbove } from './erase-above';
import { guardInputMethodCommits } from './input-method-guard';
import { installLinkHover } from './link-hover';
import { OutputWriter } from './output-writer';
import { ParseReporter } from './parse-reporter';
import { ScreenLine } from './screen-line';
import { eraseUnitOf } from './erase-units';
import { shellLineShadows } from './shell-line-shadow';
import { clampScrollback, fontFamilyFor, paletteFor, resolveTheme } from './terminal-appearance';
import { commandFinishedListeners, terminalPaneHooks, type AutoTriggerState } from './terminal-hooks';
import { activateWebLink, filePathLinkProvider } from './terminal-links';
import { terminalModeTrackers } from './terminal-mode-tracker';
import { guardPasteEvents, pasteInto, readClipboardText } from './terminal-paste';
import { TerminalRegistry } from './terminal-registry';

export interface TerminalPaneAddons {
  fit: FitAddon;
  search: SearchAddon;
  webLinks: WebLinksAddon;
  serialize: SerializeAddon;
  /** Null while the default renderer draws. */
  webgl: WebglAddon | null;
}

export interface TerminalPaneHandle {
  terminal: Terminal;
  addons: TerminalPaneAddons;
  sessionId: string;
  channel: BridgeChannel<TerminalEvent>;
  /**
   * Settles to the folders when the session started elsewhere than asked
   * (the asked folder is gone, so the native side fell back), else null.
   */
  startedElsewhere: Promise<StartedElsewhere | null>;
  /** Tears the pane down and ends its session; a second call does nothing. */
  dispose(): void;
}

export interface StartedElsewhere {
  requested: string;
  actual: string;
}

/** Where session `id` of `workspaceId` really started, when that is not `requested`; null when it is or unknown. */
async function startedElsewhereOf(
  workspaceId: string,
  id: string,
  requested: string | null,
): Promise<StartedElsewhere | null> {
  if (requested === null || requested === '') return null;
  try {
    const answer = await commandBindings.listSessions(workspaceId);
    if (answer.status !== 'ok') return null;
    const actual = answer.data.find((row) => row.pane_id === id)?.cwd;
    return actual === undefined || actual === requested ? null : { requested, actual };
  } catch {
    return null;
  }
}

/** The grid when the container proposes none. */
export const kDefaultCols = 80;
export const kDefaultRows = 24;
/** A burst of size changes gives one fit and one resize_session after its last change. */
export const kFitDelayMs = 50;
export const kResizeDelayMs = 150;
/** Quiet time after typing before the completion popup may open by itself. */
export const kAutoTriggerDelayMs = 300;

export interface SessionStart {
  cwd: string | null;
  command: string | null;
  env: Record<string, string> | null;
}

/**
 * The folder, start command and environment of a new session. A chosen
 * preset overrides the given folder; an auto-applied one fills it only
 * when none was given.
 */
export function chooseSessionStart(
  presets: StoredTerminalPreset[],
  cwd: string | null,
  presetId: string | null,
): SessionStart {
  const start: SessionStart = { cwd, command: null, env: null };
  const chosen = presetId !== null;
  const preset = chosen ? presets.find((p) => p.id === presetId) : presets.find((p) => p.autoApply);
  if (preset === undefined) return start;
  if (preset.command !== '') start.command = preset.command;
  if (Object.keys(preset.env ?? {}).length > 0) start.env = { ...preset.env };
  if (preset.cwd !== '' && (chosen || cwd === null || cwd === '')) start.cwd = preset.cwd;
  return start;
}

/** Output bytes as the terminal takes them: the window gives a Uint8Array, the host a list of numbers. */
export function outputBytes(data: ArrayLike<number>): Uint8Array {
  return data instanceof Uint8Array ? data : Uint8Array.from(data);
}

const encoder = new TextEncoder();

// OSC 52 clipboard: the pane may set the system clipboard; a program asking
// to read it gets no answer.
const clipboardProvider: IClipboardProvider = {
  readText: () => '',
  writeText: (selection, text) => {
    if (selection !== 'c') return;
    return navigator.clipboard.writeText(text).catch((error: unknown) => {
      console.error('[terminal] Clipboard write failed:', error);
    });
  },
};

function logFailure(what: string) {
  return (result: { status: 'ok' } | { status: 'error'; error: string }) => {
    if (result.status === 'error') console.error(`[terminal] ${what} failed:`, result.error);
  };
}

function logRejection(what: string) {
  return (error: unknown) => console.error(`[terminal] ${what} failed:`, error);
}

/** Sends input bytes to a session; a failure is logged, never thrown. */
export function sendToSession(sessionId: string, bytes: number[]): void {
  TerminalRegistry.getScreenLine(sessionId)?.noteInput();
  commandBindings
    .writeSession(sessionId, bytes)
    .then(logFailure('write_session'), logRejection('write_session'));
}

function nextFrame(): Promise<void> {
  return new Promise((resolve) => requestAnimationFrame(() => resolve()));
}

type XtermKit = typeof import('./xterm-kit');
let xtermKit: Promise<XtermKit> | null = null;

/** The terminal's code, loaded by the first pane; a failed load is tried again by the next. */
function loadXtermKit(): Promise<XtermKit> {
  xtermKit ??= import('./xterm-kit').catch((error: unknown) => {
    xtermKit = null;
    throw error;
  });
  return xtermKit;
}

/**
 * Whether the web view composites the page, which it does only where it may
 * use the GPU. Without compositing a WebGL canvas's new frame reaches the
 * screen only with the next other damage (a key, a click), so panes draw
 * through the DOM renderer there. WebKit matches this query only while it
 * composites, whichever road turned compositing off.
 */
function pageComposited(): boolean {
  return typeof window.matchMedia === 'function' && window.matchMedia('(-webkit-transform-3d)').matches;
}

function loadWebgl(kit: XtermKit, terminal: Terminal, addons: TerminalPaneAddons): void {
  if (!pageComposited()) return;
  try {
    const webgl = new kit.WebglAddon();
    webgl.onContextLoss(() => {
      webgl.dispose();
      if (addons.webgl === webgl) addons.webgl = null;
    });
    terminal.loadAddon(webgl);
    addons.webgl = webgl;
  } catch {
    console.warn('WebGL addon failed to load, using DOM renderer');
  }
}

/**
 * Builds a terminal in `container` and starts its session. Resolves to the
 * pane's handle; rejects with Error(text of create_session's refusal), or
 * with the bridge's failure, after disposing the terminal.
 */
export async function createTerminalPane(
  container: HTMLElement,
  workspaceId: string,
  cwd: string | null,
  presetId: string | null,
  onOpened?: (terminal: Terminal) => void,
): Promise<TerminalPaneHandle> {
  const kit = await loadXtermKit();
  const settings = useSettingsStore.getState();
  const scrollback = clampScrollback(settings.terminalScrollbackLines);
  const terminal = new kit.Terminal({
    fontFamily: fontFamilyFor(settings.terminalFontFamily),
    fontSize: settings.terminalFontSize,
    theme: paletteFor(resolveTheme(settings.theme)),
    allowProposedApi: true,
    cursorBlink: true,
    scrollback,
  });

  let sessionId: string | null = null;
  let disposed = false;
  const reporter = new ParseReporter((total) => {
    if (sessionId === null) return Promise.resolve();
    return commandBindings
      .reportOutputParsed(sessionId, total, terminal.options.scrollback ?? scrollback)
      .then(logFailure('report_output_parsed'), logRejection('report_output_parsed'));
  });
  // Made before any output can come, so that no prompt mark is missed.
  const screenLine = new ScreenLine(terminal);
  const writer = new OutputWriter((data, parsed) =>
    terminal.write(data, () => {
      reporter.parsed(data.length);
      screenLine.noteOutputParsed(data.length);
      parsed();
    }),
  );
  const show = (bytes: Uint8Array) => {
    screenLine.noteOutputArrived(bytes.length);
    writer.push(bytes);
  };
  // The next Output brings the terminal to the shell's screen anew.
  let catchUpNext = false;
  const cleanups: (() => void)[] = [
    () => reporter.dispose(),
    () => writer.dispose(),
    () => terminal.dispose(),
  ];
  const teardown = () => {
    for (const cleanup of cleanups.splice(0).reverse()) cleanup();
  };

  let addons: TerminalPaneAddons;
  try {
    terminal.open(container);
    cleanups.push(installLinkHover(terminal));
    cleanups.push(guardPasteEvents(container, terminal));
    mendEraseAbove(terminal);
    const imeGuard = guardInputMethodCommits(terminal);
    cleanups.push(() => imeGuard.dispose());
    const fit = new kit.FitAddon();
    terminal.loadAddon(fit);
    terminal.loadAddon(new kit.Unicode11Addon());
    terminal.unicode.activeVersion = '11';
    terminal.loadAddon(new kit.ClipboardAddon(undefined, clipboardProvider));
    // Registered after the addon, so it runs first: a read request ("?") stops here.
    terminal.parser.registerOscHandler(52, (data) => data.split(';')[1] === '?');
    const search = new kit.SearchAddon();
    terminal.loadAddon(search);
    const serialize = new kit.SerializeAddon();
    terminal.loadAddon(serialize);
    const webLinks = new kit.WebLinksAddon(activateWebLink);
    terminal.loadAddon(webLinks);
    terminal.registerLinkProvider(filePathLinkProvider(terminal));
    addons = { fit, search, webLinks, serialize, webgl: null };
    loadWebgl(kit, terminal, addons);

    await nextFrame();
    fit.fit();
  } catch (error) {
    teardown();
    throw error;
  }
  // Keys typed while the shell starts (right after a split, say) wait for
  // the session instead of being lost.
  const early: string[] = [];
  let deliver: ((text: string) => void) | null = null;
  const onData = terminal.onData((text) => (deliver === null ? early.push(text) : deliver(text)));
  cleanups.push(() => onData.dispose());
  onOpened?.(terminal);
  const proposed = addons.fit.proposeDimensions();
  const cols = proposed !== undefined && proposed.cols > 0 ? proposed.cols : kDefaultCols;
  const rows = proposed !== undefined && proposed.rows > 0 ? proposed.rows : kDefaultRows;

  const start = chooseSessionStart(settings.terminalPresets, cwd, presetId);

  const channel = createChannel<TerminalEvent>((event) => {
    if (disposed) return;
    switch (event.type) {
      case 'Output': {
        const bytes = outputBytes(event.data);
        const tracker = sessionId !== null ? terminalModeTrackers.get(sessionId) : undefined;
        if (catchUpNext) {
          catchUpNext = false;
          reporter.caughtUp();
          tracker?.resync();
        }
        const ended = tracker?.commandsFinished ?? 0;
        tracker?.consumeOutput(bytes);
        if (sessionId !== null && (tracker?.commandsFinished ?? 0) !== ended)
          for (const listener of [...commandFinishedListeners]) listener(sessionId);
        show(bytes);
        return;
      }
      case 'CatchUp':
        catchUpNext = true;
        reporter.waitForCatchUp();
        return;
      case 'Exit':
        show(encoder.encode(`\r\n[Process exited with code ${event.data.code}]\r\n`));
        return;
      case 'CwdChanged':
        if (sessionId !== null) TerminalRegistry.updateCwd(sessionId, event.data.cwd);
        return;
      default:
        return;
    }
  });

  let created;
  try {
    created = await commandBindings.createSession(
      workspaceId,
      cols,
      rows,
      start.cwd,
      start.command,
      start.env,
      channel,
    );
  } catch (error) {
    teardown();
    throw error;
  }
  if (created.status === 'error') {
    teardown();
    throw new Error(created.error);
  }
  const id = created.data;
  sessionId = id;

  TerminalRegistry.register(id, terminal, addons.fit);
  TerminalRegistry.setScreenLine(id, screenLine);
  if (start.cwd !== null && start.cwd !== '') TerminalRegistry.updateCwd(id, start.cwd);
  const model = shellLineShadows.register(id);
  const tracker = terminalModeTrackers.register(id);
  cleanups.push(() => {
    TerminalRegistry.unregister(id);
    shellLineShadows.unregister(id);
    terminalModeTrackers.unregister(id);
  });
  // Both models exist now, before the first Output record can arrive.
  commandBindings.signalChannelReady(id).catch(logRejection('signal_channel_ready'));
  const startedElsewhere = startedElsewhereOf(workspaceId, id, start.cwd);
  void startedElsewhere.then((moved) => {
    if (moved !== null && !disposed) TerminalRegistry.updateCwd(id, moved.actual);
  });

  commandBindings
    .detectShell()
    .then((result) => {
      if (result.status !== 'ok') console.error('[terminal] detect_shell failed:', result.error);
      else {
        TerminalRegistry.setShell(id, result.data);
        model.unit = eraseUnitOf(result.data);
      }
    })
    .catch(logRejection('detect_shell'));

  const autoTrigger: AutoTriggerState = { lastFiredLine: null };
  let autoTriggerTimer: ReturnType<typeof setTimeout> | undefined;
  cleanups.push(() => clearTimeout(autoTriggerTimer));
  cleanups.push(() => terminalPaneHooks.closeFor?.(id));

  const send = (bytes: number[]) => sendToSession(id, bytes);
  deliver = (text) => {
    // Keys typed into a full-screen program or a running command are no part
    // of the shell's next line ("q" quitting a pager would be its first word).
    if (!tracker.keysGoToProgram()) model.consumeInput(text);
    terminalPaneHooks.markLineDirty?.(id);
    clearTimeout(autoTriggerTimer);
    autoTriggerTimer = setTimeout(() => {
      terminalPaneHooks.autoTrigger?.(id, autoTrigger);
      terminalPaneHooks.aiCommandAutoTrigger?.(id, autoTrigger);
    }, kAutoTriggerDelayMs);
    send(Array.from(encoder.encode(text)));
  };
  for (const text of early.splice(0)) deliver(text);
  const onBinary = terminal.onBinary((text) => {
    send(Array.from(text, (c) => c.charCodeAt(0) & 0xff));
  });
  cleanups.push(() => onBinary.dispose());

  const onContextMenu = (event: MouseEvent) => {
    event.preventDefault();
    if (terminal.hasSelection()) {
      const text = terminal.getSelection();
      terminal.clearSelection();
      navigator.clipboard.writeText(text).catch(logRejection('Clipboard write'));
      return;
    }
    void readClipboardText().then((text) => {
      if (!disposed) pasteInto(terminal, text);
    });
  };
  container.addEventListener('contextmenu', onContextMenu);
  cleanups.push(() => container.removeEventListener('contextmenu', onContextMenu));

  let fitTimer: ReturnType<typeof setTimeout> | undefined;
  let resizeTimer: ReturnType<typeof setTimeout> | undefined;
  const observer = new ResizeObserver(() => {
    if (container.clientWidth === 0 || container.clientHeight === 0) return;
    clearTimeout(fitTimer);
    clearTimeout(resizeTimer);
    fitTimer = setTimeout(() => addons.fit.fit(), kFitDelayMs);
    resizeTimer = setTimeout(() => {
      resizeTimer = undefined;
      const size = addons.fit.proposeDimensions();
      if (size === undefined || !(size.cols > 0) || !(size.rows > 0)) return;
      commandBindings
        .resizeSession(id, size.cols, size.rows)
        .then(logFailure('resize_session'), logRejection('resize_session'));
    }, kResizeDelayMs);
  });
  observer.observe(container);
  // A grid changed by something else than the container (a font change
  // refits every terminal) reaches the session too.
  const onResize = terminal.onResize(({ cols, rows }) => {
    if (resizeTimer !== undefined || cols <= 0 || rows <= 0) return;
    resizeTimer = setTimeout(() => {
      resizeTimer = undefined;
      commandBindings
        .resizeSession(id, terminal.cols, terminal.rows)
        .then(logFailure('resize_session'), logRejection('resize_session'));
    }, kResizeDelayMs);
  });
  cleanups.push(() => {
    onResize.dispose();
    observer.disconnect();
    clearTimeout(fitTimer);
    clearTimeout(resizeTimer);
  });
  cleanups.push(() => {
    commandBindings.killSession(id).then(logFailure('kill_session'), logRejection('kill_session'));
  });

  return {
    terminal,
    addons,
    sessionId: id,
    channel,
    startedElsewhere,
    dispose() {
      if (disposed) return;
      disposed = true;
      // In the order the pane was built, backwards: kill_session before the terminal goes.
      teardown();
    },
  };
}

// A session's line model over a real (unopened) xterm.js terminal whose
// screen shows a marked prompt, as a pane with shell integration has.
import type { FitAddon } from '@xterm/addon-fit';
import { Terminal } from '@xterm/xterm';
import type { FakeBridge } from '../../test/fakeBridge';
import { ScreenLine } from '../screen-line';
import { shellLineShadows } from '../shell-line-shadow';
import { TerminalRegistry } from '../terminal-registry';

export const kMarkedPrompt = '\x1b]133;A\x07$ \x1b]133;B\x07';

export interface ScreenPane {
  /** The shell writes `output`. */
  show(output: string | Uint8Array): Promise<void>;
  /** The user types `text`: into the line model, and its echo onto the screen. */
  type(text: string): Promise<void>;
  dispose(): void;
}

/**
 * Registers session `id` with a prompt on its screen. With `bridge`, what
 * goes out through write_session is echoed as the shell would echo plain
 * text.
 */
export async function screenPane(id: string, bridge?: FakeBridge): Promise<ScreenPane> {
  const terminal = new Terminal({ cols: 80, rows: 10, allowProposedApi: true });
  const screen = new ScreenLine(terminal);
  TerminalRegistry.register(id, terminal, {} as FitAddon);
  TerminalRegistry.setScreenLine(id, screen);
  const model = shellLineShadows.register(id);
  const show = (output: string | Uint8Array) => {
    const bytes = typeof output === 'string' ? new TextEncoder().encode(output) : output;
    screen.noteOutputArrived(bytes.length);
    return new Promise<void>((resolve) =>
      terminal.write(bytes, () => {
        screen.noteOutputParsed(bytes.length);
        resolve();
      }),
    );
  };
  bridge?.on('write_session', ({ data }) => {
    void show(Uint8Array.from(data as number[]));
    return null;
  });
  await show(kMarkedPrompt);
  return {
    show,
    async type(text) {
      model.consumeInput(text);
      await show(text);
    },
    dispose() {
      terminal.dispose();
      TerminalRegistry.unregister(id);
      shellLineShadows.unregister(id);
    },
  };
}

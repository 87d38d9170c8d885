// The parts of the action context that belong to surfaces of their own (the
// git panel, the editor, the terminal's find bar): each surface registers its
// handlers once it exists, and both contexts pick them up when they are built.
import type { PaletteActionContext } from './palette-actions';

type HandlerName = {
  [K in keyof PaletteActionContext]-?: undefined extends PaletteActionContext[K] ? K : never;
}[keyof PaletteActionContext];

export type PaletteHandlers = Partial<
  Pick<PaletteActionContext, Exclude<HandlerName, 'activeTabId' | 'focusedPaneId'>>
>;

const registered: PaletteHandlers[] = [];

/** Adds `handlers`, the latest registration winning per name; returns their removal. */
export function registerPaletteHandlers(handlers: PaletteHandlers): () => void {
  registered.push(handlers);
  return () => {
    const i = registered.indexOf(handlers);
    if (i >= 0) registered.splice(i, 1);
  };
}

/** Every registered handler, merged. */
export function paletteHandlers(): PaletteHandlers {
  return Object.assign({}, ...registered) as PaletteHandlers;
}

// The page-wide table of live terminals, keyed by session id.
export type ResolvedTheme = 'light' | 'dark';

export const TerminalRegistry = {
  applyFont(_family: string | null, _size: number): void {},
  applyXtermTheme(_theme: ResolvedTheme): void {},
  applyScrollback(_lines: number): void {},
  getCwd(_id: string): string | null {
    return null;
  },
  focus(_id: string): void {},
};

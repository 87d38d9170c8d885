// Switches fixed when the interface is built: on only for "true" or "1".
export function parseBuildSwitch(text: string | undefined): boolean {
  return text === 'true' || text === '1';
}

/** A user who is not signed in sees only the sign-in screen. */
export const SIGN_IN_REQUIRED = parseBuildSwitch(import.meta.env.VITE_SIGN_IN_REQUIRED as string | undefined);
/** The settings dialog shows its MCP servers section. */
export const MCP_SETTINGS_ENABLED = parseBuildSwitch(
  import.meta.env.VITE_MCP_SETTINGS_ENABLED as string | undefined,
);

// The checks of the settings fields, apart from the screens that show them.
import type { StoredTerminalPreset } from './settings-store';

/** The leading decimal digits of a field as a number, or null when there are none. */
export function leadingInteger(text: string): number | null {
  const match = /^\s*([+-]?\d+)/.exec(text);
  return match === null ? null : Number.parseInt(match[1] ?? '', 10);
}

/** The field's number when it lies within the bounds, else null. */
export function boundedInteger(text: string, min: number, max: number): number | null {
  const n = leadingInteger(text);
  return n !== null && n >= min && n <= max ? n : null;
}

export const kFontFamilyMaxLength = 500;

/** The family a typed text stands for: null (the default font stack) for blanks. */
export function fontFamilyFromText(text: string): string | null {
  const trimmed = text.trim();
  return trimmed === '' ? null : trimmed.slice(0, kFontFamilyMaxLength);
}

export const kMaxEnvRows = 50;
export const kPresetNameMax = 100;
export const kPresetDescriptionMax = 200;

export interface EnvRow {
  key: string;
  value: string;
}

/** What the preset editor holds while it is open. */
export interface PresetDraft {
  name: string;
  description: string;
  command: string;
  cwd: string;
  envVars: EnvRow[];
  icon: string;
  autoApply: boolean;
}

export const presetIcons = [
  'HiComputerDesktop',
  'HiCodeBracket',
  'HiServer',
  'HiCircleStack',
  'HiGlobeAlt',
  'HiBolt',
  'HiBeaker',
  'HiWrench',
  'HiFolderOpen',
  'HiPlay',
  'HiCommandLine',
  'HiCpuChip',
  'HiCloud',
  'HiCog6Tooth',
  'HiRocketLaunch',
] as const;

export const kDefaultPresetIcon = 'HiCommandLine';

export function emptyPresetDraft(): PresetDraft {
  return {
    name: '',
    description: '',
    command: '',
    cwd: '',
    envVars: [],
    icon: kDefaultPresetIcon,
    autoApply: false,
  };
}

export function draftFromPreset(p: StoredTerminalPreset): PresetDraft {
  return {
    name: p.name,
    description: p.description ?? '',
    command: p.command,
    cwd: p.cwd,
    envVars: Object.entries(p.env).map(([key, value]) => ({ key, value })),
    icon: p.icon ?? kDefaultPresetIcon,
    autoApply: p.autoApply,
  };
}

/** The environment of the rows: keys trimmed, empty keys dropped, a later row winning. */
export function envFromRows(rows: EnvRow[]): Record<string, string> {
  const env: Record<string, string> = {};
  for (const row of rows) {
    const key = row.key.trim();
    if (key !== '') env[key] = row.value;
  }
  return env;
}

export type PresetSave = { ok: true; preset: StoredTerminalPreset } | { ok: false; nameError: string };

/** The preset a draft saves as, under `id`; a blank name is refused. */
export function presetFromDraft(draft: PresetDraft, id: string): PresetSave {
  const name = draft.name.trim();
  if (name === '') return { ok: false, nameError: 'Name is required' };
  const preset: StoredTerminalPreset = {
    id,
    name,
    command: draft.command,
    cwd: draft.cwd,
    env: envFromRows(draft.envVars),
    icon: draft.icon,
    autoApply: draft.autoApply,
  };
  const description = draft.description.trim();
  if (description !== '') preset.description = description;
  return { ok: true, preset };
}

/** The list with `preset` in place of the one with its id, or at the end when it is new. */
export function withPreset(
  list: StoredTerminalPreset[],
  preset: StoredTerminalPreset,
): StoredTerminalPreset[] {
  return list.some((p) => p.id === preset.id)
    ? list.map((p) => (p.id === preset.id ? preset : p))
    : [...list, preset];
}

import { useState } from 'react';
import {
  fieldClass,
  FieldWarning,
  useFieldText,
  PaneHeading,
  SettingRow,
  SettingSelect,
  type Choice,
} from '../controls';
import { SettingFailure } from '../setting-failures';
import {
  kFontSizeMax,
  kFontSizeMin,
  kScrollbackMax,
  kScrollbackMin,
  useSettingsStore,
  type TerminalLinkBehavior,
} from '../settings-store';
import { boundedInteger } from '../validation';
import { FontFamilyField } from './FontFamilyField';

const linkChoices: Choice<TerminalLinkBehavior>[] = [
  { value: 'external-browser', label: 'Open in external browser' },
  { value: 'copy-to-clipboard', label: 'Copy URL to clipboard' },
  { value: 'disabled', label: 'Do nothing' },
];

/** A number field checked when it loses focus; a bad value shows `message` and stores nothing. */
function BoundedNumberField({
  id,
  value,
  min,
  max,
  step,
  message,
  onValid,
}: {
  id: string;
  value: number;
  min: number;
  max: number;
  step: number;
  message: string;
  onValid(n: number): void;
}) {
  const [text, setText] = useFieldText(String(value));
  const [warning, setWarning] = useState(false);
  return (
    <div className="flex w-56 flex-col items-end">
      <input
        id={id}
        type="number"
        min={min}
        max={max}
        step={step}
        value={text}
        aria-invalid={warning}
        onChange={(e) => {
          setText(e.target.value);
          setWarning(false);
        }}
        onBlur={() => {
          const n = boundedInteger(text, min, max);
          if (n === null) {
            setWarning(true);
            return;
          }
          setWarning(false);
          setText(String(n));
          if (n !== value) onValid(n);
        }}
        className={`${fieldClass} w-28 text-right`}
      />
      {warning && <FieldWarning>{message}</FieldWarning>}
    </div>
  );
}

export function TerminalPane() {
  const fontSize = useSettingsStore((s) => s.terminalFontSize);
  const scrollback = useSettingsStore((s) => s.terminalScrollbackLines);
  const linkBehavior = useSettingsStore((s) => s.terminalLinkBehavior);
  const store = useSettingsStore.getState;
  return (
    <div>
      <PaneHeading>Terminal</PaneHeading>
      <div className="divide-y divide-[var(--border)]">
        <SettingRow
          label="Font family"
          description="Monospace font for terminal text (leave blank for system default)"
        >
          <FontFamilyField />
          <SettingFailure keys={['terminal_font_family']} />
        </SettingRow>
        <SettingRow
          label="Font size"
          description="Terminal font size in pixels (10-24)"
          htmlFor="settings-font-size"
        >
          <BoundedNumberField
            id="settings-font-size"
            value={fontSize}
            min={kFontSizeMin}
            max={kFontSizeMax}
            step={1}
            message="Font size must be between 10 and 24"
            onValid={(n) => void store().setTerminalFontSize(n)}
          />
          <SettingFailure keys={['terminal_font_size']} />
        </SettingRow>
        <SettingRow
          label="Scrollback lines"
          description="Maximum lines stored in terminal history (1,000 - 50,000)"
          htmlFor="settings-scrollback"
        >
          <BoundedNumberField
            id="settings-scrollback"
            value={scrollback}
            min={kScrollbackMin}
            max={kScrollbackMax}
            step={1000}
            message="Scrollback must be between 1,000 and 50,000"
            onValid={(n) => void store().setTerminalScrollbackLines(n)}
          />
          <SettingFailure keys={['terminal_scrollback_lines']} />
        </SettingRow>
        <SettingRow
          label="Link behavior"
          description="What happens when you click a URL in the terminal"
          htmlFor="settings-link-behavior"
        >
          <SettingSelect
            id="settings-link-behavior"
            value={linkBehavior}
            choices={linkChoices}
            onChange={(b) => void store().setTerminalLinkBehavior(b)}
          />
          <SettingFailure keys={['terminal_link_behavior']} />
        </SettingRow>
      </div>
    </div>
  );
}

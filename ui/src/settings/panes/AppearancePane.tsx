import type { ReactNode } from 'react';
import { fieldClass } from '../controls';
import { SettingFailure } from '../setting-failures';
import { useSettingsStore, type SidebarSide, type Theme } from '../settings-store';

function CardGroup<T extends string>({
  label,
  value,
  cards,
  onChange,
}: {
  label: string;
  value: T;
  cards: { value: T; label: string; swatch?: ReactNode; note?: string }[];
  onChange(next: T): void;
}) {
  return (
    <div role="radiogroup" aria-label={label} className="flex gap-2">
      {cards.map((card) => {
        const checked = card.value === value;
        return (
          <button
            key={card.value}
            type="button"
            role="radio"
            aria-checked={checked}
            onClick={() => onChange(card.value)}
            className={`flex flex-1 flex-col items-start gap-1.5 rounded border p-2 text-left ${checked ? 'border-[var(--ring)] bg-[var(--accent)]' : 'border-[var(--border)] hover:bg-[var(--accent)]'}`}
          >
            {card.swatch}
            <span className="font-medium">{card.label}</span>
            {card.note !== undefined && (
              <span className="text-xs text-[var(--muted-foreground)]">{card.note}</span>
            )}
          </button>
        );
      })}
    </div>
  );
}

// The theme swatches show the two themes' own background colours.
const swatch = (background: string) => (
  <span className="block h-8 w-full rounded border border-[var(--border)]" style={{ background }} />
);

export function AppearancePane() {
  const theme = useSettingsStore((s) => s.theme);
  const sidebarSide = useSettingsStore((s) => s.sidebarSide);
  const reviewDisplayName = useSettingsStore((s) => s.reviewDisplayName);
  const store = useSettingsStore.getState;
  return (
    <div className="flex flex-col gap-5">
      <section>
        <h4 className="mb-2 font-medium">Theme</h4>
        <CardGroup<Theme>
          label="Theme"
          value={theme}
          onChange={(t) => void store().setTheme(t)}
          cards={[
            { value: 'dark', label: 'Dark', swatch: swatch('#151110') },
            { value: 'light', label: 'Light', swatch: swatch('#f5f4f2') },
            {
              value: 'system',
              label: 'System',
              swatch: swatch('linear-gradient(to right, #151110, #f5f4f2)'),
              note: 'Follows your operating system setting',
            },
          ]}
        />
        <SettingFailure keys={['theme']} />
      </section>
      <section>
        <h4 className="mb-2 font-medium">Sidebar position</h4>
        <CardGroup<SidebarSide>
          label="Sidebar position"
          value={sidebarSide}
          onChange={(side) => void store().setSidebarSide(side)}
          cards={[
            { value: 'left', label: 'Left' },
            { value: 'right', label: 'Right' },
          ]}
        />
        <SettingFailure keys={['sidebar_side']} />
      </section>
      <section>
        <label htmlFor="settings-review-name" className="block font-medium">
          Review display name
        </label>
        <p className="mb-2 mt-0.5 text-xs text-[var(--muted-foreground)]">
          Used as the author of editor comments. Falls back to your OS username then &quot;You&quot;.
        </p>
        <input
          id="settings-review-name"
          className={`${fieldClass} w-full`}
          placeholder="Your name"
          value={reviewDisplayName}
          onChange={(e) => void store().setReviewDisplayName(e.target.value)}
        />
      </section>
    </div>
  );
}

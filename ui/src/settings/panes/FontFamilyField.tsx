// The terminal font family: a searchable list of the system's families, or a
// typed name. Without a font list (it failed to load) only typing is offered.
import { useEffect, useRef, useState } from 'react';
import { fieldClass, FieldWarning, useFieldText } from '../controls';
import { cachedFontList, loadFontList } from '../font-list';
import { useSettingsStore } from '../settings-store';
import { fontFamilyFromText, kFontFamilyMaxLength } from '../validation';

export function FontFamilyField() {
  const family = useSettingsStore((s) => s.terminalFontFamily);
  const [mode, setMode] = useState<'list' | 'manual'>('list');
  const [listFailed, setListFailed] = useState(false);
  const [open, setOpen] = useState(false);
  const [fonts, setFonts] = useState<string[] | null>(cachedFontList);
  const [filter, setFilter] = useState('');
  const [typed, setTyped] = useFieldText(family ?? '');
  const popover = useRef<HTMLDivElement>(null);
  const button = useRef<HTMLButtonElement>(null);

  useEffect(() => {
    if (!open || fonts !== null) return;
    let live = true;
    loadFontList().then(
      (list) => live && setFonts(list),
      () => {
        if (!live) return;
        setListFailed(true);
        setMode('manual');
        setOpen(false);
      },
    );
    return () => {
      live = false;
    };
  }, [open, fonts]);

  // A press outside the popover closes it; it is not modal.
  useEffect(() => {
    if (!open) return;
    const onDown = (e: MouseEvent) => {
      const target = e.target as Node;
      if (popover.current?.contains(target) || button.current?.contains(target)) return;
      setOpen(false);
    };
    document.addEventListener('mousedown', onDown);
    return () => document.removeEventListener('mousedown', onDown);
  }, [open]);

  const choose = (name: string) => {
    void useSettingsStore.getState().setTerminalFontFamily(name);
    setOpen(false);
    setFilter('');
  };
  const needle = filter.trim().toLowerCase();
  const shown = fonts?.filter((f) => f.toLowerCase().includes(needle)) ?? [];
  const link = 'text-xs text-[var(--primary)] underline-offset-2 hover:underline';

  return (
    <div className="relative flex w-56 flex-col items-end gap-1">
      {mode === 'list' ? (
        <>
          <button
            ref={button}
            id="settings-font-family"
            type="button"
            aria-haspopup="listbox"
            aria-expanded={open}
            onClick={() => setOpen((o) => !o)}
            className={`${fieldClass} w-full truncate text-left`}
          >
            {family ?? 'Choose font...'}
          </button>
          {open && (
            <div
              ref={popover}
              className="absolute top-8 right-0 z-10 w-64 rounded border border-[var(--border)] bg-[var(--popover)] p-1 shadow-lg"
              onKeyDown={(e) => {
                if (e.key !== 'Escape') return;
                e.stopPropagation();
                setOpen(false);
                button.current?.focus();
              }}
            >
              <input
                autoFocus
                aria-label="Search fonts"
                placeholder="Search fonts..."
                value={filter}
                onChange={(e) => setFilter(e.target.value)}
                className={`${fieldClass} mb-1 w-full`}
              />
              <ul role="listbox" aria-label="Font families" className="max-h-[196px] overflow-y-auto">
                {fonts === null ? (
                  <li className="px-2 py-1 text-xs text-[var(--muted-foreground)]">Loading fonts...</li>
                ) : shown.length === 0 ? (
                  <li className="px-2 py-1 text-xs text-[var(--muted-foreground)]">No fonts found</li>
                ) : (
                  shown.map((name) => (
                    <li key={name} role="option" aria-selected={name === family}>
                      <button
                        type="button"
                        onClick={() => choose(name)}
                        className={`w-full truncate rounded px-2 py-1 text-left hover:bg-[var(--accent)] ${name === family ? 'bg-[var(--accent)] font-medium' : ''}`}
                      >
                        {name}
                      </button>
                    </li>
                  ))
                )}
              </ul>
            </div>
          )}
          <button type="button" className={link} onClick={() => setMode('manual')}>
            Enter manually
          </button>
        </>
      ) : (
        <>
          <input
            id="settings-font-family"
            aria-label="Font family"
            className={`${fieldClass} w-full`}
            placeholder="e.g. Cascadia Code"
            maxLength={kFontFamilyMaxLength}
            value={typed}
            onChange={(e) => setTyped(e.target.value)}
            onBlur={() => {
              const next = fontFamilyFromText(typed);
              setTyped(next ?? '');
              if (next !== family) void useSettingsStore.getState().setTerminalFontFamily(next);
            }}
          />
          {listFailed ? (
            <FieldWarning>Could not load system fonts</FieldWarning>
          ) : (
            <button type="button" className={link} onClick={() => setMode('list')}>
              Choose from list
            </button>
          )}
        </>
      )}
    </div>
  );
}

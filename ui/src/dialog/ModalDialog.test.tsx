import { act, fireEvent, render, screen } from '@testing-library/react';
import { useState } from 'react';
import { describe, expect, it } from 'vitest';
import { ModalDialog } from './ModalDialog';

/** An opener button and its dialog; the dialog may open a second one on top. */
function Harness({ autoFocusField = false }: { autoFocusField?: boolean }) {
  const [outer, setOuter] = useState(false);
  const [inner, setInner] = useState(false);
  return (
    <>
      <button type="button" onClick={() => setOuter(true)}>
        Open
      </button>
      <ModalDialog open={outer} onClose={() => setOuter(false)} label="Outer">
        <input aria-label="Name" autoFocus={autoFocusField} />
        <button type="button" onClick={() => setInner(true)}>
          More
        </button>
        <button type="button">Last</button>
      </ModalDialog>
      <ModalDialog open={inner} onClose={() => setInner(false)} label="Inner">
        <button type="button">Inner button</button>
      </ModalDialog>
    </>
  );
}

const open = (name: string) => {
  const button = screen.getByRole('button', { name });
  act(() => button.focus());
  act(() => button.click());
};
const escape = () =>
  act(() => void fireEvent.keyDown(document.activeElement ?? document.body, { key: 'Escape' }));

describe('the modal dialog', () => {
  it.each([
    ['its first control', false, 'Name'],
    ['the field that asks for it', true, 'Name'],
  ])('takes the keyboard to %s and gives it back to the opener', (_name, autoFocusField, focused) => {
    render(<Harness autoFocusField={autoFocusField} />);
    open('Open');
    expect(document.activeElement).toBe(screen.getByRole('textbox', { name: focused }));
    escape();
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(document.activeElement).toBe(screen.getByRole('button', { name: 'Open' }));
  });

  it('keeps Tab and Shift+Tab inside the panel', () => {
    render(<Harness />);
    open('Open');
    const last = screen.getByRole('button', { name: 'Last' });
    act(() => last.focus());
    fireEvent.keyDown(last, { key: 'Tab' });
    expect(document.activeElement).toBe(screen.getByRole('textbox', { name: 'Name' }));
    fireEvent.keyDown(document.activeElement as Element, { key: 'Tab', shiftKey: true });
    expect(document.activeElement).toBe(last);
  });

  it('closes one stacked dialog per Escape, the top one first', () => {
    render(<Harness />);
    open('Open');
    open('More');
    expect(screen.getAllByRole('dialog')).toHaveLength(2);
    escape();
    expect(screen.getAllByRole('dialog').map((d) => d.getAttribute('aria-label'))).toEqual(['Outer']);
    expect(document.activeElement).toBe(screen.getByRole('button', { name: 'More' }));
    escape();
    expect(screen.queryByRole('dialog')).toBeNull();
  });

  // What broke: "Save All" on quit asked about a file changed on disk in a
  // dialog placed before the unsaved-changes one, which then hid it while the
  // keyboard was in it.
  it('draws a dialog opened over another on top, wherever it stands in the page', () => {
    function Later() {
      const [first, setFirst] = useState(false);
      const [second, setSecond] = useState(false);
      return (
        <>
          <ModalDialog open={second} onClose={() => setSecond(false)} label="Second">
            <button type="button">Answer</button>
          </ModalDialog>
          <button type="button" onClick={() => setFirst(true)}>
            Open
          </button>
          <ModalDialog open={first} onClose={() => setFirst(false)} label="First">
            <button type="button" onClick={() => setSecond(true)}>
              Ask
            </button>
          </ModalDialog>
        </>
      );
    }
    render(<Later />);
    open('Open');
    open('Ask');
    const layer = (name: string) => {
      const backdrop = screen.getByRole('dialog', { name }).parentElement as HTMLElement;
      return Number(backdrop.style.zIndex || 50);
    };
    expect(layer('Second')).toBeGreaterThan(layer('First'));
    expect(document.activeElement).toBe(screen.getByRole('button', { name: 'Answer' }));
    escape();
    expect(screen.getAllByRole('dialog').map((d) => d.getAttribute('aria-label'))).toEqual(['First']);
    expect(layer('First')).toBe(50);
  });
});

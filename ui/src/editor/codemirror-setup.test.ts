import { undo } from '@codemirror/commands';
import { EditorSelection, EditorState, StateEffect } from '@codemirror/state';
import { afterEach, describe, expect, it } from 'vitest';
import { createCodeEditor, type CodeEditorHandle } from './codemirror-setup';

// What CodeMirror measures with and jsdom lacks.
Range.prototype.getClientRects ??= () => [] as unknown as DOMRectList;
Range.prototype.getBoundingClientRect ??= () => new DOMRect();

let editor: CodeEditorHandle | null = null;
afterEach(() => {
  editor?.destroy();
  editor = null;
});

function open(doc: string, selection?: EditorSelection) {
  const parent = document.createElement('div');
  document.body.appendChild(parent);
  editor = createCodeEditor({
    parent,
    doc,
    isDark: false,
    language: [],
    onSave: () => {},
    onDocChange: () => {},
    onCursor: () => {},
  });
  if (selection) editor.view.dispatch({ selection });
  return editor.view;
}

/** Presses a key in the editor; whether the page's own handling of it was stopped. */
function press(init: KeyboardEventInit) {
  const view = editor!.view;
  const event = new KeyboardEvent('keydown', { bubbles: true, cancelable: true, ...init });
  view.contentDOM.dispatchEvent(event);
  return event.defaultPrevented;
}

describe('a typed character', () => {
  it.each([
    { name: 'a letter', key: 'x', doc: 'ab', at: 1, text: 'axb', caret: 2 },
    { name: 'a character outside the basic plane', key: '😀', doc: 'ab', at: 2, text: 'ab😀', caret: 4 },
    { name: 'an opening bracket, closed by the editor', key: '(', doc: 'f', at: 1, text: 'f()', caret: 2 },
    { name: 'a space', key: ' ', doc: 'ab', at: 0, text: ' ab', caret: 1 },
  ])('$name goes in at the caret, and the page inserts nothing more', ({ key, doc, at, text, caret }) => {
    const view = open(doc, EditorSelection.single(at));
    expect(press({ key })).toBe(true);
    expect(view.state.doc.toString()).toBe(text);
    expect(view.state.selection.main.head).toBe(caret);
  });

  it('replaces the selection, and is undone with the typing around it', () => {
    const view = open('one two', EditorSelection.single(0, 3));
    press({ key: 'a' });
    press({ key: 'b' });
    expect(view.state.doc.toString()).toBe('ab two');
    undo(view);
    expect(view.state.doc.toString()).toBe('one two');
  });

  it.each([
    { name: 'a dead key', init: { key: 'Dead' } },
    { name: 'a named key', init: { key: 'F5' } },
    { name: 'a key within a composition', init: { key: 'a', isComposing: true } },
    { name: 'a key the input method takes', init: { key: 'a', keyCode: 229 } },
    { name: 'a key with Alt', init: { key: 'x', altKey: true } },
  ])('leaves $name to the page', ({ init }) => {
    const view = open('ab', EditorSelection.single(1));
    expect(press(init)).toBe(false);
    expect(view.state.doc.toString()).toBe('ab');
  });

  it('leaves a read-only text unchanged', () => {
    const view = open('ab', EditorSelection.single(1));
    view.dispatch({ effects: StateEffect.appendConfig.of(EditorState.readOnly.of(true)) });
    expect(press({ key: 'x' })).toBe(false);
    expect(view.state.doc.toString()).toBe('ab');
  });
});

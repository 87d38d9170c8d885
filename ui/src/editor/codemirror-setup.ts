// The CodeMirror editors: the full editor of a file and the read-only views
// of code blocks and previews. Loaded with the first editor.
import {
  autocompletion,
  closeBrackets,
  closeBracketsKeymap,
  completionKeymap,
} from '@codemirror/autocomplete';
import { defaultKeymap, history, historyKeymap, indentWithTab } from '@codemirror/commands';
import {
  bracketMatching,
  defaultHighlightStyle,
  indentOnInput,
  LanguageSupport,
  LRLanguage,
  syntaxHighlighting,
} from '@codemirror/language';
import { lintKeymap } from '@codemirror/lint';
import { highlightSelectionMatches, searchKeymap } from '@codemirror/search';
import { Annotation, Compartment, EditorState, Prec, Text, type Extension } from '@codemirror/state';
import { oneDark } from '@codemirror/theme-one-dark';
import {
  crosshairCursor,
  drawSelection,
  dropCursor,
  EditorView,
  highlightActiveLine,
  highlightActiveLineGutter,
  highlightSpecialChars,
  keymap,
  lineNumbers,
  rectangularSelection,
} from '@codemirror/view';
import { clampCursor, type LanguageId } from './modes';

export { EditorView, type Text };

/**
 * `text` as an editor document, to tell cheaply whether the editor's text
 * still equals it; null when the editor would hold it differently (its line
 * breaks are not all "\n").
 */
export function docOf(text: string): Text | null {
  return text.includes('\r') ? null : Text.of(text.split('\n'));
}

/** Marks a change the editor made itself; the change listener ignores it. */
const programmatic = Annotation.define<boolean>();

/**
 * Nodes the parser packs into one flat buffer, at most. An edit makes the
 * parser read again from the start of the buffer holding it to the next node
 * it can reuse, on every key: the parser's own 1024 cost a few milliseconds a
 * key in a large file, 128 a fraction of that (and no slower a first parse).
 */
const kParseBufferLength = 128;

/** `support` with small parse buffers, for languages an LR parser reads. */
function withSmallParseBuffers(support: LanguageSupport): LanguageSupport {
  const { language } = support;
  return language instanceof LRLanguage
    ? new LanguageSupport(language.configure({ bufferLength: kParseBufferLength }), support.support)
    : support;
}

export async function loadLanguage(id: LanguageId | null): Promise<Extension> {
  const support = await loadLanguageSupport(id);
  return support === null ? [] : withSmallParseBuffers(support);
}

async function loadLanguageSupport(id: LanguageId | null): Promise<LanguageSupport | null> {
  switch (id) {
    case 'javascript':
      return (await import('@codemirror/lang-javascript')).javascript();
    case 'jsx':
      return (await import('@codemirror/lang-javascript')).javascript({ jsx: true });
    case 'typescript':
      return (await import('@codemirror/lang-javascript')).javascript({ typescript: true });
    case 'tsx':
      return (await import('@codemirror/lang-javascript')).javascript({ jsx: true, typescript: true });
    case 'rust':
      return (await import('@codemirror/lang-rust')).rust();
    case 'json':
      return (await import('@codemirror/lang-json')).json();
    case 'css':
      return (await import('@codemirror/lang-css')).css();
    case 'html':
      return (await import('@codemirror/lang-html')).html();
    case 'markdown':
      return (await import('@codemirror/lang-markdown')).markdown();
    case 'python':
      return (await import('@codemirror/lang-python')).python();
    case 'go':
      return (await import('@codemirror/lang-go')).go();
    case 'yaml':
      return (await import('@codemirror/lang-yaml')).yaml();
    default:
      return null;
  }
}

/**
 * Applies a plain typed character to the editor straight from its key, as
 * the editor applies the same text when it reads it back from the page:
 * letting the web view insert it into the editable content first cost
 * several milliseconds a key. Key bindings come first; composition, dead
 * keys and keys with modifiers keep the usual road.
 */
function typeDirectly(view: EditorView, event: KeyboardEvent): boolean {
  if (event.ctrlKey || event.metaKey || event.altKey || event.isComposing || event.keyCode === 229)
    return false;
  const text = event.key;
  // One character, one outside the basic plane included; named keys are words.
  if ([...text].length !== 1 || text < ' ' || text === '\x7f') return false;
  const { state } = view;
  if (state.readOnly || !state.facet(EditorView.editable) || view.composing) return false;
  const { from, to } = state.selection.main;
  const insert = () =>
    state.update(state.replaceSelection(text), { userEvent: 'input.type', scrollIntoView: true });
  if (!state.facet(EditorView.inputHandler).some((handle) => handle(view, from, to, text, insert)))
    view.dispatch(insert());
  // The web view keeps its own idea of where the caret stands, worked out
  // when the selection was last set; the editor leaves a selection that
  // reads the same after redrawing the text around it, and what the input
  // method commits next would go in at the old place. Set it again.
  const selection = view.dom.ownerDocument.getSelection();
  if (selection?.anchorNode && selection.focusNode && view.contentDOM.contains(selection.focusNode))
    selection.setBaseAndExtent(
      selection.anchorNode,
      selection.anchorOffset,
      selection.focusNode,
      selection.focusOffset,
    );
  return true;
}

export interface CodeEditorOptions {
  parent: HTMLElement;
  doc: string;
  isDark: boolean;
  language: Extension;
  onSave(): void;
  /** The text changed by the user; read it from the view when needed. */
  onDocChange(): void;
  onCursor(line: number, ch: number): void;
}

export interface CodeEditorHandle {
  view: EditorView;
  setDark(isDark: boolean): void;
  /** Replaces the whole text as the editor's own change: the change listener hears nothing. */
  replaceDoc(text: string): void;
  /** Puts the caret at a 1-based line and column, scrolled into view. */
  placeCaret(line: number, ch: number): void;
  destroy(): void;
}

export function createCodeEditor(options: CodeEditorOptions): CodeEditorHandle {
  const theme = new Compartment();
  const language = new Compartment();
  const save = () => {
    options.onSave();
    return true;
  };
  const extensions: Extension[] = [
    lineNumbers(),
    highlightActiveLineGutter(),
    highlightSpecialChars(),
    history(),
    drawSelection(),
    dropCursor(),
    indentOnInput(),
    bracketMatching(),
    closeBrackets(),
    autocompletion(),
    rectangularSelection(),
    Prec.lowest(EditorView.domEventHandlers({ keydown: (event, view) => typeDirectly(view, event) })),
    crosshairCursor(),
    highlightActiveLine(),
    highlightSelectionMatches(),
    syntaxHighlighting(defaultHighlightStyle, { fallback: true }),
    theme.of(options.isDark ? oneDark : []),
    language.of(options.language),
    keymap.of([
      indentWithTab,
      { key: 'Ctrl-s', run: save, preventDefault: true },
      { key: 'Cmd-s', run: save, preventDefault: true },
      ...closeBracketsKeymap,
      ...defaultKeymap,
      ...searchKeymap,
      ...historyKeymap,
      ...completionKeymap,
      ...lintKeymap,
    ]),
    EditorView.updateListener.of((update) => {
      if (update.docChanged && !update.transactions.some((t) => t.annotation(programmatic) === true))
        options.onDocChange();
      if (update.selectionSet) {
        const head = update.state.selection.main.head;
        const line = update.state.doc.lineAt(head);
        options.onCursor(line.number, head - line.from);
      }
    }),
  ];
  const view = new EditorView({
    state: EditorState.create({ doc: options.doc, extensions }),
    parent: options.parent,
  });
  return {
    view,
    setDark: (isDark) => view.dispatch({ effects: theme.reconfigure(isDark ? oneDark : []) }),
    replaceDoc: (text) =>
      view.dispatch({
        changes: { from: 0, to: view.state.doc.length, insert: text },
        annotations: programmatic.of(true),
      }),
    placeCaret(lineNumber, ch) {
      const doc = view.state.doc;
      const at = clampCursor({ line: lineNumber, ch }, doc.lines, (n) => doc.line(n).length);
      view.dispatch({ selection: { anchor: doc.line(at.line).from + at.ch }, scrollIntoView: true });
    },
    destroy: () => view.destroy(),
  };
}

/** A read-only view: highlighted text, optionally numbered lines. */
export function createReadOnlyView(options: {
  parent: HTMLElement;
  doc: string;
  isDark: boolean;
  language: Extension;
  lineNumbers?: boolean;
}): EditorView {
  return new EditorView({
    state: EditorState.create({
      doc: options.doc,
      extensions: [
        options.lineNumbers === true ? lineNumbers() : [],
        EditorView.editable.of(false),
        EditorState.readOnly.of(true),
        syntaxHighlighting(defaultHighlightStyle, { fallback: true }),
        options.isDark ? oneDark : [],
        options.language,
      ],
    }),
    parent: options.parent,
  });
}

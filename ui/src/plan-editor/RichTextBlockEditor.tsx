// One rich-text block as an editor without a toolbar: formatting comes from
// the keyboard shortcuts and markdown input rules. After every change it
// reports the whole block's markdown, written back so that the parts of the
// block the change did not touch keep their bytes.
import type { Node as PmNode } from '@tiptap/pm/model';
import { EditorContent, useEditor } from '@tiptap/react';
import { useEffect, useRef } from 'react';
import { parsePlanMarkdown, writeBackRichText } from './plan-markdown';
import { planExtensions } from './plan-schema';

export function RichTextBlockEditor({
  markdown,
  editable,
  onChange,
}: {
  markdown: string;
  editable: boolean;
  onChange(markdown: string): void;
}) {
  const onChangeRef = useRef(onChange);
  useEffect(() => {
    onChangeRef.current = onChange;
  }, [onChange]);
  // The text the editor was made from and the document it became: every
  // report is worked out against these, so it never drifts.
  const origin = useRef<{ markdown: string; doc: PmNode | null }>({ markdown, doc: null });
  const editor = useEditor({
    extensions: planExtensions,
    content: parsePlanMarkdown(markdown),
    editable,
    onCreate({ editor: created }) {
      origin.current.doc = created.state.doc;
    },
    onUpdate({ editor: changed }) {
      const start = origin.current;
      if (start.doc === null) return;
      onChangeRef.current(writeBackRichText(start.markdown, start.doc, changed.state.doc));
    },
  });
  useEffect(() => {
    if (editor !== null && editor.isEditable !== editable) editor.setEditable(editable);
  }, [editor, editable]);
  return (
    <div className="md-viewer plan-rich-text" data-testid="rich-text-editor">
      <EditorContent editor={editor} />
    </div>
  );
}

// The form of one structured block: its main attributes and its body. Every
// keystroke or choice sends its patch at once; the fields keep what was
// typed, so a trailing newline in the body is not taken away.
import { useState } from 'react';
import { asText, type MdxBlock } from '../markdown/mdx-blocks';
import type { BlockPatch } from './plan-blocks';

const kTones = ['info', 'risk', 'warning', 'success', 'decision'];
const kSurfaces = ['desktop', 'browser', 'panel', 'popover', 'mobile'];
const kRenderModes = ['kit', 'design'];
const kMonospace = new Set(['code', 'mermaid', 'wireframe']);

function Choice({
  label,
  testId,
  options,
  value,
  onPick,
}: {
  label: string;
  testId: string;
  options: string[];
  value: string;
  onPick(value: string): void;
}) {
  return (
    <label className="plan-form-field">
      <span>{label}</span>
      <select data-testid={testId} value={value} onChange={(e) => onPick(e.target.value)}>
        {options.map((o) => (
          <option key={o} value={o}>
            {o}
          </option>
        ))}
      </select>
    </label>
  );
}

export function BlockFormEditor({ block, onChange }: { block: MdxBlock; onChange(patch: BlockPatch): void }) {
  const attrs = block.attrs ?? {};
  const [tone, setTone] = useState(asText(attrs.tone) || 'info');
  const [language, setLanguage] = useState(asText(attrs.language));
  const [surface, setSurface] = useState(asText(attrs.surface) || 'desktop');
  const [renderMode, setRenderMode] = useState(asText(attrs.renderMode) || 'kit');
  const [body, setBody] = useState(block.children ?? '');
  const title = block.type === 'mermaid' ? 'Mermaid diagram' : block.tag || 'MDX component';
  const set = (name: string, keep: (v: string) => void) => (value: string) => {
    keep(value);
    onChange({ attrs: { [name]: value } });
  };
  return (
    <section
      className="plan-form"
      data-testid={'component-editor-' + block.type}
      data-block-id={block.id}
      data-block-type={block.type}
    >
      <div className="plan-form-title">{title}</div>
      <div className="plan-form-subtitle">Structured MDX block</div>
      <div className="plan-form-fields">
        {block.type === 'callout' && (
          <Choice
            label="Tone"
            testId="component-editor-tone"
            options={kTones}
            value={tone}
            onPick={set('tone', setTone)}
          />
        )}
        {block.type === 'code' && (
          <label className="plan-form-field">
            <span>Language</span>
            <input
              data-testid="component-editor-language"
              value={language}
              onChange={(e) => set('language', setLanguage)(e.target.value)}
            />
          </label>
        )}
        {block.type === 'wireframe' && (
          <>
            <Choice
              label="Surface"
              testId="component-editor-surface"
              options={kSurfaces}
              value={surface}
              onPick={set('surface', setSurface)}
            />
            <Choice
              label="Render mode"
              testId="component-editor-render-mode"
              options={kRenderModes}
              value={renderMode}
              onPick={set('renderMode', setRenderMode)}
            />
          </>
        )}
      </div>
      <label className="plan-form-field plan-form-body">
        <span>{block.type === 'wireframe' ? 'Raw children' : 'Body'}</span>
        <textarea
          data-testid="component-editor-body"
          className={kMonospace.has(block.type) ? 'mono' : undefined}
          value={body}
          spellCheck={false}
          onChange={(e) => {
            setBody(e.target.value);
            onChange({ children: e.target.value });
          }}
        />
      </label>
    </section>
  );
}

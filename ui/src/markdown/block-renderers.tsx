// How each registered structured block is drawn, and the fallback for tags
// that are not registered. Values of the wrong shape read as empty.
import { useEffect, useRef, type ReactNode } from 'react';
import { CodeBlockView } from './CodeBlockView';
import { BlockMarkdown } from './MarkdownViewer';
import { MermaidDiagram } from './MermaidDiagram';
import { asList, asObject, asText, type MdxBlock } from './mdx-blocks';
import { sanitizeCss, sanitizeFragment } from './sanitize';
import { BlockHeading, WireframeSurface, type VisualAnchorHandler } from './wireframe';
import { ownEntry } from '../app/own-entry';

export interface RenderOptions {
  onVisualAnchorContextMenu?: VisualAnchorHandler;
}

interface Entry {
  type: string;
  tag: string;
  label: string;
  description: string;
  renderer(block: MdxBlock, isDark: boolean, options: RenderOptions): ReactNode;
}

function Section({
  block,
  className,
  children,
}: {
  block: MdxBlock;
  className?: string;
  children: ReactNode;
}) {
  return (
    <section
      data-block-id={block.id}
      data-block-type={block.type}
      className={
        'my-3 rounded-lg border p-3 text-sm ' + (className ?? 'border-[var(--border)] bg-[var(--muted)]')
      }
    >
      {children}
    </section>
  );
}

function Badge({ text }: { text: string }) {
  if (text === '') return null;
  return (
    <span className="ml-2 rounded border border-[var(--border)] px-1 text-[10px] tracking-wide text-[var(--muted-foreground)] uppercase">
      {text}
    </span>
  );
}

const kTones: Record<string, string> = {
  risk: 'border-amber-500/60 bg-amber-500/10',
  warning: 'border-orange-500/60 bg-orange-500/10',
  success: 'border-emerald-500/60 bg-emerald-500/10',
  decision: 'border-sky-500/60 bg-sky-500/10',
};

/** A diagram fragment in a shadow root: its style text applies to the fragment only. */
function DiagramBox({ html, css }: { html: string; css: string }) {
  const host = useRef<HTMLDivElement | null>(null);
  useEffect(() => {
    const el = host.current;
    if (el === null) return;
    const root = el.shadowRoot ?? el.attachShadow({ mode: 'open' });
    root.innerHTML = '';
    const style = document.createElement('style');
    style.textContent = sanitizeCss(css);
    const body = document.createElement('div');
    body.innerHTML = sanitizeFragment(html);
    root.append(style, body);
  }, [html, css]);
  return (
    <div
      ref={host}
      data-testid="diagram-fragment"
      className="overflow-x-auto text-[var(--foreground)]"
      style={
        {
          '--wf-line': 'var(--border)',
          '--wf-card': 'var(--background)',
          '--wf-paper': 'var(--muted)',
          '--wf-ink': 'var(--foreground)',
          '--wf-muted': 'var(--muted-foreground)',
          '--wf-accent-soft': 'color-mix(in srgb, var(--primary) 15%, transparent)',
        } as React.CSSProperties
      }
    />
  );
}

const cellText = (v: unknown) => asText(v);

const entries: Entry[] = [
  {
    type: 'callout',
    tag: 'Callout',
    label: 'Callout',
    description: 'Highlighted plan note, risk, warning, decision, or success.',
    renderer: (b, isDark) => {
      const tone = asText(b.attrs?.tone) || 'info';
      return (
        <Section block={b} className={ownEntry(kTones, tone) ?? 'border-[var(--border)] bg-[var(--muted)]'}>
          <BlockHeading>{tone}</BlockHeading>
          <div className="md-viewer">
            <BlockMarkdown markdown={b.children ?? ''} isDark={isDark} />
          </div>
        </Section>
      );
    },
  },
  {
    type: 'mermaid',
    tag: 'Mermaid',
    label: 'Mermaid diagram',
    description: 'Mermaid diagram rendered from its source.',
    renderer: (b, isDark) => (
      <Section block={b}>
        <BlockHeading>Mermaid</BlockHeading>
        <MermaidDiagram chart={(asText(b.attrs?.source) || (b.children ?? '')).trim()} isDark={isDark} />
      </Section>
    ),
  },
  {
    type: 'code',
    tag: 'Code',
    label: 'Code',
    description: 'Code sample block.',
    renderer: (b, isDark) => {
      const language = asText(b.attrs?.language);
      return (
        <Section block={b}>
          <BlockHeading>{language !== '' ? 'Code · ' + language : 'Code'}</BlockHeading>
          <CodeBlockView code={b.children ?? ''} language={language || null} isDark={isDark} />
        </Section>
      );
    },
  },
  {
    type: 'wireframe',
    tag: 'Wireframe',
    label: 'Wireframe',
    description: 'UI wireframe (kit-tree) rendered inside a device-frame surface.',
    renderer: (b, _isDark, options) => (
      <Section block={b}>
        <WireframeSurface block={b} onVisualAnchorContextMenu={options.onVisualAnchorContextMenu} />
      </Section>
    ),
  },
  {
    type: 'diagram',
    tag: 'Diagram',
    label: 'Diagram',
    description: 'Inline HTML/SVG diagram fragment with scoped styling.',
    renderer: (b) => {
      const data = asObject(b.attrs?.data);
      const html = asText(data.html);
      const caption = asText(data.caption);
      return (
        <Section block={b}>
          <BlockHeading>Diagram</BlockHeading>
          {html !== '' ? (
            <DiagramBox html={html} css={asText(data.css)} />
          ) : (
            <div className="text-[var(--muted-foreground)]">No diagram content.</div>
          )}
          {caption !== '' && <div className="mt-2 text-xs text-[var(--muted-foreground)]">{caption}</div>}
        </Section>
      );
    },
  },
  {
    type: 'table',
    tag: 'Table',
    label: 'Table',
    description: 'Columns-and-rows comparison table.',
    renderer: (b) => {
      const columns = asList(b.attrs?.columns);
      const rows = asList(b.attrs?.rows);
      return (
        <Section block={b}>
          <BlockHeading>Table</BlockHeading>
          <table className="w-full border-collapse text-xs">
            {columns.length > 0 && (
              <thead>
                <tr>
                  {columns.map((c, i) => (
                    <th
                      key={i}
                      className="border border-[var(--border)] bg-[var(--background)] px-2 py-1 text-left"
                    >
                      {cellText(c)}
                    </th>
                  ))}
                </tr>
              </thead>
            )}
            <tbody>
              {rows.map((r, i) => (
                <tr key={i}>
                  {asList(r).map((c, j) => (
                    <td key={j} className="border border-[var(--border)] px-2 py-1">
                      {cellText(c)}
                    </td>
                  ))}
                </tr>
              ))}
            </tbody>
          </table>
        </Section>
      );
    },
  },
  {
    type: 'data-model',
    tag: 'DataModel',
    label: 'Data model',
    description: 'Entities, fields, and relations.',
    renderer: (b) => {
      const entities = asList(b.attrs?.entities).map(asObject);
      const relations = asList(b.attrs?.relations).map(asObject);
      return (
        <Section block={b}>
          <BlockHeading>Data model</BlockHeading>
          <div className="grid grid-cols-1 gap-2 md:grid-cols-2">
            {entities.map((e, i) => (
              <div key={i} className="rounded border border-[var(--border)] bg-[var(--background)] p-2">
                <div className="font-semibold">
                  {asText(e.name)}
                  <Badge text={asText(e.change)} />
                </div>
                <table className="mt-1 w-full text-xs">
                  <tbody>
                    {asList(e.fields)
                      .map(asObject)
                      .map((f, j) => {
                        const flags = [
                          f.pk === true ? 'PK' : '',
                          typeof f.fk === 'string' ? 'FK→' + f.fk : '',
                          f.nullable === true ? 'nullable' : '',
                        ].filter((x) => x !== '');
                        return (
                          <tr key={j}>
                            <td className="pr-2 font-mono">{asText(f.name)}</td>
                            <td className="pr-2">{asText(f.type)}</td>
                            <td className="text-[var(--muted-foreground)]">{flags.join(' · ')}</td>
                          </tr>
                        );
                      })}
                  </tbody>
                </table>
              </div>
            ))}
          </div>
          {relations.length > 0 && (
            <ul className="mt-2 text-xs">
              {relations.map((r, i) => (
                <li key={i}>
                  {asText(r.from) +
                    ' → ' +
                    asText(r.to) +
                    (asText(r.kind) !== '' ? ' (' + asText(r.kind) + ')' : '')}
                </li>
              ))}
            </ul>
          )}
        </Section>
      );
    },
  },
  {
    type: 'api-endpoint',
    tag: 'Endpoint',
    label: 'API endpoint',
    description: 'HTTP endpoint with request and responses.',
    renderer: (b, isDark) => {
      const a = b.attrs ?? {};
      const request = asObject(a.request);
      const example = asText(request.example);
      const contentType = asText(request.contentType);
      const responses = asList(a.responses).map(asObject);
      const notes = b.children ?? '';
      return (
        <Section block={b}>
          <BlockHeading>API endpoint</BlockHeading>
          <div className="flex items-center gap-2">
            <span className="rounded border border-[var(--border)] px-1 text-[10px] font-semibold uppercase">
              {(asText(a.method) || 'GET').toUpperCase()}
            </span>
            <span className="font-mono">{asText(a.path)}</span>
          </div>
          {asText(a.summary) !== '' && <div className="mt-1">{asText(a.summary)}</div>}
          {asText(a.auth) !== '' && (
            <div className="mt-1 text-xs">
              Auth: <span className="font-mono">{asText(a.auth)}</span>
            </div>
          )}
          {notes.trim() !== '' && (
            <div className="md-viewer mt-2">
              <BlockMarkdown markdown={notes} isDark={isDark} />
            </div>
          )}
          {example !== '' && (
            <>
              <div className="mt-2 text-xs font-semibold">
                {'Request' + (contentType !== '' ? ' · ' + contentType : '')}
              </div>
              <CodeBlockView code={example} language="json" isDark={isDark} />
            </>
          )}
          {responses.length > 0 && (
            <>
              <div className="mt-2 text-xs font-semibold">Responses</div>
              {responses.map((r, i) => (
                <div key={i} className="mt-1">
                  <span className="font-mono">{asText(r.status)}</span>
                  {asText(r.description) !== '' && ' — ' + asText(r.description)}
                  {asText(r.example) !== '' && (
                    <CodeBlockView code={asText(r.example)} language="json" isDark={isDark} />
                  )}
                </div>
              ))}
            </>
          )}
        </Section>
      );
    },
  },
  {
    type: 'file-tree',
    tag: 'FileTree',
    label: 'File map',
    description: 'Files touched, with per-entry change status.',
    renderer: (b) => (
      <Section block={b}>
        <BlockHeading>{asText(b.attrs?.title) || 'File map'}</BlockHeading>
        {asList(b.attrs?.entries)
          .map(asObject)
          .map((e, i) => (
            <div key={i} className="mt-1">
              <span className="font-mono text-xs">{asText(e.path)}</span>
              <Badge text={asText(e.change)} />
              {asText(e.note) !== '' && (
                <div className="text-xs text-[var(--muted-foreground)]">{asText(e.note)}</div>
              )}
            </div>
          ))}
      </Section>
    ),
  },
  {
    type: 'checklist',
    tag: 'Checklist',
    label: 'Checklist',
    description: 'Task checklist with optional checked state.',
    renderer: (b) => (
      <Section block={b}>
        <BlockHeading>Checklist</BlockHeading>
        {asList(b.attrs?.items)
          .map(asObject)
          .map((item, i) => (
            <label key={i} className="mt-1 flex items-start gap-2">
              <input type="checkbox" disabled readOnly checked={item.checked === true} className="mt-1" />
              <span>
                {asText(item.label)}
                {asText(item.note) !== '' && (
                  <span className="block text-xs text-[var(--muted-foreground)]">{asText(item.note)}</span>
                )}
              </span>
            </label>
          ))}
      </Section>
    ),
  },
  {
    type: 'question-form',
    tag: 'QuestionForm',
    label: 'Open questions',
    description: 'Decision questions with options.',
    renderer: (b) => {
      const submit = asText(b.attrs?.submitLabel);
      return (
        <Section block={b}>
          <BlockHeading>Open questions</BlockHeading>
          {asList(b.attrs?.questions)
            .map(asObject)
            .map((q, i) => (
              <div key={i} className="mt-2 rounded border border-[var(--border)] bg-[var(--background)] p-2">
                <div className="font-semibold">
                  {asText(q.title)}
                  {q.required === true && <span className="text-[var(--destructive)]"> *</span>}
                  {asText(q.mode) !== '' && (
                    <span className="ml-2 text-[10px] text-[var(--muted-foreground)] uppercase">
                      {asText(q.mode)}
                    </span>
                  )}
                </div>
                {asText(q.subtitle) !== '' && (
                  <div className="text-xs text-[var(--muted-foreground)]">{asText(q.subtitle)}</div>
                )}
                {asList(q.options)
                  .map(asObject)
                  .map((o, j) => (
                    <div key={j} className="text-xs">
                      {'• ' + asText(o.label)}
                      {o.recommended === true && (
                        <span className="ml-1 text-[10px] text-[var(--muted-foreground)]">recommended</span>
                      )}
                    </div>
                  ))}
              </div>
            ))}
          {submit !== '' && (
            <button
              type="button"
              disabled
              className="mt-2 rounded border border-[var(--border)] px-3 py-1 text-xs opacity-60"
            >
              {submit}
            </button>
          )}
        </Section>
      );
    },
  },
];

export const blockRegistry: Record<string, Entry> = Object.fromEntries(entries.map((e) => [e.tag, e]));

export function renderBlock(block: MdxBlock, isDark: boolean, options: RenderOptions = {}): ReactNode {
  const entry = block.tag !== undefined ? ownEntry(blockRegistry, block.tag) : undefined;
  if (entry !== undefined) return entry.renderer(block, isDark, options);
  return (
    <section
      data-block-id={block.id}
      data-block-type={block.type}
      className="my-3 rounded-lg border border-dashed border-[var(--border)] p-3 text-sm"
    >
      <BlockHeading>{'Unsupported MDX block · ' + (block.tag ?? '')}</BlockHeading>
      <pre className="max-h-96 overflow-auto text-xs">
        <code>{block.raw}</code>
      </pre>
    </section>
  );
}

export function renderRichText(block: MdxBlock, isDark: boolean): ReactNode {
  return (
    <div className="md-viewer" data-block-id={block.id} data-block-type={block.type}>
      <BlockMarkdown markdown={block.markdown ?? block.raw} isDark={isDark} />
    </div>
  );
}

// An MDX document shown whole and read-only: its blocks in order, the
// structured ones through their renderers.
import { useMemo } from 'react';
import { lastPathSegment } from '../app/path-name';
import { renderBlock, renderRichText } from './block-renderers';
import { parseMdxBlocks, type MdxBlock } from './mdx-blocks';
import './markdown.css';
import { failureText } from '../notifications/failure-text';

export type SurfaceKind = 'canvas' | 'prototype' | 'plan';

const kLabels: Record<SurfaceKind, string> = { canvas: 'Canvas', prototype: 'Prototype', plan: 'Plan' };
const kLines: Record<SurfaceKind, string> = {
  canvas: 'Visual notes, sketches, wireframes, and supporting MDX blocks.',
  prototype: 'Prototype notes and registered MDX blocks rendered without running user code.',
  plan: 'Plan notes and registered MDX blocks rendered without running user code.',
};

function parse(content: string): { blocks: MdxBlock[] } | { error: string } {
  if (content.trim() === '') return { blocks: [] };
  try {
    return parseMdxBlocks(content);
  } catch (e) {
    return { error: failureText(e) };
  }
}

export default function MdxSurface({
  content,
  filePath,
  isDark,
  kind,
}: {
  content: string;
  filePath: string;
  isDark: boolean;
  kind: SurfaceKind;
}) {
  const parsed = useMemo(() => parse(content), [content]);
  const label = kLabels[kind];
  let body;
  if ('error' in parsed)
    body = (
      <section className="rounded-lg border border-[var(--destructive)] p-3 text-sm">
        <div className="font-semibold text-[var(--destructive)]">MDX parse failed.</div>
        <div className="mt-1 text-[var(--muted-foreground)]">
          {'Use Raw mode to edit the source. ' + parsed.error}
        </div>
      </section>
    );
  else if (parsed.blocks.length === 0)
    body = (
      <section className="rounded-lg border border-dashed border-[var(--border)] p-4 text-sm text-[var(--muted-foreground)]">
        {label + ' surface is empty. Add Markdown or registered MDX blocks in Raw mode.'}
      </section>
    );
  else
    body = parsed.blocks.map((b) => (
      <div key={b.id + ':' + String(b.source.start)}>
        {b.type === 'rich-text' ? renderRichText(b, isDark) : renderBlock(b, isDark)}
      </div>
    ));
  return (
    <div data-testid={'mdx-' + kind + '-surface'} className="h-full overflow-auto">
      <div className="mx-auto max-w-[56rem] px-6 py-4">
        <header className="mb-4">
          <div className="text-[11px] font-semibold tracking-wide text-[var(--muted-foreground)] uppercase">
            {label}
          </div>
          <h1 className="text-xl font-semibold text-[var(--foreground)]">{lastPathSegment(filePath)}</h1>
          <p className="text-sm text-[var(--muted-foreground)]">{kLines[kind]}</p>
        </header>
        {body}
      </div>
    </div>
  );
}

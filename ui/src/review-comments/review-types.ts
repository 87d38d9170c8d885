// Review threads and their anchors, with the field names they are stored under.
import { ownEntry } from '../app/own-entry';

export interface ReviewMessage {
  author: string;
  text: string;
  /** ISO 8601 UTC with milliseconds, e.g. 2026-01-02T03:04:05.006Z. */
  ts: string;
}

export interface TextAnchor {
  quote: string;
  prefix?: string;
  suffix?: string;
}

export interface BlockAnchor {
  anchorKind: 'block';
  blockId: string;
  offsetRatioX?: number;
  offsetRatioY?: number;
}

export interface VisualAnchor {
  anchorKind: 'visual';
  targetNodePath: string;
  targetTag: string;
  targetNodeId?: string;
  label?: string;
}

export type ReviewAnchor = TextAnchor | BlockAnchor | VisualAnchor;

export interface ReviewThread {
  id: string;
  anchor?: ReviewAnchor;
  /** Missing means comment. */
  kind?: string;
  label?: string;
  thread: ReviewMessage[];
  status?: 'resolved';
  // Fields brought from a file are kept as read.
  [extra: string]: unknown;
}

export function isTextAnchor(anchor: ReviewAnchor | undefined): anchor is TextAnchor {
  return (
    anchor !== undefined &&
    typeof anchor === 'object' &&
    !('anchorKind' in anchor) &&
    typeof (anchor as TextAnchor).quote === 'string'
  );
}

export type ReviewKind =
  'comment' | 'tag' | 'mention' | 'correction' | 'question' | 'decision' | 'annotation';

export interface ReviewMenuItem {
  kind: ReviewKind;
  label: string;
}

export const kHtmlReviewItems: readonly ReviewMenuItem[] = [
  { kind: 'comment', label: '💬 Comment' },
  { kind: 'tag', label: '# Tag' },
  { kind: 'mention', label: '@ Mention' },
];

export const kPlanReviewItems: readonly ReviewMenuItem[] = [
  { kind: 'comment', label: 'Comment' },
  { kind: 'correction', label: 'Correction' },
  { kind: 'question', label: 'Question' },
  { kind: 'decision', label: 'Decision' },
  { kind: 'annotation', label: 'Annotation' },
];

const kKindColours: Record<ReviewKind, string> = {
  comment: 'amber',
  tag: 'emerald',
  mention: 'blue',
  correction: 'rose',
  question: 'sky',
  decision: 'violet',
  annotation: 'slate',
};

/** The colour name marking a kind; unknown kinds take the comment colour. */
export function kindColour(kind: string | undefined): string {
  return ownEntry(kKindColours, kind ?? 'comment') ?? kKindColours.comment;
}

export function isLabelledKind(kind: string | undefined): boolean {
  return kind === 'tag' || kind === 'mention';
}

// How one kind of document stores its threads.
import type { ReviewThread } from './review-types';

export interface ReviewLoadResult {
  threads: ReviewThread[];
  corrupt: boolean;
  message?: string;
}

export interface ReviewAdapter {
  load(path: string, content: string): ReviewLoadResult;
  /** A returned content is the document's new text. */
  persist(path: string, content: string, threads: readonly ReviewThread[]): { content?: string };
  /** "markResolved" keeps resolved threads; absent, resolving deletes. */
  resolveMode?: 'markResolved';
}

// How one kind of document stores its threads.
import type { ReviewThread } from './review-types';

export interface ReviewLoadResult {
  threads: ReviewThread[];
  corrupt: boolean;
  message?: string;
}

export interface ReviewPersistResult {
  /** The document's new text, when storing the threads changed it. */
  content?: string;
}

export interface ReviewAdapter {
  load(path: string, content: string): ReviewLoadResult;
  persist(path: string, content: string, threads: readonly ReviewThread[]): ReviewPersistResult;
  /** "markResolved" keeps resolved threads; absent, resolving deletes. */
  resolveMode?: 'markResolved';
}

/** Documents that keep their threads in a file of their own answer later; a failed write rejects. */
export interface AsyncReviewAdapter {
  load(path: string, content: string): Promise<ReviewLoadResult>;
  persist(path: string, content: string, threads: readonly ReviewThread[]): Promise<ReviewPersistResult>;
  resolveMode?: 'markResolved';
}

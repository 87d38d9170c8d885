// The wizard's last step: what the new project's folder needs set up.
import { useEffect, useState } from 'react';
import { commandBindings, invoke, type SetupRecommendation } from '../bridge';
import { useNotificationsStore } from '../notifications/notifications-store';
import { notify } from '../notifications/notify';
import { Spinner } from './wizard-fields';
import { failureText } from '../notifications/failure-text';
import { ownEntry } from '../app/own-entry';

type Review =
  | { state: 'loading' }
  | { state: 'error'; message: string }
  | { state: 'done'; items: SetupRecommendation[] };

const priorityLook: Record<string, { dot: string; label: string }> = {
  required: { dot: 'bg-[var(--destructive)]', label: 'Required' },
  recommended: { dot: 'bg-[var(--warning)]', label: 'Recommended' },
};
const optionalLook = { dot: 'bg-[var(--muted-foreground)]', label: 'Optional' };

/** Recommendations by category, the groups in order of first appearance. */
export function groupByCategory(items: SetupRecommendation[]): [string, SetupRecommendation[]][] {
  const groups = new Map<string, SetupRecommendation[]>();
  for (const item of items) {
    const group = groups.get(item.category);
    if (group === undefined) groups.set(item.category, [item]);
    else group.push(item);
  }
  return [...groups];
}

// What was done goes to the list only; a failure is also shown, since the
// user waits for the link or the copied command.
export async function runAction(action: string): Promise<void> {
  const { add } = useNotificationsStore.getState();
  if (action.startsWith('http://') || action.startsWith('https://')) {
    try {
      await invoke('plugin:opener|open_url', { url: action });
      add('info', 'Opening link', action);
    } catch (e) {
      notify('warning', 'Failed to open link', failureText(e));
    }
    return;
  }
  try {
    await navigator.clipboard.writeText(action);
    add('success', 'Command copied', action);
  } catch (e) {
    notify('warning', 'Failed to copy command', failureText(e));
  }
}

function RecommendationCard({ item }: { item: SetupRecommendation }) {
  const look = ownEntry(priorityLook, item.priority) ?? optionalLook;
  const isLink = item.action?.startsWith('http://') === true || item.action?.startsWith('https://') === true;
  return (
    <li className="mb-2 rounded border border-[var(--border)] p-3">
      <div className="flex items-center gap-2">
        <span
          title={look.label}
          aria-label={look.label}
          className={`inline-block size-2 rounded-full ${look.dot}`}
        />
        <span className="font-medium">{item.title}</span>
      </div>
      <p className="mt-1 text-xs text-[var(--muted-foreground)]">{item.description}</p>
      {item.action !== null && item.action !== '' && (
        <button
          type="button"
          className="mt-2 rounded border border-[var(--border)] px-2 py-1 text-xs"
          onClick={() => void runAction(item.action ?? '')}
        >
          {isLink ? 'Open link' : 'Copy command'}
        </button>
      )}
    </li>
  );
}

export function SetupReview({ path, onDone }: { path: string | undefined; onDone(): void }) {
  const [review, setReview] = useState<Review>({ state: 'loading' });
  useEffect(() => {
    if (path === undefined) return;
    let current = true;
    commandBindings.detectSetup(path).then(
      (result) => {
        if (!current) return;
        if (result.status === 'ok') setReview({ state: 'done', items: result.data });
        else setReview({ state: 'error', message: result.error || 'Failed to detect project setup.' });
      },
      (e: unknown) => {
        if (current)
          setReview({ state: 'error', message: failureText(e, 'Failed to detect project setup.') });
      },
    );
    return () => {
      current = false;
    };
  }, [path]);

  let body;
  if (path === undefined) {
    body = <p role="alert">No project path found. Please try creating the project again.</p>;
  } else if (review.state === 'loading') {
    body = <Spinner>Analyzing project setup...</Spinner>;
  } else if (review.state === 'error') {
    body = <p role="alert">{review.message}</p>;
  } else if (review.items.length === 0) {
    body = <p>No setup steps detected — you&apos;re ready to go.</p>;
  } else {
    body = groupByCategory(review.items).map(([category, items]) => (
      <section key={category} className="mb-3">
        <h3 className="mb-1 text-xs font-semibold tracking-wide uppercase">{category}</h3>
        <ul>
          {items.map((item, i) => (
            <RecommendationCard key={i} item={item} />
          ))}
        </ul>
      </section>
    ));
  }
  return (
    <div>
      <div className="mb-4 max-h-80 overflow-y-auto">{body}</div>
      <div className="flex justify-end">
        <button
          type="button"
          className="rounded bg-[var(--primary)] px-3 py-1.5 text-[var(--primary-foreground)]"
          onClick={onDone}
        >
          Done
        </button>
      </div>
    </div>
  );
}

// The kind menu and the draft box that replaces it once a kind is picked.
import { useState } from 'react';
import type { ReviewMenuItem } from './review-types';
import { isLabelledKind } from './review-types';

export function ReviewMenu(props: {
  x: number;
  y: number;
  items: readonly ReviewMenuItem[];
  onPick(kind: string): void;
  onClose(): void;
}) {
  return (
    <div
      className="review-menu"
      data-testid="review-menu"
      style={{ left: props.x, top: props.y }}
      onMouseLeave={props.onClose}
    >
      {props.items.map((item) => (
        <button key={item.kind} type="button" onClick={() => props.onPick(item.kind)}>
          {item.label}
        </button>
      ))}
    </div>
  );
}

export function ReviewDraft(props: {
  x: number;
  y: number;
  kind: string;
  placeholder: string;
  onAdd(text: string): void;
  onCancel(): void;
}) {
  const [text, setText] = useState('');
  const labelled = isLabelledKind(props.kind);
  const add = () => {
    if (!text.trim()) return;
    props.onAdd(text);
    setText('');
  };
  const onKeyDown = (e: React.KeyboardEvent) => {
    if (e.key === 'Enter' && !e.shiftKey) {
      e.preventDefault();
      add();
    } else if (e.key === 'Escape') {
      setText('');
      props.onCancel();
    }
  };
  return (
    <div className="review-draft" data-testid="review-draft" style={{ left: props.x, top: props.y }}>
      {labelled ? (
        <input
          autoFocus
          value={text}
          placeholder={props.kind === 'tag' ? 'Tag name…' : 'Person…'}
          onChange={(e) => setText(e.target.value)}
          onKeyDown={onKeyDown}
        />
      ) : (
        <textarea
          autoFocus
          data-testid="review-draft-text"
          value={text}
          placeholder={props.placeholder}
          onChange={(e) => setText(e.target.value)}
          onKeyDown={onKeyDown}
        />
      )}
      <div className="review-draft-buttons">
        <button
          type="button"
          onClick={() => {
            setText('');
            props.onCancel();
          }}
        >
          Cancel
        </button>
        <button type="button" onClick={add}>
          {props.kind === 'comment' ? 'Comment' : 'Add'}
        </button>
      </div>
    </div>
  );
}

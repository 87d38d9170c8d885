// The rich-text editor's extensions and the schema they make. Links do not
// open on click; underline and strikethrough have no markdown form here, so
// they are left out; no trailing paragraph is added, so opening a block
// changes nothing in it. An image off the machine is drawn as its alt text,
// as the Review view draws it: opening a plan loads nothing from outside.
import { Extension, getSchema } from '@tiptap/core';
import Image from '@tiptap/extension-image';
import { ListItem } from '@tiptap/extension-list';
import StarterKit from '@tiptap/starter-kit';
import { isRemoteAddress } from '../markdown/sanitize';

const LocalImage = Image.extend({
  renderHTML({ node, HTMLAttributes }) {
    const src = typeof node.attrs.src === 'string' ? node.attrs.src : '';
    if (src !== '' && !isRemoteAddress(src)) return ['img', HTMLAttributes];
    const alt = typeof node.attrs.alt === 'string' ? node.attrs.alt : '';
    return ['span', { class: 'md-remote-image', title: src }, alt];
  },
});

// Whether a list is written tight (no blank line between its items), kept
// from the markdown it was read from.
const ListTightness = Extension.create({
  name: 'listTightness',
  addGlobalAttributes() {
    return [
      {
        types: ['bulletList', 'orderedList'],
        attributes: { tight: { default: false, rendered: false, keepOnSplit: true } },
      },
    ];
  },
});

// A task item's mark (null on a plain item), drawn as the views draw it: a
// box that is not ticked here. A new item made by splitting is plain.
const TaskMarkItem = ListItem.extend({
  addAttributes() {
    return {
      ...this.parent?.(),
      checked: {
        default: null,
        keepOnSplit: false,
        rendered: false,
        parseHTML: (el: HTMLElement) =>
          el.dataset.checked === undefined ? null : el.dataset.checked === 'true',
      },
    };
  },
  renderHTML({ node, HTMLAttributes }) {
    const checked: unknown = node.attrs.checked;
    if (typeof checked !== 'boolean') return ['li', HTMLAttributes, 0];
    return [
      'li',
      { ...HTMLAttributes, class: 'task-list-item', 'data-checked': String(checked) },
      [
        'input',
        { type: 'checkbox', disabled: '', contenteditable: 'false', ...(checked ? { checked: '' } : {}) },
      ],
      ['div', 0],
    ];
  },
});

export const planExtensions = [
  StarterKit.configure({
    link: { openOnClick: false },
    underline: false,
    strike: false,
    trailingNode: false,
    listItem: false,
  }),
  TaskMarkItem,
  ListTightness,
  LocalImage.configure({ inline: true }),
];

export const planSchema = getSchema(planExtensions);

// The rich-text editor's extensions and the schema they make. Links do not
// open on click; underline and strikethrough have no markdown form here, so
// they are left out; no trailing paragraph is added, so opening a block
// changes nothing in it. An image off the machine is drawn as its alt text,
// as the Review view draws it: opening a plan loads nothing from outside.
import { Extension, getSchema } from '@tiptap/core';
import Image from '@tiptap/extension-image';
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

export const planExtensions = [
  StarterKit.configure({
    link: { openOnClick: false },
    underline: false,
    strike: false,
    trailingNode: false,
  }),
  ListTightness,
  LocalImage.configure({ inline: true }),
];

export const planSchema = getSchema(planExtensions);

// The rich-text editor's extensions and the schema they make. Links do not
// open on click; underline and strikethrough have no markdown form here, so
// they are left out; no trailing paragraph is added, so opening a block
// changes nothing in it.
import { getSchema } from '@tiptap/core';
import Image from '@tiptap/extension-image';
import StarterKit from '@tiptap/starter-kit';

export const planExtensions = [
  StarterKit.configure({
    link: { openOnClick: false },
    underline: false,
    strike: false,
    trailingNode: false,
  }),
  Image.configure({ inline: true }),
];

export const planSchema = getSchema(planExtensions);

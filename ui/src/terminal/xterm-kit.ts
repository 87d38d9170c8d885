// xterm.js and the addons a pane loads: about half of the interface's
// script, so it is fetched and parsed when the first pane opens rather
// than before the first screen.
export { ClipboardAddon } from '@xterm/addon-clipboard';
export { FitAddon } from '@xterm/addon-fit';
export { SearchAddon } from '@xterm/addon-search';
export { SerializeAddon } from '@xterm/addon-serialize';
export { Unicode11Addon } from '@xterm/addon-unicode11';
export { WebLinksAddon } from '@xterm/addon-web-links';
export { WebglAddon } from '@xterm/addon-webgl';
export { Terminal } from '@xterm/xterm';

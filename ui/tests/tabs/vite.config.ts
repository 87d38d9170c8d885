// The tabs test page, built into ui/test-dist/tabs (never into ui/dist).
import { mergeConfig } from 'vite';
import base from '../../vite.config';

const here = (path: string) => decodeURIComponent(new URL(path, import.meta.url).pathname);

export default mergeConfig(base, {
  root: here('.'),
  publicDir: here('../../public'),
  resolve: {
    alias: [{ find: /^.*\/terminal\/TerminalView$/, replacement: here('./StandInTerminal.tsx') }],
  },
  build: {
    outDir: here('../../test-dist/tabs'),
    rollupOptions: { input: here('./tabs.html') },
  },
});

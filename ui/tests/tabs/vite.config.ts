// The tabs test page, built into ui/test-dist/tabs (never into ui/dist).
import tailwindcss from '@tailwindcss/vite';
import { defineConfig } from 'vite';

const here = (path: string) => decodeURIComponent(new URL(path, import.meta.url).pathname);

export default defineConfig({
  root: here('.'),
  publicDir: here('../../public'),
  plugins: [tailwindcss()],
  esbuild: { jsx: 'automatic' },
  resolve: {
    alias: [{ find: /^.*\/terminal\/TerminalView$/, replacement: here('./StandInTerminal.tsx') }],
  },
  build: {
    outDir: here('../../test-dist/tabs'),
    emptyOutDir: true,
    sourcemap: false,
    chunkSizeWarningLimit: 4096,
    rollupOptions: { input: here('./tabs.html') },
  },
});

// Builds the one-pane test page. The output folder comes from
// QUORVANE_PANE_DIST (a build folder), never ui/dist, which the program embeds.
import tailwindcss from '@tailwindcss/vite';
import { fileURLToPath } from 'node:url';
import { defineConfig } from 'vite';

const outDir = process.env.QUORVANE_PANE_DIST;
if (outDir === undefined || outDir === '') throw new Error('set QUORVANE_PANE_DIST to the output folder');

export default defineConfig({
  root: fileURLToPath(new URL('.', import.meta.url)),
  plugins: [tailwindcss()],
  esbuild: { jsx: 'automatic' },
  logLevel: 'warn',
  build: {
    outDir,
    emptyOutDir: true,
    sourcemap: false,
    chunkSizeWarningLimit: 4096,
    rollupOptions: { input: fileURLToPath(new URL('pane.html', import.meta.url)) },
  },
});

// Builds the one-pane test page. The output folder comes from
// QUORVANE_PANE_DIST (a build folder), never ui/dist, which the program embeds.
import { fileURLToPath } from 'node:url';
import { mergeConfig } from 'vite';
import base from '../../vite.config';

const outDir = process.env.QUORVANE_PANE_DIST;
if (outDir === undefined || outDir === '') throw new Error('set QUORVANE_PANE_DIST to the output folder');

export default mergeConfig(base, {
  root: fileURLToPath(new URL('.', import.meta.url)),
  logLevel: 'warn',
  build: {
    outDir,
    rollupOptions: { input: fileURLToPath(new URL('pane.html', import.meta.url)) },
  },
});

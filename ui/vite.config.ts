import tailwindcss from '@tailwindcss/vite';
import { defineConfig } from 'vitest/config';

export default defineConfig({
  plugins: [tailwindcss()],
  // Non-ASCII written as escapes: one such character makes WebKit hold a
  // whole script as 16-bit text, which it then parses, keeps and re-reads
  // for every function it compiles later, at twice the size.
  esbuild: { jsx: 'automatic', charset: 'ascii' },
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    // The table is embedded in the program: no source maps, one stable layout.
    sourcemap: false,
    chunkSizeWarningLimit: 4096,
    rollupOptions: {
      // "use client" markers of React libraries mean nothing in one bundle.
      onwarn(warning, warn) {
        if (warning.code !== 'MODULE_LEVEL_DIRECTIVE') warn(warning);
      },
    },
  },
  test: {
    environment: 'jsdom',
    globals: true,
    include: ['src/**/*.test.{ts,tsx}'],
    setupFiles: ['src/test/setup.ts'],
    restoreMocks: true,
    // Each file still gets a fresh context of its own, but jsdom is loaded once
    // per worker instead of once per file, which was most of the run.
    pool: 'vmThreads',
    // One worker per core: by default the runner keeps a core for itself,
    // which on two cores leaves one worker while its own process idles.
    minWorkers: '100%',
    maxWorkers: '100%',
  },
});

import { defineConfig } from 'vite';

export default defineConfig({
  esbuild: { jsx: 'automatic', jsxImportSource: 'preact' },
  // The service host lives in ../config/service.json, outside the page's root.
  server: { fs: { allow: ['.', '../config'] } },
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    modulePreload: false,
    assetsInlineLimit: 0,
  },
  test: {
    environment: 'jsdom',
    include: ['src/**/*.test.{ts,tsx}'],
    // Let the stylesheet test read the real sheet.
    css: { include: [/styles\.css/] },
  },
});

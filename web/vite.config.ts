import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { resolve } from 'node:path';
import { defineConfig, type Plugin } from 'vite';
import react from '@vitejs/plugin-react';
import tailwindcss from '@tailwindcss/vite';

const here = fileURLToPath(new URL('.', import.meta.url));
const manifest = JSON.parse(readFileSync(resolve(here, '../manifest/orvane.json'), 'utf8'));

// The same policy the shell sends as a response header, also as a meta tag, so the pages stay
// locked down even where a header could be lost.
function contentSecurityPolicy(): Plugin {
  const policy: string = manifest.security.content_security_policy;
  return {
    name: 'orvane-csp',
    transformIndexHtml: {
      order: 'pre',
      handler: () => [
        { tag: 'meta', attrs: { 'http-equiv': 'Content-Security-Policy', content: policy }, injectTo: 'head-prepend' },
      ],
    },
  };
}

// The program's version comes from the build (project(VERSION) in CMakeLists.txt); a build of the
// pages on their own says so instead of guessing.
const version = process.env.ORVANE_VERSION ?? 'unversioned';

export default defineConfig({
  base: '/',
  define: { __ORVANE_VERSION__: JSON.stringify(version) },
  plugins: [react(), tailwindcss(), contentSecurityPolicy()],
  build: {
    outDir: process.env.ORVANE_PAGES_OUT ?? 'dist',
    emptyOutDir: true,
    // The pages are served from inside the program: no module-preload polyfill fetched inline.
    modulePreload: { polyfill: false },
    rollupOptions: {
      input: {
        main: resolve(here, 'index.html'),
        output: resolve(here, 'output.html'),
      },
      output: {
        // The renderer, the page bridge and the libraries both pages load form one shared module
        // (with its own stylesheet), so the console and the output page draw from the same code.
        manualChunks(id) {
          if (/[\\/]src[\\/](slides|bridge|state)[\\/]/.test(id)) return 'slides';
          if (/[\\/]node_modules[\\/](react|react-dom|scheduler)[\\/]/.test(id)) return 'slides';
          return undefined;
        },
      },
    },
  },
  test: {
    include: ['src/**/*.test.ts', 'src/**/*.test.tsx'],
    // Component tests choose a DOM with a `@vitest-environment jsdom` line of their own.
    environment: 'node',
  },
});

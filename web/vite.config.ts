import { copyFileSync, existsSync, mkdirSync, readdirSync, renameSync, readFileSync, rmSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { dirname, join, relative, resolve } from 'node:path';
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

// Large page data is not compiled into the program: the ONNX Runtime files the embedding worker
// loads (and any other .wasm the build emits) go to the folder the program serves beside it.
const ORT_FILES = ['ort-wasm-simd-threaded.jsep.wasm', 'ort-wasm-simd-threaded.jsep.mjs'];

function pageData(): Plugin {
  let outDir = '';
  return {
    name: 'orvane-page-data',
    apply: 'build',
    configResolved(c) {
      outDir = resolve(here, c.build.outDir);
    },
    closeBundle() {
      const res = process.env.ORVANE_PAGES_RES_OUT ?? resolve(here, 'dist-res');
      mkdirSync(join(res, 'ort'), { recursive: true });
      const ort = resolve(here, 'node_modules/onnxruntime-web/dist');
      for (const f of ORT_FILES) copyFileSync(join(ort, f), join(res, 'ort', f));
      const walk = (dir: string): string[] =>
        readdirSync(dir, { withFileTypes: true }).flatMap((e) =>
          e.isDirectory() ? walk(join(dir, e.name)) : [join(dir, e.name)],
        );
      for (const f of existsSync(outDir) ? walk(outDir) : [])
        if (/[\\/]ort-wasm[^\\/]*\.wasm$/.test(f)) {
          // The runtime's own copy under a hashed name: the worker points the runtime at ort/.
          rmSync(f);
        } else if (f.endsWith('.wasm')) {
          const to = join(res, relative(outDir, f));
          mkdirSync(dirname(to), { recursive: true });
          renameSync(f, to);
        }
    },
  };
}

// The program's version comes from the build (project(VERSION) in CMakeLists.txt); a build of the
// pages on their own says so instead of guessing.
const version = process.env.ORVANE_VERSION ?? 'unversioned';

export default defineConfig({
  base: '/',
  define: { __ORVANE_VERSION__: JSON.stringify(version) },
  plugins: [react(), tailwindcss(), contentSecurityPolicy(), pageData()],
  // The embedding worker loads the library as a module of its own.
  worker: { format: 'es' },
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
    // Worker threads start in a fraction of a forked process's time, which on two cores was a
    // quarter of the run; no test needs a process of its own.
    pool: 'threads',
  },
});

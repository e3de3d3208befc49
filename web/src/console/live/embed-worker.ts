// The sentence-embedding worker beside the console page: {cmd: "embed", id, text} in, {id, vec}
// or {id, error} out. The library and its ONNX Runtime files come from the program's own pages
// (never a CDN); the model files only from the model host named in the worker's address
// ("#host=...&model=..."), fetched on the first request.
import type { FeatureExtractionPipeline } from '@huggingface/transformers';
import { DEFAULT_EMBED_MODEL, DEFAULT_MODEL_HOST } from '../../lib/embedModel';

// The worker's global scope, typed by what is used of it (the pages compile against the DOM).
interface WorkerScope {
  location: Location;
  crossOriginIsolated: boolean;
  onmessage: ((ev: MessageEvent) => void) | null;
  postMessage(message: unknown): void;
}
const scope = self as unknown as WorkerScope;

const params = new URLSearchParams(scope.location.hash.slice(1));
const host = params.get('host') || DEFAULT_MODEL_HOST;
const model = params.get('model') || DEFAULT_EMBED_MODEL;

let loading: Promise<FeatureExtractionPipeline> | null = null;

// Requests that arrive during the load share it; a failed load is tried again by the next request.
function load(): Promise<FeatureExtractionPipeline> {
  if (!loading) {
    loading = (async () => {
      const { env, pipeline } = await import('@huggingface/transformers');
      env.allowLocalModels = false;
      env.allowRemoteModels = true;
      env.remoteHost = host;
      env.useBrowserCache = false;
      const wasm = env.backends.onnx.wasm;
      if (wasm) {
        wasm.wasmPaths = new URL('/ort/', scope.location.href).href;
        // Threads need shared memory, which only a cross-origin isolated page has.
        wasm.numThreads = scope.crossOriginIsolated ? Math.min(4, navigator.hardwareConcurrency || 1) : 1;
        wasm.proxy = false;
      }
      // The library's overloads are too wide for the compiler; the task fixes the result's type.
      const make = pipeline as unknown as (task: string, id: string, o: object) => Promise<FeatureExtractionPipeline>;
      return make('feature-extraction', model, { dtype: 'q8', device: 'wasm' });
    })();
    loading.catch(() => {
      loading = null;
    });
  }
  return loading;
}

const message = (e: unknown) => (e instanceof Error ? e.message : String(e));

// Every failure is answered to the page as the request's error, so the handler never rejects.
async function answer(ev: MessageEvent): Promise<void> {
  const m = ev.data as { cmd?: unknown; id?: unknown; text?: unknown } | null;
  if (!m || m.cmd !== 'embed') return;
  const id = m.id;
  try {
    const extract = await load();
    const out = await extract(String(m.text ?? ''), { pooling: 'mean', normalize: true });
    scope.postMessage({ id, vec: Array.from(out.data as Float32Array) });
  } catch (e) {
    scope.postMessage({ id, error: message(e) });
  }
}

scope.onmessage = (ev: MessageEvent) => void answer(ev);

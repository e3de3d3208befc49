// Notices and the console's way into the application log. Error and warning notices are also
// logged, so the log holds what the operator was told; a failure to log is never reported.
import { toast, type ExternalToast } from 'sonner';
import { invoke } from '../bridge';

type Level = 'info' | 'warn' | 'error';

export function log(level: Level, message: string): void {
  try {
    void invoke('log_event', { level, message }).catch(() => undefined);
  } catch {
    // Outside the shell there is no log.
  }
}

export const notify = {
  success: (text: string, options?: ExternalToast) => toast.success(text, options),
  message: (text: string, options?: ExternalToast) => toast(text, options),
  warning: (text: string, options?: ExternalToast) => {
    log('warn', text);
    return toast.warning(text, options);
  },
  error: (text: string, options?: ExternalToast) => {
    log('error', text);
    return toast.error(text, options);
  },
};

function describeError(e: unknown): string {
  if (e instanceof Error) return e.stack ? `${e.message}\n${e.stack}` : e.message;
  if (typeof e === 'string') return e;
  try {
    return JSON.stringify(e) ?? String(e);
  } catch {
    return String(e);
  }
}

// Before the page renders: uncaught errors and unhandled rejections go to the log.
export function installLogHooks(target: Window, write: (level: Level, message: string) => void = log): () => void {
  const onError = (ev: ErrorEvent) => {
    const what = ev.error != null ? describeError(ev.error) : ev.message;
    const file = (ev.filename || '').split('/').pop() ?? '';
    write('error', `${what} (${file}:${ev.lineno})`);
  };
  const onRejection = (ev: PromiseRejectionEvent) => write('error', `unhandled: ${describeError(ev.reason)}`);
  target.addEventListener('error', onError);
  target.addEventListener('unhandledrejection', onRejection);
  return () => {
    target.removeEventListener('error', onError);
    target.removeEventListener('unhandledrejection', onRejection);
  };
}

export { describeError };

import { describe, expect, it, vi } from 'vitest';
import { installLogHooks } from './notices';

describe('log hooks', () => {
  it('log uncaught errors with their place and unhandled rejections with their reason', () => {
    const target = new EventTarget() as unknown as Window;
    const write = vi.fn();
    const remove = installLogHooks(target, write);
    const error = Object.assign(new Event('error'), {
      error: Object.assign(new Error('boom'), { stack: 'at f (x.js:1)' }),
      message: 'Uncaught Error: boom',
      filename: 'orvane://localhost/assets/main-abc.js',
      lineno: 42,
    });
    target.dispatchEvent(error);
    target.dispatchEvent(
      Object.assign(new Event('error'), { error: null, message: 'Script error.', filename: '', lineno: 0 }),
    );
    target.dispatchEvent(Object.assign(new Event('unhandledrejection'), { reason: 'show_verse failed' }));
    target.dispatchEvent(Object.assign(new Event('unhandledrejection'), { reason: { code: 3 } }));
    expect(write.mock.calls).toEqual([
      ['error', 'boom\nat f (x.js:1) (main-abc.js:42)'],
      ['error', 'Script error. (:0)'],
      ['error', 'unhandled: show_verse failed'],
      ['error', 'unhandled: {"code":3}'],
    ]);
    remove();
    target.dispatchEvent(Object.assign(new Event('unhandledrejection'), { reason: 'x' }));
    expect(write).toHaveBeenCalledTimes(4);
  });
});

// The pages' content-security policy: remote pictures and media over https (stock and video
// thumbnails, catalog previews, preview streams), and nothing remote that could run or frame.
import { describe, expect, it } from 'vitest';
import manifestText from '../../../manifest/orvane.json?raw';

const policy: string = JSON.parse(manifestText).security.content_security_policy;
const directive = (name: string) =>
  policy
    .split(';')
    .map((d) => d.trim().split(/\s+/))
    .find((d) => d[0] === name)
    ?.slice(1) ?? [];

describe('content-security policy', () => {
  it('lets pictures and media come over https but never over plain http from elsewhere', () => {
    for (const d of ['img-src', 'media-src']) {
      expect(directive(d)).toContain('https:');
      expect(directive(d).filter((s) => s.startsWith('http:') && !s.startsWith('http://127.0.0.1:'))).toEqual([]);
      expect(directive(d)).not.toContain('*');
    }
  });

  it('keeps scripts, styles, frames and objects our own', () => {
    expect(directive('script-src').filter((s) => s !== "'self'" && s !== "'wasm-unsafe-eval'")).toEqual([]);
    expect(directive('style-src').filter((s) => s !== "'self'" && s !== "'unsafe-inline'")).toEqual([]);
    expect(directive('frame-src')).toEqual(["'none'"]);
    expect(directive('object-src')).toEqual(["'none'"]);
    expect(directive('default-src')).toEqual(["'self'"]);
  });
});

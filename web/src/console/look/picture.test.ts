import { describe, expect, it } from 'vitest';
import { pictureToPng } from './picture';

describe('a picked picture that cannot be read', () => {
  it('is refused with the reason, not left to fail unseen', async () => {
    const gone = new Blob(['<svg/>'], { type: 'image/svg+xml' });
    gone.text = () => Promise.reject(new DOMException('The file changed on the disk.', 'NotReadableError'));
    expect(await pictureToPng(gone)).toEqual({
      ok: false,
      error: 'That file is not a picture this computer can read.',
    });
  });
});

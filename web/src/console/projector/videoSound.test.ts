import { describe, expect, it, vi } from 'vitest';
import { VideoSound, type SoundPlayer } from './videoSound';

class FakeSound implements SoundPlayer {
  src = '';
  currentTime = 0;
  paused = true;
  ended = false;
  refuse: Error | null = null;
  loads = 0;
  play() {
    if (this.refuse) return Promise.reject(this.refuse);
    this.paused = false;
    return Promise.resolve();
  }
  pause() {
    this.paused = true;
  }
  load() {
    this.loads++;
  }
  removeAttribute(name: string) {
    if (name === 'src') this.src = '';
  }
}

function rig() {
  const player = new FakeSound();
  const ticks: (() => void)[] = [];
  const stopped = vi.fn();
  const status = vi.fn();
  const synced: unknown[] = [];
  const sound = new VideoSound({
    player: () => player,
    status,
    emitSync: (m) => synced.push(m),
    every: (ms, fn) => {
      expect(ms).toBe(250);
      ticks.push(fn);
      return stopped;
    },
  });
  const tick = () => ticks[ticks.length - 1]();
  return { player, sound, status, synced, tick, ticks, stopped };
}

const video = (body: string) => ({ kind: 'video', title: 'Clip', body, sub: '' });

describe('VideoSound', () => {
  it('plays a video slide from the start and sends its position every 250 ms', async () => {
    const { player, sound, synced, tick } = rig();
    player.currentTime = 7;
    sound.follow(video('http://127.0.0.1:1/a.mp4'));
    await Promise.resolve();
    expect([player.src, player.currentTime, player.paused]).toEqual(['http://127.0.0.1:1/a.mp4', 0, false]);
    player.currentTime = 1.25;
    tick();
    player.ended = true;
    tick();
    expect(synced).toEqual([
      { src: 'http://127.0.0.1:1/a.mp4', t: 1.25, playing: true },
      { src: 'http://127.0.0.1:1/a.mp4', t: 1.25, playing: false },
    ]);
  });

  it('keeps the position when the same video is shown again, silences and empties for any other slide', () => {
    const { player, sound, ticks, stopped } = rig();
    sound.follow(video('a.mp4'));
    player.currentTime = 3;
    sound.follow(video('a.mp4'));
    expect(player.currentTime).toBe(3);
    expect(ticks).toHaveLength(2);
    expect(stopped).toHaveBeenCalledTimes(1);
    sound.follow({ kind: 'verse', title: 'John 3:16', body: 'For God', sub: 'KJV' });
    expect([player.paused, player.src, player.loads, sound.source]).toEqual([true, '', 1, '']);
    expect(stopped).toHaveBeenCalledTimes(2);
    // Nothing to empty a second time.
    sound.follow(null);
    expect(player.loads).toBe(1);
  });

  it('says why the sound could not start', async () => {
    const { player, sound, status } = rig();
    player.refuse = Object.assign(new Error('denied'), { name: 'NotAllowedError' });
    await sound.play('a.mp4');
    expect(status).toHaveBeenCalledWith("Could not play the video's sound: NotAllowedError", expect.any(Function));
    // The text holds while that video is the one playing.
    const holds = status.mock.calls[0][1] as () => boolean;
    expect(holds()).toBe(true);
    sound.follow(null);
    expect(holds()).toBe(false);
  });

  it('Play, Pause and Restart act on the player of the video on screen, and on nothing without one', async () => {
    const { player, sound } = rig();
    await sound.restart();
    await sound.resume();
    sound.pause();
    expect([player.src, player.paused]).toEqual(['', true]);
    sound.follow(video('a.mp4'));
    player.currentTime = 42;
    sound.pause();
    expect([player.paused, player.currentTime]).toEqual([true, 42]);
    await sound.resume();
    expect([player.paused, player.currentTime]).toEqual([false, 42]);
    sound.pause();
    await sound.restart();
    expect([player.src, player.paused, player.currentTime]).toEqual(['a.mp4', false, 0]);
  });
});

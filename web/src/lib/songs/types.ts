// The library records the song readers produce; the library page owns their storage.

export interface SongSection {
  tag: string;
  text: string;
}

export interface Song {
  id: string;
  title: string;
  author?: string;
  sections: SongSection[];
  order: string[];
  keepSlides?: true;
  source?: string;
  trackUrl?: string;
}

export interface ServiceSlide {
  kind: string;
  title: string;
  body: string;
  sub: string;
  label: string;
}

export const UNTITLED = 'Untitled song';

/** A file that gives no song, with why in a few words (the import notice names it). */
export class NotRead extends Error {
  constructor(readonly reason: string) {
    super(reason);
    this.name = 'NotRead';
  }
}

const BASE36 = '0123456789abcdefghijklmnopqrstuvwxyz';

/** Library ids: the time in milliseconds in base 36 and five random base-36 characters. */
export function newId(): string {
  let tail = '';
  for (let i = 0; i < 5; i++) tail += BASE36[Math.floor(Math.random() * 36)];
  return Date.now().toString(36) + tail;
}

export function newSong(title: string, sections: SongSection[], order: string[] = []): Song {
  return { id: newId(), title, sections, order };
}

/** "\r\n" and lone "\r" as "\n". */
export function unixLines(text: string): string {
  return text.replace(/\r\n?/g, '\n');
}

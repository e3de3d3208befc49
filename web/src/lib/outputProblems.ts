// What the console tells the operator when the output could not show what it was sent: its
// display went away, a slide it could not draw, a video it could not play.

export const DISPLAY_LOST_NOTICE =
  "The projector's display was disconnected: the output is now a window on the main screen.";

export function refusedNotice(reason: string): string {
  return `The output could not draw a slide it was sent (${reason}); it keeps the slide it showed.`;
}

// What a media element's error code means for the operator (MediaError.code).
export function mediaErrorReason(code: number | null | undefined): string {
  switch (code) {
    case 1:
      return 'its loading was stopped';
    case 2:
      return 'the file could not be read';
    case 3:
      return 'the file is damaged';
    case 4:
      return 'the file is missing or is not a video this computer can play';
    default:
      return 'the video player failed';
  }
}

// The file a media address names: its last path segment, decoded; the address itself when it
// has none that can be read.
export function fileNameOf(address: string): string {
  const path = address.split(/[?#]/, 1)[0];
  const last = path.slice(path.lastIndexOf('/') + 1);
  if (!last) return address;
  try {
    return decodeURIComponent(last);
  } catch {
    return last;
  }
}

// The video is named as the operator knows it, by its title; by its file only when it has none.
export function videoFailedNotice(src: string, reason: string, title?: string | null): string {
  const name = title?.trim() || (src.trim() === '' ? '' : fileNameOf(src));
  if (!name) return `The video could not be played (${reason}).`;
  return `The video could not be played: ${name} (${reason}).`;
}

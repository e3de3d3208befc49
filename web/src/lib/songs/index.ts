export * from './types';
export { cleanTag, displayName, labelTag } from './labels';
export { catalogLabel, readCatalog, readPlain } from './text';
export { declaresEntities, isOpenLyrics, readOpenLyrics, readOpenSong, readSongFile } from './xml';
export { readVideoPsalm, readVideoPsalmPackage, strictJson } from './videopsalm';
export { NotAZip, readZip, TooLarge, type ZipEntry, type ZipOptions } from './zip';
export {
  MAX_PACKAGE,
  MAX_SECTIONS,
  MAX_SLIDES,
  MAX_SONG,
  MAX_SONG_FILE,
  sizeText,
  TOO_MANY_SECTIONS,
  TOO_MANY_SLIDES,
} from './limits';
export { exportText, songSlides, textSlides } from './slides';
export { decodeEntities, lyricsFromHtml } from './html';

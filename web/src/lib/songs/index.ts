export * from './types';
export { cleanTag, displayName, labelTag } from './labels';
export { catalogLabel, readCatalog, readPlain } from './text';
export { readOpenLyrics, readOpenSong, readSongFile } from './xml';
export { readVideoPsalm, readVideoPsalmPackage, strictJson } from './videopsalm';
export { NotAZip, readZip, type ZipEntry, type ZipOptions } from './zip';
export { exportText, songSlides, textSlides } from './slides';
export { decodeEntities, lyricsFromHtml } from './html';

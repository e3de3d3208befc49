export * from './types';
export { readCatalog, readPlain } from './text';
export { songFileSteps } from './xml';
export { readVideoPsalm, readVideoPsalmPackage } from './videopsalm';
export { NotAZip, TooLarge } from './zip';
export {
  MAX_PACKAGE,
  MAX_SECTIONS,
  MAX_SLIDES,
  MAX_SONG,
  MAX_SONG_FILE,
  sizeText,
  tooLargeSong,
  TOO_MANY_SECTIONS,
  TOO_MANY_SLIDES,
} from './limits';
export { exportText, songSlides } from './slides';

// The shared slide renderer: the output page draws the live slide with it, and every preview of
// the console draws the same slide with it. Its pure logic lives in the modules beside it.
export { SlideView, type SlideViewProps } from './SlideView';
export {
  cornerKeys,
  cornersOf,
  cornerDraws,
  mergeLook,
  defaultLook,
  churchNameOf,
  type CornerKey,
  type CornerMap,
  type CornerSpec,
  type OutputTheme,
} from './look';
export { setAutoplayBlockedHandler } from './autoplay';
export { sizeClass, summaryDensity, type SizeClass, type Density, type SummaryPoint } from './text';
export { checkSlide } from './payload';
export { shownSlides, useShownSlide } from './shown';
export { syncStep, type SyncMessage } from './sync';
export { invoke, listen, emit, emitTo, assetUrl } from '../bridge';

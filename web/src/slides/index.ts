// The shared slide renderer: the output page draws the live slide with it, and every preview of
// the console draws the same slide with it. Its pure logic lives in the modules beside it.
export { SlideView } from './SlideView';
export { mergeLook, type OutputTheme } from './look';
export { checkSlide } from './payload';
export { shownSlides, useShownSlide } from './shown';

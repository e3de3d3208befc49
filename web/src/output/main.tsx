import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import '../styles.css';
import { IdentifyCard, identifyParams } from './IdentifyCard';
import { OutputApp } from './OutputApp';

// An identify window loads this page with the display's number: the card and nothing else.
const identify = identifyParams(window.location.search);

createRoot(document.getElementById('root')!).render(
  <StrictMode>{identify ? <IdentifyCard {...identify} /> : <OutputApp />}</StrictMode>,
);

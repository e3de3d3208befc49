import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import '../styles.css';
import './output.css';
import { invoke } from '../bridge';
import { IdentifyCard } from './IdentifyCard';
import { OutputApp } from './OutputApp';

// An identify window loads this page with the display's number: the card and nothing else.
const params = new URLSearchParams(window.location.search);
const identify = params.get('identify');

createRoot(document.getElementById('root')!).render(
  <StrictMode>
    {identify !== null ? (
      <IdentifyCard
        number={identify}
        name={params.get('name') ?? ''}
        onClose={() => void invoke('identify_close').catch(() => undefined)}
      />
    ) : (
      <OutputApp />
    )}
  </StrictMode>,
);

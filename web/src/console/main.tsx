import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import '../styles.css';
import { prefs } from '../lib/storage';
import { adoptCurrentTheme, applyMode, storedMode, storedTheme, userThemes, writeThemeStyle } from '../lib/theme';
import { ConsoleApp } from './ConsoleApp';
import { installLogHooks } from './notices';

installLogHooks(window);
applyMode(document, prefs, storedMode(prefs), false);
const theme = storedTheme(prefs);
writeThemeStyle(document, theme);
adoptCurrentTheme(prefs, theme, userThemes(prefs));

createRoot(document.getElementById('root')!).render(
  <StrictMode>
    <ConsoleApp />
  </StrictMode>,
);

// A console theme: variable values for light and dark mode over the stylesheet's own.
export type VarMap = Record<string, string>;

export interface ConsoleTheme {
  name: string;
  light: VarMap;
  dark: VarMap;
}

export type ConsoleMode = 'light' | 'dark';

// The stylesheet's own values, unchanged.
export const DEFAULT_THEME: ConsoleTheme = { name: 'Default', light: {}, dark: {} };

// The console's own colours, by job: the variables and applying them (colours), the built-in and
// the operator's themes (builtIn), importing a theme (importing), the sanitiser (sanitise).
export * from './types';
export * from './colours';
export * from './builtIn';
export * from './importing';
export * from './sanitise';

// The program's version, written in by the build.
declare const __ORVANE_VERSION__: string;

export const appVersion: string = __ORVANE_VERSION__;

// The types of rooms.js, for the pages' tests of the rule.
import type { Rule } from 'eslint';

export const consoleDir: string;
export function readRooms(dir?: string): string[];
export function readPages(dir?: string, rooms?: string[]): string[];
export function roomsRule(rooms: string[], pages: string[]): Rule.RuleModule;

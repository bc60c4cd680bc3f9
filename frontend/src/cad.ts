// Cadastral numbers: four groups of ASCII digits joined by colons.

export const cadPattern = /^\d{2}:\d{2}:\d{6,7}:\d+$/;

// JavaScript's \s leaves out U+0085 (NEXT LINE), a line break in pasted text.
export const BLANKS = '\\s\\u0085';

const blankRun = new RegExp(`[${BLANKS}]+`, 'g');

/** Drops every white space and turns ";" and the full-width "；" into ":". */
export function normalizeCad(text: string | null | undefined): string {
  return String(text ?? '')
    .replace(blankRun, '')
    .replace(/[;\uFF1B]/g, ':');
}

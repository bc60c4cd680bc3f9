// Cadastral numbers: four groups of ASCII digits joined by colons.

export const cadPattern = /^\d{2}:\d{2}:\d{6,7}:\d+$/;

/** Drops every white space and turns ";" and the full-width "；" into ":". */
export function normalizeCad(text: string | null | undefined): string {
  return String(text ?? '')
    .trim()
    .replace(/\s+/g, '')
    .replace(/[;\uFF1B]/g, ':');
}

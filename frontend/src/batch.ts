import { BLANKS, cadPattern, normalizeCad } from './cad';
import type { ExpressResult } from './types';

export const BATCH_LIMIT = 50;

/**
 * One line of the batch table: waiting (neither), screened (`ex`) or failed
 * (`err`). A 2xx answer with an empty body is screened with `ex` null.
 */
export interface BatchRow {
  cad: string;
  ex?: ExpressResult | null;
  err?: string;
}

// Every kind of blank, no-break space, U+FEFF and U+0085 included.
const SEPARATORS = new RegExp(`[${BLANKS},;]+`);

/** A row whose screening answered, with a body or without one. */
export function hasResult(row: BatchRow): boolean {
  return row.ex !== undefined;
}

/** The valid, distinct cadastral numbers of a pasted text, first 50, in order. */
export function extractNumbers(text: string): string[] {
  const seen = new Set<string>();
  for (const piece of text.split(SEPARATORS)) {
    const cad = normalizeCad(piece);
    if (!cadPattern.test(cad) || seen.has(cad)) continue;
    seen.add(cad);
    if (seen.size === BATCH_LIMIT) break;
  }
  return [...seen];
}

export function resultCount(rows: readonly BatchRow[]): number {
  return rows.filter(hasResult).length;
}

/**
 * Screens the numbers strictly one after another; a failure marks its row and
 * the run goes on. `onRow` gets each finished row with the count finished so far.
 */
export async function runBatch(
  cads: readonly string[],
  check: (cad: string) => Promise<ExpressResult>,
  describeFailure: (failure: unknown) => string,
  onRow: (index: number, row: BatchRow, done: number) => void,
): Promise<BatchRow[]> {
  const rows: BatchRow[] = cads.map((cad) => ({ cad }));
  for (let i = 0; i < rows.length; i++) {
    const cad = rows[i].cad;
    try {
      rows[i] = { cad, ex: await check(cad) };
    } catch (failure) {
      rows[i] = { cad, err: describeFailure(failure) };
    }
    onRow(i, rows[i], i + 1);
  }
  return rows;
}

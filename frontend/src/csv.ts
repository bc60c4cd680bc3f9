import type { BatchRow } from './batch';

export const CSV_HEADER = [
  'Кадастровый номер',
  'Адрес',
  'Площадь м2',
  'Категория',
  'ВРИ',
  'Кад. стоимость',
  'Балл',
  'Статус',
  'ЗОУИТ',
  'Паводок',
  'Риски',
  'Ошибка',
];

// Spreadsheet programs need the BOM to pick UTF-8 for a .csv file.
const BOM = '\uFEFF';
const LINE_BREAK = '\r\n';
const FIELD_SEPARATOR = ';';

/** Shortest round-trip text of a number, always in plain positional form. */
export function plainNumber(n: number): string {
  const text = String(n);
  const m = /^(-?)(\d)(?:\.(\d+))?e([+-]\d+)$/.exec(text);
  if (!m) return text;
  const [, sign, lead, frac = '', expText] = m;
  const exp = Number(expText);
  const digits = lead + frac;
  if (exp >= 0) {
    const intLen = 1 + exp;
    if (digits.length <= intLen) return sign + digits + '0'.repeat(intLen - digits.length);
    return sign + digits.slice(0, intLen) + '.' + digits.slice(intLen);
  }
  return sign + '0.' + '0'.repeat(-exp - 1) + digits;
}

/** Text of one value as it goes into a field: absent → empty, numbers plain. */
export function fieldText(value: unknown): string {
  if (value === null || value === undefined) return '';
  if (typeof value === 'number') return plainNumber(value);
  if (typeof value === 'string') return value;
  if (typeof value === 'boolean') return value ? 'true' : 'false';
  return JSON.stringify(value);
}

function quote(text: string): string {
  return '"' + text.replace(/"/g, '""') + '"';
}

function riskTitles(risks: unknown): string {
  if (!Array.isArray(risks)) return '';
  return risks.map((r) => fieldText(r?.title)).join(' | ');
}

export function csvRowFields(row: BatchRow): string[] {
  const ex = row.ex;
  const fromResult = ex
    ? [
        fieldText(ex.address),
        fieldText(ex.area),
        fieldText(ex.category),
        fieldText(ex.permitted_use),
        fieldText(ex.cadastral_value),
        fieldText(ex.score?.value),
        fieldText(ex.status_label),
        fieldText(ex.zouit_count),
        ex.flood_risk === true ? 'да' : '',
        riskTitles(ex.top_risks),
      ]
    : Array<string>(10).fill('');
  return [row.cad, ...fromResult, ex ? '' : fieldText(row.err)];
}

/** The whole file's text: BOM, header and one line per row, CR LF between lines. */
export function buildCsv(rows: readonly BatchRow[]): string {
  const lines = [CSV_HEADER, ...rows.map(csvRowFields)].map((fields) =>
    fields.map(quote).join(FIELD_SEPARATOR),
  );
  return BOM + lines.join(LINE_BREAK);
}

import { useEffect, useRef, useState } from 'preact/hooks';
import { api } from '../api';
import { extractNumbers, hasResult, resultCount, runBatch, type BatchRow } from '../batch';
import { buildCsv } from '../csv';
import { failureMessage } from '../errors';
import { formatScore } from '../format';
import { save } from '../native/dialog';
import { writeTextFile } from '../native/fs';
import type { BatchProps } from '../types';
import { BusyButton } from './busy-button';
import { CadButton, MessageText } from './cad-text';

export const CSV_FILE_NAME = 'Пакетная проверка.csv';
export const NOTHING_FOUND = 'Не нашёл ни одного кадастрового номера';
const PLACEHOLDER = '50:04:0080501:6165\n50:28:0010506:12\n77:01:0001008:1013';
const TABLE_RISKS = 3;

const ruNumber = new Intl.NumberFormat('ru-RU');

function areaText(area: unknown): string {
  if (area === undefined || area === null) return '';
  return typeof area === 'number' ? ruNumber.format(area) : String(area);
}

function riskTitles(risks: unknown): string {
  if (!Array.isArray(risks)) return '';
  return risks
    .slice(0, TABLE_RISKS)
    .map((r) => r?.title ?? '')
    .join(' · ');
}

const DASH = '—';

function AddressCell({ row }: { row: BatchRow }) {
  if (row.err !== undefined) {
    return (
      // One box for the message: a flex item of its own for each piece of
      // it would keep the pieces on one line, however long.
      <span class="badge fail">
        <span>
          <MessageText text={row.err} />
        </span>
      </span>
    );
  }
  if (!hasResult(row)) return <span class="spin" />;
  // An answer without a body is finished all the same: it shows a dash.
  return row.ex ? <MessageText text={row.ex.address} /> : <>{DASH}</>;
}

function StatusCell({ row }: { row: BatchRow }) {
  const ex = row.ex;
  if (!ex) return null;
  const word = ex.status || ex.score?.level || '';
  return (
    <span class={word ? `badge ${word}` : 'badge'}>
      <span class="dot" />
      {ex.status_label}
    </span>
  );
}

function ResultsTable({ rows, openCad }: { rows: BatchRow[]; openCad: (cad: string) => void }) {
  return (
    <div class="card tbl-wrap" style={{ marginTop: 14, padding: 0 }}>
      <table class="tbl fixed batch">
        <colgroup>
          <col class="c-cad" />
          <col />
          <col class="c-area" />
          <col class="c-score" />
          <col class="c-status" />
          <col class="c-risks" />
        </colgroup>
        <thead>
          <tr>
            <th>Кадастровый №</th>
            <th>Адрес</th>
            <th class="num">Площадь</th>
            <th class="num">Балл</th>
            <th>Статус</th>
            <th>Риски</th>
          </tr>
        </thead>
        <tbody>
          {rows.map((row) => {
            const value = row.ex?.score?.value;
            return (
              <tr key={row.cad}>
                <td class="cad" onClick={() => openCad(row.cad)}>
                  <CadButton cad={row.cad} />
                </td>
                <td class="sel">
                  <AddressCell row={row} />
                </td>
                <td class="num">{areaText(row.ex?.area)}</td>
                <td class="num">
                  <b>{value === undefined || value === null ? '' : formatScore(value)}</b>
                </td>
                <td>
                  <StatusCell row={row} />
                </td>
                <td class="sel">
                  {riskTitles(row.ex?.top_risks)}
                </td>
              </tr>
            );
          })}
        </tbody>
      </table>
    </div>
  );
}

export function BatchScreen({ client, openCad }: BatchProps) {
  const [text, setText] = useState('');
  const [rows, setRows] = useState<BatchRow[]>([]);
  const [busy, setBusy] = useState(false);
  const [done, setDone] = useState(0);
  const [notice, setNotice] = useState('');

  // A run outlives the screen; once it is gone its results are dropped.
  const shown = useRef(true);
  const running = useRef(false);
  useEffect(
    () => () => {
      shown.current = false;
    },
    [],
  );

  const numbers = extractNumbers(text);
  const results = resultCount(rows);

  async function run() {
    if (running.current) return;
    const cads = extractNumbers(text);
    if (cads.length === 0) {
      setNotice(NOTHING_FOUND);
      return;
    }
    running.current = true;
    setBusy(true);
    setNotice('');
    setDone(0);
    setRows(cads.map((cad) => ({ cad })));
    try {
      await runBatch(cads, (cad) => api.express(client, cad), failureMessage, (index, row, finished) => {
        if (!shown.current) return;
        setRows((current) => current.map((r, i) => (i === index ? row : r)));
        setDone(finished);
      });
    } finally {
      running.current = false;
      if (shown.current) setBusy(false);
    }
  }

  // Failures of the dialog or the write are left to the page-wide reporter.
  async function exportCsv() {
    const csv = buildCsv(rows);
    const path = await save({ defaultPath: CSV_FILE_NAME, filters: [{ name: 'CSV', extensions: ['csv'] }] });
    if (!path) return;
    await writeTextFile(path, csv);
    if (shown.current) setNotice('Сохранено: ' + path);
  }

  return (
    <div>
      <h1>Пакетная проверка</h1>
      <p class="lead">До 50 участков за раз: вставьте номера списком — через пробел, запятую или с новой строки.</p>
      <div class="card">
        <textarea
          class="input"
          spellcheck={false}
          placeholder={PLACEHOLDER}
          value={text}
          onInput={(e) => setText(e.currentTarget.value)}
        />
        <div class="row spread" style={{ marginTop: 12 }}>
          <div class="row">
            <BusyButton
              class="primary"
              label={'Проверить ' + (numbers.length > 0 ? numbers.length : '')}
              busy={busy}
              busyContent={
                <>
                  <span class="spin" /> {done}/{rows.length}
                </>
              }
              onPress={() => void run()}
            />
            <button class="btn" disabled={results === 0} onClick={() => void exportCsv()}>
              ⬇ CSV для Excel
            </button>
          </div>
          {rows.length > 0 && <span class="hint">{`готово ${results} из ${rows.length}`}</span>}
        </div>
        {notice && (
          <div class="alert ok sel" style={{ marginTop: 12 }}>
            <MessageText text={notice} />
          </div>
        )}
      </div>
      {rows.length > 0 && <ResultsTable rows={rows} openCad={openCad} />}
    </div>
  );
}

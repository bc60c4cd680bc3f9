import { useEffect, useRef, useState } from 'preact/hooks';
import { api } from '../api';
import { cadPattern, normalizeCad } from '../cad';
import { failureMessage } from '../errors';
import { formatArea, formatMoney, formatScore } from '../format';
import { save as saveDialog } from '../native/dialog';
import { writeFile } from '../native/fs';
import { openPath } from '../native/opener';
import { addHistory } from '../settings';
import { BusyButton } from './busy-button';
import { CadText, MessageText } from './cad-text';
import type { CheckProps, ExpressResult, HistoryEntry, RiskItem, SubscoreItem } from '../types';

export const PATTERN_MESSAGE = 'Кадастровый номер вида 50:04:0080501:6165';
const CHECK_LABEL = 'Проверить';
const PDF_LABEL = '⬇ Полный отчёт PDF';
const FULL_LABEL = 'Полные данные';
const FULL_LOADED_LABEL = 'Данные загружены';
export const MONITOR_MESSAGE = 'Участок поставлен на мониторинг — изменения придут на почту';

/** A one-line summary of a full-data member. */
export function summarizeValue(value: unknown): string {
  if (Array.isArray(value)) return value.length + ' эл.';
  if (typeof value === 'object' && value !== null) return Object.keys(value).length + ' полей';
  const text = typeof value === 'string' ? value : JSON.stringify(value) ?? String(value);
  return text.slice(0, 40);
}

export function reportFileName(cad: string): string {
  return 'Отчёт ' + cad.replace(/:/g, '-') + '.pdf';
}

/** The folder of a chosen path: everything before its last "/" or "\". */
export function folderOf(path: string): string {
  const cut = Math.max(path.lastIndexOf('/'), path.lastIndexOf('\\'));
  return cut < 0 ? '' : path.slice(0, cut);
}

function membersOf(value: unknown): [string, unknown][] {
  return typeof value === 'object' && value !== null && !Array.isArray(value) ? Object.entries(value) : [];
}

function levelOf(r: ExpressResult): string {
  return r.score?.level || r.status || 'gray';
}

function hasScore(r: ExpressResult): boolean {
  return r.score?.value !== undefined && r.score?.value !== null;
}

function gaugePercent(r: ExpressResult): number {
  if (!hasScore(r)) return 0;
  return Math.min(100, Math.max(0, Number(r.score!.value) * 10));
}

function historyEntry(r: ExpressResult, cad: string): HistoryEntry {
  const value = r.score?.value;
  return {
    cad: r.cadastral_number || cad,
    address: r.address || '',
    score: value === undefined || value === null ? null : value,
    level: r.score?.level || r.status || '',
    status_label: r.status_label || '',
    at: Date.now(),
  };
}

const RISK_ICONS: Record<string, string> = { fail: '!', warn: '?', ok: '\u2713' };

function RiskList({ risks }: { risks: RiskItem[] }) {
  return (
    <ul class="risks">
      {risks.map((risk, i) => (
        <li key={i} class={risk.status}>
          <span class="ic">{RISK_ICONS[risk.status] ?? 'i'}</span>
          <div>
            <span class="t">{risk.title}</span>
            <br />
            <span class="d sel">
              <MessageText text={risk.detail} />
            </span>
          </div>
        </li>
      ))}
    </ul>
  );
}

function Bars({ items }: { items: SubscoreItem[] }) {
  return (
    <div class="bars">
      {items.map((item, i) => {
        const width = Math.min(100, Math.max(2, (Number(item.value) || 0) * 10));
        return (
          <div class="bar" key={item.key ?? i}>
            <span>{item.label}</span>
            <div class="tr">
              <div class={'fl ' + item.level} style={{ width: width + '%' }} />
            </div>
            <span class="n">{formatScore(item.value)}</span>
          </div>
        );
      })}
    </div>
  );
}

function ParcelCard({ r }: { r: ExpressResult }) {
  return (
    <div class="card">
      <h3>Участок</h3>
      <dl class="kv sel">
        <dt>Кадастровый №</dt>
        <dd>
          <CadText cad={r.cadastral_number} />
        </dd>
        <dt>Адрес</dt>
        <dd>{r.address ? <MessageText text={r.address} /> : '—'}</dd>
        <dt>Площадь</dt>
        <dd>{formatArea(r.area)}</dd>
        <dt>Категория</dt>
        <dd>{r.category || '—'}</dd>
        <dt>Разрешённое использование</dt>
        <dd>{r.permitted_use || '—'}</dd>
        <dt>Кадастровая стоимость</dt>
        <dd>{formatMoney(r.cadastral_value)}</dd>
        <dt>Границы</dt>
        <dd>{r.has_boundaries === true ? 'установлены' : <span class="badge warn">не установлены</span>}</dd>
        <dt>ЗОУИТ</dt>
        <dd>{r.zouit_count ? <span class="badge warn">{r.zouit_count}</span> : 'нет'}</dd>
        <dt>Паводок</dt>
        <dd>{r.flood_risk === true ? <span class="badge fail">риск</span> : 'нет данных о риске'}</dd>
      </dl>
    </div>
  );
}

export function CheckScreen({ client, st, update, setSt, initialCad, onConsumed }: CheckProps) {
  const [text, setText] = useState(initialCad || '');
  const [checking, setChecking] = useState(false);
  const [error, setError] = useState('');
  const [result, setResult] = useState<ExpressResult | null>(null);
  const [full, setFull] = useState<{ value: unknown } | null>(null);
  const [loadingFull, setLoadingFull] = useState(false);
  const [saving, setSaving] = useState(false);
  const [success, setSuccess] = useState('');
  // Only the check started last may show its answer.
  const checkSeq = useRef(0);
  const field = useRef<HTMLInputElement>(null);

  useEffect(() => {
    field.current?.focus();
  }, []);

  async function check(raw: string) {
    const cad = normalizeCad(raw);
    if (!cadPattern.test(cad)) {
      setError(PATTERN_MESSAGE);
      return;
    }
    const seq = ++checkSeq.current;
    const current = () => seq === checkSeq.current;
    setChecking(true);
    setError('');
    setResult(null);
    setFull(null);
    setSuccess('');
    try {
      const answer = await api.express(client, cad);
      if (current()) setResult(answer);
      const list = await addHistory(historyEntry(answer ?? ({} as ExpressResult), cad));
      setSt({ history: list });
    } catch (e) {
      if (current()) setError(failureMessage(e));
    } finally {
      if (current()) setChecking(false);
    }
  }

  useEffect(() => {
    if (!initialCad) return;
    setText(initialCad);
    void check(initialCad);
    onConsumed();
  }, [initialCad]);

  async function saveReport(r: ExpressResult) {
    const { withEgrn, saveDir } = st;
    setSaving(true);
    setError('');
    setSuccess('');
    try {
      const bytes = await api.reportPdf(client, r.cadastral_number, withEgrn);
      const name = reportFileName(r.cadastral_number);
      const chosen = await saveDialog({
        defaultPath: saveDir ? saveDir + '/' + name : name,
        filters: [{ name: 'PDF', extensions: ['pdf'] }],
      });
      if (chosen === null) return;
      await writeFile(chosen, bytes);
      const folder = folderOf(chosen);
      if (folder && folder !== saveDir) await update('saveDir', folder);
      setSuccess('Сохранено: ' + chosen);
      await openPath(chosen).catch(() => {});
    } catch (e) {
      setError(failureMessage(e));
    } finally {
      setSaving(false);
    }
  }

  async function loadFull(r: ExpressResult) {
    setLoadingFull(true);
    setError('');
    try {
      setFull({ value: await api.parcel(client, r.cadastral_number) });
    } catch (e) {
      setError(failureMessage(e));
    } finally {
      setLoadingFull(false);
    }
  }

  async function monitor(r: ExpressResult) {
    setError('');
    setSuccess('');
    try {
      await api.monitorAdd(client, r.cadastral_number);
      setSuccess(MONITOR_MESSAGE);
    } catch (e) {
      setError(failureMessage(e));
    }
  }

  const level = result ? levelOf(result) : 'gray';
  const risks = result?.top_risks ?? [];
  const subscores = result?.subscores ?? [];

  return (
    <div>
      <h1>Проверка участка</h1>
      <p class="lead">Экспресс-скрининг бесплатно по квоте, полный отчёт — PDF с электронной подписью.</p>
      <div class="card">
        <div class="row">
          <input
            ref={field}
            class="input cad"
            style={{ flex: '1', minWidth: '260px' }}
            placeholder="50:04:0080501:6165"
            spellcheck={false}
            value={text}
            onInput={(e) => setText(e.currentTarget.value)}
            onKeyDown={(e) => {
              if (e.key === 'Enter') void check(e.currentTarget.value);
            }}
          />
          <BusyButton class="primary" label={CHECK_LABEL} busy={checking} onPress={() => void check(text)} />
          <label class="chk">
            <input
              type="checkbox"
              checked={st.withEgrn}
              onChange={(e) => void update('withEgrn', e.currentTarget.checked)}
            />
            {' с выпиской ЕГРН в PDF'}
          </label>
        </div>
        {error && (
          <div class="alert err" style={{ marginTop: '12px' }}>
            <MessageText text={error} />
          </div>
        )}
        {success && (
          <div class="alert ok sel" style={{ marginTop: '12px' }}>
            <MessageText text={success} />
          </div>
        )}
      </div>

      {result && (
        <>
          <div class="card" style={{ marginTop: '14px' }}>
            <div class="row spread">
              <div class="score">
                <div class={'gauge ' + level} style={{ '--g-pct': String(gaugePercent(result)) }}>
                  <b>{hasScore(result) ? formatScore(result.score!.value) : '—'}</b>
                </div>
                <div>
                  <div class="v">{result.score?.verdict || result.status_label}</div>
                  <div class="s">
                    <span class={'badge ' + (result.status || level)}>
                      <span class="dot" />
                      {result.status_label}
                    </span>
                  </div>
                </div>
              </div>
              <div class="row">
                <BusyButton class="primary" label={PDF_LABEL} busy={saving} onPress={() => void saveReport(result)} />
                <BusyButton
                  label={full !== null ? FULL_LOADED_LABEL : FULL_LABEL}
                  otherLabel={full !== null ? FULL_LABEL : FULL_LOADED_LABEL}
                  busy={loadingFull}
                  off={full !== null}
                  onPress={() => void loadFull(result)}
                />
                <button class="btn" type="button" onClick={() => void monitor(result)}>
                  🔔 В мониторинг
                </button>
              </div>
            </div>
          </div>
          <div class="grid2" style={{ marginTop: '14px' }}>
            <ParcelCard r={result} />
            <div class="card">
              <h3>Ключевые риски</h3>
              {risks.length ? <RiskList risks={risks} /> : <div class="empty">Критичных рисков не найдено</div>}
            </div>
          </div>
          {subscores.length > 0 && (
            <div class="card" style={{ marginTop: '14px' }}>
              <h3>Оценка по направлениям</h3>
              <Bars items={subscores} />
            </div>
          )}
          {full !== null && (
            <div class="card" style={{ marginTop: '14px' }}>
              <h3>Полные данные по модулям тарифа</h3>
              {membersOf(full.value).map(([name, value]) => (
                <details class="tree" key={name}>
                  <summary>
                    <span>{name}</span>
                    <span class="cnt">{summarizeValue(value)}</span>
                  </summary>
                  <pre>{JSON.stringify(value, null, 2)}</pre>
                </details>
              ))}
            </div>
          )}
        </>
      )}
    </div>
  );
}

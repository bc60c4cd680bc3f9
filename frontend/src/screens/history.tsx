import { clearHistory } from '../settings';
import { formatScore } from '../format';
import type { HistoryEntry, HistoryProps } from '../types';
import { CadButton, MessageText } from './cad-text';

const WHEN_FORMAT: Intl.DateTimeFormatOptions = {
  day: '2-digit',
  month: '2-digit',
  hour: '2-digit',
  minute: '2-digit',
  hourCycle: 'h23',
};

// One formatter for every row: making one per call costs more than the rest of the table.
let whenFormat: Intl.DateTimeFormat | null = null;

/** "14.12, 09:05": day and month, then the time on the 24-hour clock, local time; "—" for a damaged time. */
export function formatWhen(at: number): string {
  const when = new Date(at);
  if (Number.isNaN(when.getTime())) return '—';
  whenFormat ??= new Intl.DateTimeFormat('ru-RU', WHEN_FORMAT);
  return whenFormat.format(when);
}

function HistoryTable({ list, openCad }: { list: HistoryEntry[]; openCad: (cad: string) => void }) {
  return (
    <table class="tbl fixed history">
      <colgroup>
        <col class="c-when" />
        <col class="c-cad" />
        <col />
        <col class="c-score" />
        <col class="c-status" />
      </colgroup>
      <thead>
        <tr>
          <th>Когда</th>
          <th>Кадастровый №</th>
          <th>Адрес</th>
          <th class="num">Балл</th>
          <th>Статус</th>
        </tr>
      </thead>
      <tbody>
        {list.map((h, i) => (
          <tr key={i}>
            <td>{formatWhen(h.at)}</td>
            <td class="cad" onClick={() => openCad(h.cad)}>
              <CadButton cad={h.cad} />
            </td>
            <td class="sel">
              <MessageText text={h.address} />
            </td>
            <td class="num">
              <b>{h.score === null || h.score === undefined ? '—' : formatScore(h.score)}</b>
            </td>
            <td>
              <span class={h.level ? `badge ${h.level}` : 'badge'}>
                <span class="dot" />
                {h.status_label}
              </span>
            </td>
          </tr>
        ))}
      </tbody>
    </table>
  );
}

export function HistoryScreen({ st, setSt, openCad }: HistoryProps) {
  const list = Array.isArray(st.history) ? st.history : [];

  async function clear() {
    await clearHistory();
    setSt({ history: [] });
  }

  return (
    <div>
      <h1>История проверок</h1>
      <p class="lead">Хранится только на этом компьютере. Нажмите номер, чтобы открыть участок снова.</p>
      <div class="card tbl-wrap" style={{ padding: 0 }}>
        {list.length === 0 ? (
          <div class="empty">Пока пусто — проверьте первый участок</div>
        ) : (
          <HistoryTable list={list} openCad={openCad} />
        )}
      </div>
      {list.length > 0 && (
        <div class="row" style={{ marginTop: 12 }}>
          <button class="btn sm danger" onClick={() => void clear()}>
            Очистить историю
          </button>
        </div>
      )}
    </div>
  );
}

import { useEffect, useRef, useState } from 'preact/hooks';
import { api } from '../api';
import { plainNumber } from '../csv';
import type { AccountInfo, AccountModule, AccountProps, Tariffs, Tier } from '../types';

const EXTRA_LABELS: Record<string, string> = {
  monthly_limit: 'Лимит в месяц',
  used_month: 'Израсходовано',
  left_month: 'Осталось',
  balance: 'Баланс',
  requests: 'Запросов',
};

// Shown in their own rows, or never (`note`, `modules`).
const FIXED_FIELDS = new Set([
  'partner',
  'prefix',
  'tier',
  'tier_title',
  'price_year',
  'active',
  'created',
  'note',
  'modules',
]);

const ruNumber = new Intl.NumberFormat('ru-RU');

function isPrice(value: unknown): value is number {
  return typeof value === 'number' && value !== 0;
}

function scalarText(value: unknown): string | null {
  if (typeof value === 'number') return plainNumber(value);
  if (typeof value === 'string') return value;
  if (typeof value === 'boolean') return value ? 'true' : 'false';
  return null;
}

/** The further scalar fields of the account, in the answer's order, with their labels. */
export function extraRows(me: AccountInfo): [string, string][] {
  const rows: [string, string][] = [];
  for (const [field, value] of Object.entries(me)) {
    if (FIXED_FIELDS.has(field)) continue;
    const text = scalarText(value);
    // Own labels only: a field named like an Object member ("constructor") is its own label.
    if (text !== null) rows.push([Object.hasOwn(EXTRA_LABELS, field) ? EXTRA_LABELS[field] : field, text]);
  }
  return rows;
}

function tierModules(tier: Tier, titles: Tariffs['modules'] | undefined): string {
  if (Array.isArray(tier.modules_titles)) return tier.modules_titles.join(' · ');
  if (!Array.isArray(tier.modules)) return '';
  return tier.modules
    .map((key) => {
      const title = titles && typeof titles === 'object' ? titles[key] : undefined;
      return typeof title === 'string' ? title : key;
    })
    .join(' · ');
}

function tierEntries(tariffs: Tariffs): [string, Tier][] {
  const tiers = tariffs.tiers;
  if (!tiers || typeof tiers !== 'object') return [];
  return Object.entries(tiers).filter(([, tier]) => tier && typeof tier === 'object');
}

function KeyCard({ me, refresh }: { me: AccountInfo; refresh: AccountProps['refresh'] }) {
  const tierName = me.tier_title ? me.tier_title : me.tier;
  return (
    <div class="card">
      <h3>Ключ</h3>
      <dl class="kv sel">
        <dt>Владелец</dt>
        <dd>{me.partner}</dd>
        <dt>Ключ</dt>
        <dd>{me.prefix}</dd>
        <dt>Тариф</dt>
        <dd>
          <span class="badge ok">{tierName}</span>
        </dd>
        <dt>Цена в год</dt>
        <dd>{isPrice(me.price_year) ? ruNumber.format(me.price_year) + ' ₽' : 'бесплатно'}</dd>
        <dt>Активен</dt>
        <dd>{me.active === true ? 'да' : <span class="badge fail">нет</span>}</dd>
        <dt>Выдан</dt>
        <dd>{me.created}</dd>
        {extraRows(me).map(([term, value]) => [<dt>{term}</dt>, <dd>{value}</dd>])}
      </dl>
      <div class="row" style={{ marginTop: 12 }}>
        <button class="btn sm" onClick={() => void refresh()}>
          Обновить
        </button>
      </div>
    </div>
  );
}

function ModulesCard({ modules }: { modules: unknown }) {
  const list: AccountModule[] = Array.isArray(modules) ? modules.filter((m) => m && typeof m === 'object') : [];
  return (
    <div class="card">
      <h3>Модули</h3>
      <ul class="risks">
        {list.map((m) => {
          // Only true enables: the text "false" is truthy.
          const on = m.enabled === true;
          return (
            <li class={on ? 'ok' : 'info'}>
              <span class="ic">{on ? '✓' : '–'}</span>
              <span class="t" style={{ opacity: on ? 1 : 0.55 }}>
                {m.title}
              </span>
            </li>
          );
        })}
      </ul>
    </div>
  );
}

function TariffsCard({ tariffs, ownTier }: { tariffs: Tariffs; ownTier: unknown }) {
  return (
    <div class="card" style={{ marginTop: 14 }}>
      <h3>Тарифы API</h3>
      <div class="tbl-wrap">
        <table class="tbl fixed tariffs">
          <colgroup>
            <col class="c-tier" />
            <col class="c-price" />
            <col class="c-limit" />
            <col />
          </colgroup>
          <thead>
            <tr>
              <th>Тариф</th>
              <th class="num">₽ / год</th>
              <th class="num">Запросов в месяц</th>
              <th>Модули</th>
            </tr>
          </thead>
          <tbody>
            {tierEntries(tariffs).map(([id, tier]) => {
              const own = id === ownTier;
              const limit = tier.monthly_limit;
              return (
                <tr key={id} style={own ? { fontWeight: 700 } : undefined}>
                  <td>
                    {tier.title}
                    {own && (
                      <>
                        {' '}
                        <span class="badge ok">ваш</span>
                      </>
                    )}
                  </td>
                  <td class="num">{isPrice(tier.price_year) ? ruNumber.format(tier.price_year) : '—'}</td>
                  <td class="num">{limit === undefined || limit === null ? '—' : (scalarText(limit) ?? '—')}</td>
                  <td class="sel">{tierModules(tier, tariffs.modules)}</td>
                </tr>
              );
            })}
          </tbody>
        </table>
      </div>
      <div class="hint" style={{ marginTop: 10 }}>
        Смена тарифа и пополнение — в кабинете партнёра на сайте.
      </div>
    </div>
  );
}

export function AccountScreen({ client, me, refresh }: AccountProps) {
  const [tariffs, setTariffs] = useState<Tariffs | null>(null);
  const shown = useRef(true);
  useEffect(
    () => () => {
      shown.current = false;
    },
    [],
  );

  // The shell hands a fresh Client at every change of its state, so this asks
  // again after each of them (a refresh included); failures keep what is shown.
  useEffect(() => {
    api.tariffs(client).then(
      (answer) => {
        if (shown.current && answer && typeof answer === 'object') setTariffs(answer as Tariffs);
      },
      () => {},
    );
  }, [client]);

  return (
    <div>
      <h1>Аккаунт и квота</h1>
      <p class="lead">Тариф, подключённые модули и расход. Запрос квоту не тратит.</p>
      {me ? (
        <>
          <div class="grid2">
            <KeyCard me={me} refresh={refresh} />
            <ModulesCard modules={me.modules} />
          </div>
          {tariffs && <TariffsCard tariffs={tariffs} ownTier={me.tier} />}
        </>
      ) : (
        <div class="card">
          <div class="empty">Данные аккаунта недоступны — проверьте ключ в настройках</div>
        </div>
      )}
    </div>
  );
}

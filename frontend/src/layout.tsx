import type { ComponentChildren } from 'preact';
import { useEffect, useRef } from 'preact/hooks';
import { keepFocus } from './focus';
import type { AccountInfo, TabId } from './types';

export const NAV_ITEMS: { id: TabId; ico: string; label: string }[] = [
  { id: 'check', ico: '\u25CE', label: 'Проверка участка' },
  { id: 'batch', ico: '\u2637', label: 'Пакет / сравнение' },
  { id: 'history', ico: '\u27F2', label: 'История' },
  { id: 'account', ico: '\u25D4', label: 'Аккаунт и квота' },
  { id: 'settings', ico: '\u2699', label: 'Настройки' },
];

export interface LayoutProps {
  tab: TabId;
  setTab: (tab: TabId) => void;
  me: AccountInfo | null | undefined;
  locked: boolean;
  children: ComponentChildren;
}

function Footer({ me, locked }: { me: AccountInfo | null | undefined; locked: boolean }) {
  if (!me) return <div class="foot">{locked ? 'Введите API-ключ в настройках' : 'Ключ проверяется…'}</div>;
  const left = me.left_month;
  return (
    <div class="foot">
      <b>{me.partner}</b>
      <br />
      <span class="pill">{me.tier_title || me.tier}</span>
      {typeof left === 'number' && (
        <>
          <br />
          осталось в месяце: <b>{String(left)}</b>
        </>
      )}
    </div>
  );
}

export function Layout({ tab, setTab, me, locked, children }: LayoutProps) {
  const main = useRef<HTMLElement>(null);
  const nav = useRef<HTMLElement>(null);
  // A control that an action takes away hands the focus on; with no control
  // left beside it, or its whole screen gone, the navigation button of the
  // screen shown takes it.
  useEffect(() => keepFocus(main.current!, () => nav.current!.querySelector<HTMLElement>('button.active')), []);
  return (
    <div class="app">
      <aside class="side">
        <div class="brand">
          <img class="brand-logo" src="/qk-logo.png" alt="Тальвера" />
          <div class="brand-sub">Терранокс · десктоп</div>
        </div>
        <nav class="nav" ref={nav}>
          {NAV_ITEMS.map((item) => (
            <button
              key={item.id}
              type="button"
              class={item.id === tab ? 'active' : undefined}
              disabled={locked && item.id !== 'settings'}
              onClick={() => setTab(item.id)}
            >
              <span class="ico">{item.ico}</span>
              {item.label}
            </button>
          ))}
        </nav>
        <Footer me={me} locked={locked} />
      </aside>
      <main class="main" ref={main}>
        {children}
      </main>
    </div>
  );
}

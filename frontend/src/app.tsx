import { useCallback, useEffect, useRef, useState } from 'preact/hooks';
import { api } from './api';
import { Layout } from './layout';
import { AccountScreen } from './screens/account';
import { BatchScreen } from './screens/batch';
import { CheckScreen } from './screens/check';
import { ConnectScreen } from './screens/connect';
import { HistoryScreen } from './screens/history';
import { loadSettings, saveSetting } from './settings';
import type { AccountInfo, Client, SetSettings, Settings, TabId, UpdateSetting } from './types';

export function App() {
  const [st, setSettings] = useState<Settings | null>(null);
  const [me, setMe] = useState<AccountInfo | null>(null);
  const [tab, setTab] = useState<TabId>('check');
  const [initialCad, setInitialCad] = useState('');
  // Bumped on every change of key or base; an account answer counts only
  // while its request is still the current one.
  const accountSeq = useRef(0);

  useEffect(() => {
    let live = true;
    loadSettings().then((loaded) => {
      if (live) setSettings(loaded);
    });
    return () => {
      live = false;
    };
  }, []);

  const client: Client | null = st && typeof st.key === 'string' && st.key ? { base: st.base, key: st.key } : null;
  const key = client?.key ?? '';
  const base = client?.base ?? '';

  useEffect(() => {
    const seq = ++accountSeq.current;
    if (!client) {
      setMe(null);
      return;
    }
    api.me(client).then(
      (answer) => {
        if (seq === accountSeq.current) setMe(answer);
      },
      () => {
        if (seq === accountSeq.current) setMe(null);
      },
    );
  }, [st === null, key, base]);

  const update: UpdateSetting = useCallback(async (name, value) => {
    await saveSetting(name, value);
    setSettings((prev) => (prev ? { ...prev, [name]: value } : prev));
  }, []);

  const setSt: SetSettings = useCallback((patch) => {
    setSettings((prev) => (prev ? { ...prev, ...patch } : prev));
  }, []);

  const openCad = useCallback((cad: string) => {
    setInitialCad(cad);
    setTab('check');
  }, []);
  const onConsumed = useCallback(() => setInitialCad(''), []);
  const onDone = useCallback(() => setTab('check'), []);

  const refresh = useCallback(async () => {
    if (!client) return;
    const seq = accountSeq.current;
    try {
      const answer = await api.me(client);
      if (seq === accountSeq.current) setMe(answer);
    } catch {
      // what is shown stays
    }
  }, [key, base]);

  if (!st) return <div class="empty">Загрузка…</div>;

  if (!client || tab === 'settings') {
    return (
      <Layout tab="settings" setTab={setTab} me={me} locked={!client}>
        <ConnectScreen st={st} update={update} onDone={onDone} me={me} />
      </Layout>
    );
  }

  let screen;
  switch (tab) {
    case 'batch':
      screen = <BatchScreen client={client} openCad={openCad} />;
      break;
    case 'history':
      screen = <HistoryScreen st={st} setSt={setSt} openCad={openCad} />;
      break;
    case 'account':
      screen = <AccountScreen client={client} me={me} refresh={refresh} />;
      break;
    default:
      screen = (
        <CheckScreen
          client={client}
          st={st}
          update={update}
          setSt={setSt}
          initialCad={initialCad}
          onConsumed={onConsumed}
        />
      );
  }
  return (
    <Layout tab={tab} setTab={setTab} me={me} locked={false}>
      {screen}
    </Layout>
  );
}

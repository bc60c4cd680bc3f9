// Everything the page remembers between runs. No operation here fails
// towards its caller.
import { defaultBaseUrl } from './api';
import * as keyring from './native/keyring';
import * as store from './native/store';
import type { HistoryEntry, SettingName, Settings } from './types';

export const SETTINGS_FILE = 'settings.json';
export const HISTORY_LIMIT = 300;

let opening: Promise<number> | null = null;

/** Opens the settings store once per run; a failed opening fails every later call. */
export function openSettingsStore(): Promise<number> {
  opening ??= store.load(SETTINGS_FILE, { autoSave: true, defaults: {} });
  return opening;
}

/** Forgets the opening and the pending history writes (tests start each case afresh). */
export function resetSettingsForTests(): void {
  opening = null;
  historyQueue = Promise.resolve();
}

export function defaultSettings(): Settings {
  return { key: '', base: defaultBaseUrl, history: [], saveDir: '', withEgrn: false };
}

async function readStored(key: string): Promise<unknown> {
  const rid = await openSettingsStore();
  const [value, exists] = await store.get(rid, key);
  return exists ? value : undefined;
}

async function moveKeyToCredentialStore(key: string): Promise<void> {
  try {
    await keyring.setApiKey(key);
  } catch {
    return; // the file keeps the key until a later start moves it
  }
  try {
    const rid = await openSettingsStore();
    await store.remove(rid, 'key');
    await store.save(rid);
  } catch {
    // retried at the next start
  }
}

export async function loadSettings(): Promise<Settings> {
  const st = defaultSettings();
  let fileKey = '';
  try {
    const key = await readStored('key');
    const base = await readStored('base');
    const history = await readStored('history');
    const saveDir = await readStored('saveDir');
    const withEgrn = await readStored('withEgrn');
    if (typeof base === 'string' && base) st.base = base;
    if (history !== undefined && history !== null) st.history = Array.isArray(history) ? (history as HistoryEntry[]) : [];
    if (typeof saveDir === 'string' && saveDir) st.saveDir = saveDir;
    st.withEgrn = withEgrn === true;
    if (typeof key === 'string') fileKey = key;
  } catch {
    Object.assign(st, defaultSettings());
    fileKey = '';
  }

  if (fileKey) {
    await moveKeyToCredentialStore(fileKey);
    st.key = fileKey;
  } else {
    try {
      st.key = (await keyring.getApiKey()) ?? '';
    } catch {
      st.key = '';
    }
  }
  return st;
}

export async function saveSetting<K extends SettingName>(name: K, value: Settings[K]): Promise<void> {
  try {
    if (name === 'key') {
      await keyring.setApiKey(value as string);
      return;
    }
    const rid = await openSettingsStore();
    await store.set(rid, name, value);
    await store.save(rid);
  } catch {
    // nothing is shown when the store cannot be written
  }
}

// Each add reads, changes and writes the whole list, so adds run one after
// another; otherwise two overlapping checks could lose an entry.
let historyQueue: Promise<unknown> = Promise.resolve();

async function addHistoryNow(entry: HistoryEntry): Promise<HistoryEntry[]> {
  try {
    const rid = await openSettingsStore();
    const [stored, exists] = await store.get(rid, 'history');
    const old = exists && Array.isArray(stored) ? (stored as HistoryEntry[]) : [];
    const list = [entry, ...old.filter((e) => e?.cad !== entry.cad)].slice(0, HISTORY_LIMIT);
    await store.set(rid, 'history', list);
    await store.save(rid);
    return list;
  } catch {
    return [entry];
  }
}

export function addHistory(entry: HistoryEntry): Promise<HistoryEntry[]> {
  const run = historyQueue.then(() => addHistoryNow(entry));
  historyQueue = run;
  return run;
}

export async function clearHistory(): Promise<void> {
  try {
    const rid = await openSettingsStore();
    await store.set(rid, 'history', []);
    await store.save(rid);
  } catch {
    // nothing is shown when the store cannot be written
  }
}

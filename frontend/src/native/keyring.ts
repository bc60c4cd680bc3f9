import { invoke } from './ipc';

// The API key lives in the system's credential store, never in settings.json.

export async function setApiKey(key: string): Promise<void> {
  await invoke('plugin:keyring|set_api_key', { key });
}

/** The stored key, or null when there is none. */
export async function getApiKey(): Promise<string | null> {
  const key = await invoke<string | null>('plugin:keyring|get_api_key', {});
  return typeof key === 'string' ? key : null;
}

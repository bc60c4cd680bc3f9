import { invoke } from './ipc';

export interface StoreOptions {
  autoSave: boolean;
  defaults: Record<string, unknown>;
}

export function load(path: string, options: StoreOptions): Promise<number> {
  return invoke<number>('plugin:store|load', { path, options });
}

/** Answers [value, exists]. */
export function get(rid: number, key: string): Promise<[unknown, boolean]> {
  return invoke<[unknown, boolean]>('plugin:store|get', { rid, key });
}

export async function set(rid: number, key: string, value: unknown): Promise<void> {
  await invoke('plugin:store|set', { rid, key, value });
}

export async function save(rid: number): Promise<void> {
  await invoke('plugin:store|save', { rid });
}

export function remove(rid: number, key: string): Promise<boolean> {
  return invoke<boolean>('plugin:store|delete', { rid, key });
}

export { remove as delete };

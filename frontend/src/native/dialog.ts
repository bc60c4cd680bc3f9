import { invoke } from './ipc';

export interface DialogFilter {
  name: string;
  extensions: string[];
}

export interface SaveDialogOptions {
  defaultPath?: string;
  filters?: DialogFilter[];
}

/** The chosen file's full path, or null when the user cancels. */
export async function save(options: SaveDialogOptions): Promise<string | null> {
  const chosen = await invoke<string | null>('plugin:dialog|save', { options });
  return chosen ?? null;
}

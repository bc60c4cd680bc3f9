import { invoke } from './ipc';

export async function openPath(path: string): Promise<void> {
  await invoke('plugin:opener|open_path', { path });
}

import { invoke } from './ipc';

function pathHeaders(path: string): Record<string, string> {
  return { path: encodeURIComponent(path), options: '{}' };
}

export async function writeFile(path: string, bytes: Uint8Array): Promise<void> {
  await invoke('plugin:fs|write_file', bytes, { headers: pathHeaders(path) });
}

export async function writeTextFile(path: string, text: string): Promise<void> {
  const bytes = new TextEncoder().encode(text);
  await invoke('plugin:fs|write_text_file', bytes, { headers: pathHeaders(path) });
}

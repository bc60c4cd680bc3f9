import type { BatchProps } from '../types';

export function BatchScreen(_props: BatchProps) {
  return <div><h1>Пакетная проверка</h1></div>;
}

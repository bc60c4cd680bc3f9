import type { HistoryProps } from '../types';

export function HistoryScreen(_props: HistoryProps) {
  return <div><h1>История проверок</h1></div>;
}

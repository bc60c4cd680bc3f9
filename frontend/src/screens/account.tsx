import type { AccountProps } from '../types';

export function AccountScreen(_props: AccountProps) {
  return <div><h1>Аккаунт и квота</h1></div>;
}

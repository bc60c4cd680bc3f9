// Shared records of the page: settings, history, service answers and the
// inputs the shell hands its screens.

export interface HistoryEntry {
  cad: string;
  address: string;
  score: number | null;
  level: string;
  status_label: string;
  at: number;
}

export interface Settings {
  key: string;
  base: string;
  history: HistoryEntry[];
  saveDir: string;
  withEgrn: boolean;
}

export type SettingName = keyof Settings;

/** Stores one setting, then puts it into the shell's current Settings. Never fails. */
export type UpdateSetting = <K extends SettingName>(name: K, value: Settings[K]) => Promise<void>;

/** Puts fields into the shell's current Settings without storing them. */
export type SetSettings = (patch: Partial<Settings>) => void;

export interface Client {
  base: string;
  key: string;
}

export type LevelWord = 'green' | 'yellow' | 'red' | 'gray';
export type StatusWord = 'ok' | 'warn' | 'fail' | 'info';

export interface Score {
  value?: number | null;
  level?: string;
  verdict?: string;
}

export interface RiskItem {
  status: string;
  title: string;
  detail: string;
}

export interface SubscoreItem {
  key: string;
  label: string;
  value: number;
  level: string;
}

export interface ExpressResult {
  cadastral_number: string;
  address?: string;
  area?: number | null;
  category?: string;
  permitted_use?: string;
  cadastral_value?: number | null;
  has_boundaries?: boolean;
  zouit_count?: number | null;
  flood_risk?: boolean;
  score?: Score | null;
  status?: string;
  status_label?: string;
  top_risks?: RiskItem[] | null;
  subscores?: SubscoreItem[] | null;
}

export interface AccountModule {
  key: string;
  title: string;
  enabled: boolean;
}

export interface AccountInfo {
  partner?: string;
  prefix?: string;
  tier?: string;
  tier_title?: string;
  price_year?: number | null;
  active?: boolean;
  created?: string;
  note?: unknown;
  modules?: AccountModule[];
  monthly_limit?: number;
  used_month?: number;
  left_month?: number | null;
  balance?: number;
  requests?: number;
  [extra: string]: unknown;
}

export interface Tier {
  title: string;
  price_year?: number | null;
  monthly_limit?: number | null;
  modules: string[];
  modules_titles?: string[] | null;
}

export interface Tariffs {
  tiers: Record<string, Tier>;
  modules: Record<string, string>;
}

export type TabId = 'check' | 'batch' | 'history' | 'account' | 'settings';

export interface CheckProps {
  client: Client;
  st: Settings;
  update: UpdateSetting;
  setSt: SetSettings;
  initialCad: string;
  onConsumed: () => void;
}

export interface BatchProps {
  client: Client;
  openCad: (cad: string) => void;
}

export interface HistoryProps {
  st: Settings;
  setSt: SetSettings;
  openCad: (cad: string) => void;
}

export interface AccountProps {
  client: Client;
  me: AccountInfo | null | undefined;
  refresh: () => Promise<void> | void;
}

export interface ConnectProps {
  st: Settings;
  update: UpdateSetting;
  onDone: () => void;
  me: AccountInfo | null | undefined;
}

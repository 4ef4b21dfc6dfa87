// Local storage: the signed-in user's record, the sign-in flag and the region.
export const IS_LOGIN_KEY = 'isLogin';
export const REGION_KEY = 'region';
export const TOKEN_KEY = 'token';

function asText(value: unknown): string {
  if (typeof value === 'string') return value;
  if (value !== null && typeof value === 'object') return JSON.stringify(value);
  return String(value);
}

/** Stores every member of the account server's user record except `history`. */
export function saveInfo(record: Record<string, unknown>): void {
  for (const [rawKey, value] of Object.entries(record)) {
    const key = rawKey.trim();
    if (key === 'history') continue;
    localStorage.setItem(key, asText(value));
  }
}

/** Forgets everything, the region included. */
export function removeInfo(): void {
  localStorage.clear();
}

export function stored(key: string): string {
  return localStorage.getItem(key) ?? '';
}

/** The session token as a request header, or no header when none is stored. */
export function bearerHeader(): Record<string, string> {
  const token = localStorage.getItem(TOKEN_KEY);
  return token ? { Authorization: `Bearer ${token}` } : {};
}

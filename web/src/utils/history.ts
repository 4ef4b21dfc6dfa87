// The account server's download history: Base64 of a JSON object, date -> "size_record".
export interface HistoryRow {
  key: number;
  date: string;
  consume: string;
  recording: string;
}

/** The rows in the order the entries stand in the text; an undecodable text gives no rows. */
export function getHistory(history: string | null | undefined): HistoryRow[] {
  if (!history) return [];
  let entries: unknown;
  try {
    // Each byte is one character: the entries are ASCII as the server writes them.
    entries = JSON.parse(atob(history));
  } catch {
    return [];
  }
  if (entries === null || typeof entries !== 'object' || Array.isArray(entries)) return [];
  return Object.entries(entries as Record<string, unknown>).map(([date, value], key) => {
    const text = typeof value === 'string' ? value : JSON.stringify(value);
    const cut = text.indexOf('_');
    return cut < 0
      ? { key, date, consume: text, recording: text }
      : { key, date, consume: text.slice(0, cut), recording: text.slice(cut + 1) };
  });
}

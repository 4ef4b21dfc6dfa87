// The position box's text: "lat,lng".
export type PositionParse = { kind: 'empty' } | { kind: 'invalid' } | { kind: 'ok'; lat: number; lng: number };

/** Each part is read like parseFloat: leading blanks skipped, the longest leading number taken. */
export function parsePosition(text: string): PositionParse {
  if (text === '') return { kind: 'empty' };
  const parts = text.split(',');
  if (parts.length !== 2) return { kind: 'invalid' };
  const [lat, lng] = parts.map((p) => parseFloat(p));
  if (Number.isNaN(lat) || Number.isNaN(lng)) return { kind: 'invalid' };
  return { kind: 'ok', lat, lng };
}

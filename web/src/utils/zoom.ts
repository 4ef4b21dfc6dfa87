export const MIN_ZOOM = 3;
export const MAX_ZOOM = 18;

/** What a zoom entry holds after it loses focus: below 3 (or empty) becomes 3, above 18 becomes 18. */
export function clampZoom(entry: number | string | null | undefined): number {
  const value = typeof entry === 'number' ? entry : parseFloat(String(entry ?? ''));
  if (Number.isNaN(value) || value < MIN_ZOOM) return MIN_ZOOM;
  if (value > MAX_ZOOM) return MAX_ZOOM;
  return value;
}

/** The leading integer part of an entered zoom (5.7 gives 5); not a number gives 0 (empty). */
export function zoomInteger(entry: number | string | null | undefined): number {
  const value = parseInt(String(entry ?? ''), 10);
  return Number.isNaN(value) ? 0 : value;
}

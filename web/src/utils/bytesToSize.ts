const UNITS = ['B', 'KB', 'MB', 'GB', 'TB', 'PB', 'EB', 'ZB', 'YB'];

/** A byte count as three significant digits and a 1024-based unit ("15.0 KB", "1.02e+3 KB"). */
export function bytesToSize(bytes: number): string {
  if (bytes === 0) return '0 B';
  const i = Math.min(Math.floor(Math.log(bytes) / Math.log(1024)), UNITS.length - 1);
  return `${(bytes / Math.pow(1024, i)).toPrecision(3)} ${UNITS[i]}`;
}

/** Bytes assumed per tile for the size estimate. */
export const BYTES_PER_TILE = 1024 * 15;

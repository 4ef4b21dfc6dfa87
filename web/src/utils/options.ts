// The advanced options that the local server takes in POST /v1/optional.
export interface Options {
  div: number;
  add: boolean;
  work: number;
}

export interface PendingOptions {
  div?: number | string | null;
  add?: boolean;
  work?: number | string;
}

export const INITIAL_OPTIONS: Options = { div: 1, add: false, work: 128 };
export const WORKER_CHOICES = [128, 256, 512];

export type OptionsCheck =
  | { kind: 'unchanged' }
  | { kind: 'bad-div' }
  | { kind: 'send'; body: Partial<Options> };

/** Only the changed options are sent; `div` must be a whole number from 1 to 20. */
export function checkOptions(pending: PendingOptions): OptionsCheck {
  const keys = Object.keys(pending) as (keyof PendingOptions)[];
  if (keys.length === 0) return { kind: 'unchanged' };
  const body: Partial<Options> = {};
  if ('div' in pending) {
    const raw = pending.div;
    const div = typeof raw === 'number' ? raw : raw === null || raw === undefined || String(raw).trim() === '' ? NaN : Number(raw);
    if (!Number.isInteger(div) || div < 1 || div > 20) return { kind: 'bad-div' };
    body.div = div;
  }
  if ('add' in pending) body.add = Boolean(pending.add);
  if ('work' in pending) body.work = Math.trunc(Number(pending.work));
  return { kind: 'send', body };
}

// The two routines through which every request of the page goes. Both resolve to a result that
// holds either the server's whole JSON answer (`data`) or an error text (`error`), never both,
// and never reject.
import axios, { type AxiosRequestConfig } from 'axios';
import { ACCOUNT_BASE, localBase } from '../settings';
import { bearerHeader } from '../utils/storage';

export const REQUEST_TIMEOUT_MS = 30000;
export const TIMEOUT_TEXT = 'request timeout';

// The envelope both servers answer with.
export interface Envelope<T = any> {
  code: number | string;
  message?: string;
  data?: T;
}

export type CallResult<T = any> = { data: Envelope<T>; error?: undefined } | { data?: undefined; error: string };

export type Method = 'GET' | 'POST' | 'PUT' | 'PATCH' | 'DELETE';

function interpret(body: unknown): CallResult {
  const answer = body as Envelope | null;
  if (answer && typeof answer === 'object' && (answer.code === 1 || answer.code === '1')) {
    return { data: answer };
  }
  // The message is shown to the user; an answer that is not an envelope has none.
  const message = answer && typeof answer === 'object' ? answer.message : undefined;
  return { error: typeof message === 'string' && message !== '' ? message : 'Unexpected answer from the server' };
}

async function call(
  base: string,
  path: string,
  method: Method,
  data: unknown,
  headers: Record<string, string>,
): Promise<CallResult> {
  const config: AxiosRequestConfig = { url: base + path, method, headers: { ...headers } };
  if (data !== undefined) {
    config.data = JSON.stringify(data);
    config.headers!['Content-Type'] = 'application/json';
  }
  const request: Promise<CallResult> = axios.request(config).then(
    (response) => interpret(response.data),
    (err: unknown) => ({ error: err instanceof Error ? err.message : String(err) }),
  );
  let timer: ReturnType<typeof setTimeout> | undefined;
  // The request is not aborted when the timer wins; its late answer is simply dropped.
  const timeout = new Promise<CallResult>((resolve) => {
    timer = setTimeout(() => resolve({ error: TIMEOUT_TEXT }), REQUEST_TIMEOUT_MS);
  });
  try {
    return await Promise.race([request, timeout]);
  } finally {
    clearTimeout(timer);
  }
}

/** A call to the local server (the page's own origin). `headers` is used only by the start request. */
export function fecthApi(
  path: string,
  method: Method = 'GET',
  data?: unknown,
  headers: Record<string, string> = {},
): Promise<CallResult> {
  return call(localBase(), path, method, data, headers);
}

/** A call to the account server; it carries the session token whenever one is stored. */
export function fecthRemoteApi(path: string, method: Method = 'GET', data?: unknown): Promise<CallResult> {
  return call(ACCOUNT_BASE, path, method, data, bearerHeader());
}

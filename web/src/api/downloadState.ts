// The local server's progress record and its mapping onto the page's download state.
import { fecthApi } from './request';

export interface DownLoadState {
  percent: number;
  tileDone: number;
  tileErr: number;
  finish: boolean;
  downloading: boolean;
}

export const INITIAL_DOWNLOAD_STATE: DownLoadState = {
  percent: 0,
  tileDone: 0,
  tileErr: 0,
  finish: false,
  downloading: false,
};

interface ServerState {
  percent?: number;
  tiledone?: number;
  tileErr?: number;
  complete?: boolean;
  downloading?: boolean;
}

export function mapServerState(state: ServerState | undefined): DownLoadState {
  const s = state ?? {};
  return {
    percent: Number(s.percent) || 0,
    tileDone: Number(s.tiledone) || 0,
    tileErr: Number(s.tileErr) || 0,
    finish: Boolean(s.complete),
    downloading: Boolean(s.downloading),
  };
}

/** One GET /v1/state; the mapped state on success, nothing on failure. */
export async function queryState(): Promise<DownLoadState | undefined> {
  const result = await fecthApi('/v1/state');
  if (result.error !== undefined) return undefined;
  return mapServerState(result.data.data as ServerState);
}

/** Merges the server's state into the page's shared state; a failed request changes nothing. */
export async function downloadStateQuery(update: (s: Partial<DownLoadState>) => void): Promise<void> {
  const state = await queryState();
  if (state) update(state);
}

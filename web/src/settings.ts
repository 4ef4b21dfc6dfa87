// Values fixed when the page is built (Vite environment variables); see the README for the list.
const env = import.meta.env;

/** Base of the account server (sign-in, history, password). */
export const ACCOUNT_BASE: string = env.VITE_ACCOUNT_BASE || 'http://127.0.0.1:8888';

/** Base of the local server: the page's own origin, or the dev server's backend in development. */
export function localBase(): string {
  if (env.VITE_LOCAL_BASE) return env.VITE_LOCAL_BASE;
  if (env.DEV && !env.VITEST) return 'http://127.0.0.1:8080';
  return window.location.origin;
}

/** Hosts of the map view's tile layers (scheme included; Gaode hosts carry the {s} slot). */
export const TILE_HOSTS = {
  roadmap: env.VITE_ROADMAP_HOST || 'https://maps.googleapis.com',
  roadmap2: env.VITE_ROADMAP_HOST2 || env.VITE_ROADMAP_HOST || 'https://maps.googleapis.com',
  satellite: env.VITE_SATELLITE_HOST || 'https://mt1.google.com',
  gaodeImg: env.VITE_GAODE_IMG_HOST || 'http://webst0{s}.is.autonavi.com',
  gaodeAno: env.VITE_GAODE_ANO_HOST || 'http://webst0{s}.is.autonavi.com',
};

/** The map service's API key that ends the road-map and label requests. */
export const MAP_KEY: string = env.VITE_MAP_KEY || '';

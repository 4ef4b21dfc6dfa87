/// <reference types="vite/client" />

interface ImportMetaEnv {
  readonly VITE_ACCOUNT_BASE?: string;
  readonly VITE_LOCAL_BASE?: string;
  readonly VITE_ROADMAP_HOST?: string;
  readonly VITE_ROADMAP_HOST2?: string;
  readonly VITE_SATELLITE_HOST?: string;
  readonly VITE_GAODE_IMG_HOST?: string;
  readonly VITE_GAODE_ANO_HOST?: string;
  readonly VITE_MAP_KEY?: string;
}

interface Document {
  checkRegion?: () => void;
}

// The dashboard's shared state: download progress, the link flag and whether the progress
// panel shows. It starts afresh each time the dashboard is entered.
import { createContext, useCallback, useContext, useMemo, useState, type ReactNode } from 'react';
import { INITIAL_DOWNLOAD_STATE, type DownLoadState } from '../api/downloadState';

export interface DownloadShared {
  downLoadState: DownLoadState;
  updateDownLoadState: (fields: Partial<DownLoadState>) => void;
  connState: boolean;
  setConnState: (connected: boolean) => void;
  showDlPanel: boolean;
  setShowDlPanel: (show: boolean) => void;
}

export const DownloadContext = createContext<DownloadShared | null>(null);

export function DownloadWrapper({ children }: { children: ReactNode }) {
  const [downLoadState, setDownLoadState] = useState<DownLoadState>(INITIAL_DOWNLOAD_STATE);
  const [connState, setConnState] = useState(false);
  const [showDlPanel, setShowDlPanel] = useState(false);
  const updateDownLoadState = useCallback(
    (fields: Partial<DownLoadState>) => setDownLoadState((state) => ({ ...state, ...fields })),
    [],
  );
  const value = useMemo(
    () => ({ downLoadState, updateDownLoadState, connState, setConnState, showDlPanel, setShowDlPanel }),
    [downLoadState, updateDownLoadState, connState, showDlPanel],
  );
  return <DownloadContext.Provider value={value}>{children}</DownloadContext.Provider>;
}

export function useDownload(): DownloadShared {
  const shared = useContext(DownloadContext);
  if (!shared) throw new Error('useDownload outside DownloadWrapper');
  return shared;
}

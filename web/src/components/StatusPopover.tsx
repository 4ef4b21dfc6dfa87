import { useDownload } from '../context/DownloadContext';
import './StatusPopover.css';

export default function StatusPopover({ connected }: { connected: boolean }) {
  const { downLoadState, setShowDlPanel } = useDownload();
  return (
    <div className="status-popover">
      <div className="status-line">{connected ? 'connected' : 'The line is disconnected'}</div>
      {downLoadState.downloading ? (
        <div className="status-line" onClick={() => setShowDlPanel(true)}>
          The task is downloading (click here for details)
        </div>
      ) : (
        <div className="status-line">idle</div>
      )}
    </div>
  );
}

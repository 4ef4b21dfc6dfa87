// The progress panel: polls the local server once a second while it is shown.
import { useEffect, useState } from 'react';
import { Modal, Progress } from 'antd';
import { queryState, INITIAL_DOWNLOAD_STATE, type DownLoadState } from '../api/downloadState';
import { useDownload } from '../context/DownloadContext';
import { dialogStyle } from './MyModal';

export const POLL_INTERVAL_MS = 1000;

export default function DownLoadPanel() {
  const { updateDownLoadState, setShowDlPanel } = useDownload();
  const [progress, setProgress] = useState<DownLoadState>(INITIAL_DOWNLOAD_STATE);

  useEffect(
    function pollState() {
      // Polls overlap when the server is slow; each answer is applied as it arrives.
      const timer = setInterval(async () => {
        const state = await queryState();
        if (!state) return;
        updateDownLoadState(state);
        setProgress(state);
      }, POLL_INTERVAL_MS);
      return function stopPolling() {
        clearInterval(timer);
      };
    },
    [updateDownLoadState],
  );

  const close = () => setShowDlPanel(false);
  return (
    <Modal
      title="Download progress"
      open
      style={dialogStyle}
      zIndex={999}
      okText="OK"
      cancelText="Cancel"
      okButtonProps={{ disabled: !progress.finish }}
      cancelButtonProps={{ disabled: true }}
      onOk={close}
      onCancel={close}
    >
      <Progress percent={Math.floor(progress.percent * 100)} />
      <p>Number of successful downloads：{progress.tileDone}</p>
      <p>Number of download failures：{progress.tileErr}</p>
    </Modal>
  );
}

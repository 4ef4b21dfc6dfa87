// The user bar at the top right: region, link to the local server, download status and the
// user's own functions.
import { useEffect, useState, type CSSProperties } from 'react';
import { Dropdown, Popover } from 'antd';
import { useNavigate } from 'react-router-dom';
import { fecthApi } from '../api/request';
import { downloadStateQuery } from '../api/downloadState';
import { useDownload } from '../context/DownloadContext';
import { removeInfo, REGION_KEY } from '../utils/storage';
import StatusPopover from './StatusPopover';
import PersonalCenter from './PersonalCenter';
import InfoModal from './InfoModal';

export const PING_INTERVAL_MS = 2000;
export const REGION_LABEL_DELAY_MS = 3000;

const barStyle: CSSProperties = {
  position: 'absolute',
  right: '5%',
  top: '1%',
  width: '15vw',
  height: '5vh',
  zIndex: 999,
  background: '#fff',
  borderRadius: 10,
  opacity: 0.5,
  display: 'flex',
  alignItems: 'center',
  justifyContent: 'center',
  gap: 6,
};

const MENU_ITEMS = [
  { key: 'center', label: 'personal center' },
  { key: 'password', label: 'change Password' },
  { key: 'logout', label: 'logout' },
];

export default function Userbar() {
  const navigate = useNavigate();
  const { updateDownLoadState, setConnState } = useDownload();
  const [connected, setConnected] = useState(true);
  const [regionLabel, setRegionLabel] = useState<string | null>(null);
  const [centerOpen, setCenterOpen] = useState(false);
  const [passwordOpen, setPasswordOpen] = useState(false);
  const [userHover, setUserHover] = useState(false);

  useEffect(
    function queryStateOnce() {
      void downloadStateQuery(updateDownLoadState);
    },
    [updateDownLoadState],
  );

  useEffect(function decideRegionLabel() {
    // Decided once per visit: a lookup that answers later does not show a label.
    const timer = setTimeout(() => {
      const region = localStorage.getItem(REGION_KEY);
      if (region) setRegionLabel(region === 'cn' ? 'CH' : 'EN');
    }, REGION_LABEL_DELAY_MS);
    return function cancelRegionLabel() {
      clearTimeout(timer);
    };
  }, []);

  useEffect(
    function pingLocalServer() {
      const timer = setInterval(async () => {
        const result = await fecthApi('/ping');
        const ok = result.error === undefined;
        setConnected(ok);
        setConnState(ok);
      }, PING_INTERVAL_MS);
      return function stopPing() {
        clearInterval(timer);
      };
    },
    [setConnState],
  );

  function onMenu({ key }: { key: string }) {
    if (key === 'center') setCenterOpen(true);
    else if (key === 'password') setPasswordOpen(true);
    else {
      removeInfo();
      navigate('/sign', { replace: true });
    }
  }

  return (
    <div style={barStyle} className="user-bar">
      <img src="/images/region.svg" alt="region" style={{ height: 22 }} />
      {regionLabel && <span className="region-label">{regionLabel}</span>}
      <img
        src={connected ? '/images/connect.svg' : '/images/123.svg'}
        alt={connected ? 'connected' : 'disconnected'}
        style={{ width: '30%', height: '75%', position: 'relative', top: 5 }}
      />
      <Popover title="Downloader status" content={<StatusPopover connected={connected} />}>
        <img src="/images/task_act.svg" alt="task" style={{ height: 28 }} />
      </Popover>
      <Dropdown menu={{ items: MENU_ITEMS, onClick: onMenu }}>
        <img
          src={userHover ? '/images/user_act.svg' : '/images/user.svg'}
          alt="user"
          style={{ height: 30 }}
          onMouseEnter={() => setUserHover(true)}
          onMouseLeave={() => setUserHover(false)}
        />
      </Dropdown>
      <PersonalCenter open={centerOpen} onClose={() => setCenterOpen(false)} />
      {passwordOpen && <InfoModal onClose={() => setPasswordOpen(false)} />}
    </div>
  );
}

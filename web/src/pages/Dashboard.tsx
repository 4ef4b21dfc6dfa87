// The dashboard: the map over the whole window, the position box and the user bar above it.
import { useEffect, useState } from 'react';
import { Navigate } from 'react-router-dom';
import { DownloadWrapper } from '../context/DownloadContext';
import { IS_LOGIN_KEY } from '../utils/storage';
import Map, { type PositionRequest } from '../components/Map';
import Input from '../components/Input';
import Userbar from '../components/Userbar';

export default function Dashboard() {
  const [position, setPosition] = useState<PositionRequest>({ text: '', seq: 0 });
  const signedIn = Boolean(localStorage.getItem(IS_LOGIN_KEY));

  // Runs after the map view and the user bar have been created (child effects run first).
  useEffect(function lookUpRegion() {
    document.checkRegion?.();
  }, []);

  if (!signedIn) return <Navigate to="/sign" replace />;
  return (
    <div style={{ width: '100vw', height: '100vh', position: 'relative', overflow: 'hidden', fontSize: 14 }}>
      <DownloadWrapper>
        <Map position={position} />
        <Input onJump={(text) => setPosition((p) => ({ text, seq: p.seq + 1 }))} />
        <Userbar />
      </DownloadWrapper>
    </div>
  );
}

import { createRoot } from 'react-dom/client';
import 'leaflet/dist/leaflet.css';
import '@geoman-io/leaflet-geoman-free/dist/leaflet-geoman.css';
import './index.css';
import PublicRoute from './routes/PublicRoute';

createRoot(document.getElementById('root')!).render(<PublicRoute />);

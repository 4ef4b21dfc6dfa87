// The dashboard's web map: four base maps over a start layer, the position jump, and the
// rectangle tool whose rectangle becomes the download task's area.
import { useEffect, useRef } from 'react';
import L from 'leaflet';
import '@geoman-io/leaflet-geoman-free';
import { MAP_KEY, TILE_HOSTS } from '../settings';
import { layerUrls } from '../utils/tileLayers';
import { parsePosition } from '../utils/position';
import { REGION_KEY } from '../utils/storage';
import MyModal, { type AreaRecord, type MyModalHandle } from './MyModal';
import DownLoadPanel from './DownLoadPanel';
import { useDownload } from '../context/DownloadContext';

export interface PositionRequest {
  text: string;
  // Every click of the position icon counts, also with an unchanged text.
  seq: number;
}

const GAODE_ATTRIBUTION = '&copy; 高德地图';

function createMap(element: HTMLElement): L.Map {
  const map = L.map(element, { attributionControl: false, zoomControl: false }).setView([40, 116], 10);
  const urls = layerUrls(localStorage.getItem(REGION_KEY), TILE_HOSTS, MAP_KEY);
  const start = L.tileLayer(urls.start, { minZoom: 4, maxZoom: 18 });
  const roadmap = L.tileLayer(urls.roadmap, { minZoom: 3, maxZoom: 21 });
  const satellite = L.tileLayer(urls.satellite, { minZoom: 3, maxZoom: 18 });
  const labels = L.tileLayer(urls.labels, { minZoom: 3, maxZoom: 18 });
  const gaodeImg = L.tileLayer(urls.gaodeImg, { minZoom: 3, maxZoom: 21, subdomains: '1234', attribution: GAODE_ATTRIBUTION });
  const gaodeAno = L.tileLayer(urls.gaodeAno, { minZoom: 3, maxZoom: 21, subdomains: '1234', attribution: GAODE_ATTRIBUTION });
  start.addTo(map);

  L.control.zoom({ position: 'bottomright' }).addTo(map);
  const baseMaps = {
    'Google Map': L.layerGroup([satellite, labels]),
    'Vector Map': roadmap,
    'Gaode Image': L.layerGroup([gaodeImg]),
    'Gaode Map': L.layerGroup([gaodeImg, gaodeAno]),
  };
  L.control.layers(baseMaps, undefined, { position: 'bottomright' }).addTo(map);

  map.pm.addControls({
    position: 'topleft',
    drawRectangle: true,
    drawMarker: false,
    drawCircleMarker: false,
    drawPolyline: false,
    drawPolygon: false,
    drawCircle: false,
    drawText: false,
    cutPolygon: false,
    editMode: false,
    dragMode: false,
    removalMode: false,
    rotateMode: false,
  });
  return map;
}

export default function Map({ position }: { position: PositionRequest }) {
  const element = useRef<HTMLDivElement>(null);
  const map = useRef<L.Map | null>(null);
  const area = useRef<AreaRecord>({ maxLat: '', minLat: '', minLng: '', maxLng: '' });
  const modal = useRef<MyModalHandle>(null);
  const { showDlPanel } = useDownload();

  useEffect(function buildMap() {
    const created = createMap(element.current!);
    map.current = created;
    created.on('pm:create', function takeRectangle(event) {
      const layer = event.layer as L.Rectangle;
      layer.remove();
      const bounds = layer.getBounds();
      const sw = bounds.getSouthWest();
      const ne = bounds.getNorthEast();
      // minLat is the north edge and maxLat the south edge: the server reads them by tile row.
      area.current.maxLat = sw.lat.toFixed(6);
      area.current.minLat = ne.lat.toFixed(6);
      area.current.minLng = sw.lng.toFixed(6);
      area.current.maxLng = ne.lng.toFixed(6);
      modal.current?.showModal();
    });
    return function removeMap() {
      created.remove();
      map.current = null;
    };
  }, []);

  useEffect(
    function jumpToPosition() {
      if (position.seq === 0 || !map.current) return;
      const parsed = parsePosition(position.text);
      if (parsed.kind === 'empty') return;
      if (parsed.kind === 'invalid') {
        window.alert('Input error');
        return;
      }
      map.current.setView([parsed.lat, parsed.lng], 13);
    },
    [position],
  );

  return (
    <>
      {/* Its own stacking context keeps Leaflet's controls (z-index 1000) below the dialogs. */}
      <div id="map" ref={element} style={{ height: '100vh', width: '100vw', position: 'relative', zIndex: 0 }} />
      <MyModal ref={modal} area={area.current} />
      {showDlPanel && <DownLoadPanel />}
    </>
  );
}

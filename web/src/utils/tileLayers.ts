// Request templates of the map view's tile layers. They ask the tile services for the same
// tiles the local server downloads, with the label language following the browser's region.

// Dark colour style of the road map, and the visibility style of the label layer.
const ROAD_STYLE =
  'cy5lOmd8cC5jOiNmZjJjNWE3MSxzLmU6bC5pfHAudjpvZmYscy5lOmwudC5mfHAuYzojZmY5N2FlZDMscy5lOmwudC5zfHAuYzojZmYyNDJmM2Uscy50OjE5fHMuZTpsLnQuZnxwLmM6I2ZmOTM5MWExLHMudDoyfHMuZTpsfHAudjpvZmYscy50OjJ8cy5lOmwudC5mfHAuYzojZmY2ZmIwZTIscy50OjQwfHMuZTpnfHAuYzojZmYyNjNjM2Yscy50OjQwfHMuZTpsLnQuZnxwLmM6I2ZmNmI5YTc2LHMudDozfHMuZTpnfHAuYzojZmY1YjY2NzYscy50OjN8cy5lOmcuc3xwLmM6I2ZmMjEyYTM3LHMudDozfHMuZTpsLnQuZnxwLmM6I2ZmOWNhNWIzLHMudDo0OXxzLmU6Z3xwLmM6I2ZmNWQ2Nzk4fHAuczo2fHAubDotM3xwLnY6b24scy50OjQ5fHMuZTpnLnN8cC5jOiNmZjFmMjgzNSxzLnQ6NDl8cy5lOmx8cC52Om9uLHMudDo0OXxzLmU6bC5pfHAudjpvZmYscy50OjQ5fHMuZTpsLnQuZnxwLmM6I2ZmOGViNmY1LHMudDo0fHMuZTpnfHAuYzojZmYyZjM5NDgscy50OjR8cy5lOmwuaXxwLnY6b2ZmLHMudDo2NnxzLmU6bC50LmZ8cC5jOiNmZmQ1OTU2MyxzLnQ6NnxzLmU6Z3xwLmM6I2ZmMTcyNjNjLHMudDo2fHMuZTpsLnQuZnxwLmM6I2ZmNTE1YzZkLHMudDo2fHMuZTpsLnQuc3xwLmM6I2ZmMTcyNjNj';
const LABEL_STYLE = 'cy50OjJ8cy5lOmx8cC52Om9mZg';

export interface Locale {
  language: string;
  country: string;
}

export function localeFor(region: string | null): Locale {
  return region === 'cn' ? { language: 'zh-CN', country: 'CN' } : { language: 'en-US', country: 'US' };
}

function pbRequest(locale: Locale, set: string, style: string, key: string): string {
  return (
    '/maps/vt?pb=!1m5!1m4!1i{z}!2i{x}!3i{y}!4i256!2m3!1e0!2sm!3i535257774!3m17' +
    `!2s${locale.language}!3s${locale.country}!5e18!12m4!1e68!2m2!1sset!2s${set}` +
    '!12m3!1e37!2m1!1ssmartmaps!12m4!1e26!2m2!1sstyles' +
    `!2z${style}!4e0!23i1379896!23i1379903!23i1376099&key=${key}`
  );
}

export interface TileHosts {
  roadmap: string;
  roadmap2: string;
  satellite: string;
  gaodeImg: string;
  gaodeAno: string;
}

export interface LayerUrls {
  start: string;
  roadmap: string;
  satellite: string;
  labels: string;
  gaodeImg: string;
  gaodeAno: string;
}

export function layerUrls(region: string | null, hosts: TileHosts, key: string): LayerUrls {
  const locale = localeFor(region);
  const road = pbRequest(locale, 'Roadmap', ROAD_STYLE, key);
  return {
    start: hosts.roadmap2 + road,
    roadmap: hosts.roadmap + road,
    // The satellite service is asked for Chinese-boundary imagery in both languages.
    satellite: `${hosts.satellite}/vt?lyrs=s&v=883&hl=${locale.language}&gl=CN&x={x}&y={y}&z={z}`,
    labels: hosts.roadmap + pbRequest(locale, 'RoadmapSatellite', LABEL_STYLE, key),
    gaodeImg: `${hosts.gaodeImg}/appmaptile?lang=en&style=6&x={x}&y={y}&z={z}`,
    gaodeAno: `${hosts.gaodeAno}/appmaptile?x={x}&y={y}&z={z}&lang=en&size=1&scl=1&style=8`,
  };
}

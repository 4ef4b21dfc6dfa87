import { layerUrls } from './tileLayers';

const hosts = { roadmap: 'https://r1', roadmap2: 'https://r2', satellite: 'https://s', gaodeImg: 'http://g{s}', gaodeAno: 'http://a{s}' };

describe('layerUrls', () => {
  it.each([
    ['cn', 'zh-CN', 'CN'],
    ['us', 'en-US', 'US'],
    [null, 'en-US', 'US'],
  ])('region %s asks for %s / %s', (region, language, country) => {
    const urls = layerUrls(region, hosts, 'KEY');
    for (const url of [urls.start, urls.roadmap, urls.labels]) {
      expect(url).toContain(`!2s${language}!3s${country}!5e18`);
      expect(url.endsWith('&key=KEY')).toBe(true);
    }
    expect(urls.satellite).toBe(`https://s/vt?lyrs=s&v=883&hl=${language}&gl=CN&x={x}&y={y}&z={z}`);
  });

  it('puts the start layer on the second road-map host and the labels on the first', () => {
    const urls = layerUrls(null, hosts, 'K');
    expect(urls.start.startsWith('https://r2/maps/vt?pb=!1m5!1m4!1i{z}!2i{x}!3i{y}!4i256')).toBe(true);
    expect(urls.start.slice('https://r2'.length)).toBe(urls.roadmap.slice('https://r1'.length));
    expect(urls.roadmap).toContain('!2sRoadmap!12m3');
    expect(urls.labels).toContain('!2sRoadmapSatellite!12m3');
    expect(urls.labels).toContain('!2zcy50OjJ8cy5lOmx8cC52Om9mZg!4e0');
    expect(urls.gaodeImg).toBe('http://g{s}/appmaptile?lang=en&style=6&x={x}&y={y}&z={z}');
    expect(urls.gaodeAno).toBe('http://a{s}/appmaptile?x={x}&y={y}&z={z}&lang=en&size=1&scl=1&style=8');
  });
});

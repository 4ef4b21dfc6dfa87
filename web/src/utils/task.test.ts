import { encodeTask, emptyTask, firstEmptyKey, taskJson, type TaskRecord } from './task';

const task: TaskRecord = {
  maxLng: '116.500000',
  minLng: '116.300000',
  minLat: '40.100000',
  maxLat: '39.900000',
  minZ: '5.9',
  maxZ: 12,
  type: '1',
  lang: 'en',
};

describe('task encoding', () => {
  it('writes the members in order, the zooms as integers, compactly', () => {
    expect(taskJson(task)).toBe(
      '{"maxLng":"116.500000","minLng":"116.300000","minLat":"40.100000","maxLat":"39.900000",' +
        '"minZ":5,"maxZ":12,"type":"1","lang":"en"}',
    );
  });

  it('is standard Base64 of that text, padding included', () => {
    const encoded = encodeTask(task);
    expect(encoded).toMatch(/^[A-Za-z0-9+/]*={0,2}$/);
    expect(encoded.length % 4).toBe(0);
    expect(atob(encoded)).toBe(taskJson(task));
    // Member order survives the round trip.
    expect(Object.keys(JSON.parse(atob(encoded)))).toEqual([
      'maxLng', 'minLng', 'minLat', 'maxLat', 'minZ', 'maxZ', 'type', 'lang',
    ]);
  });

  it('keeps a minimum above the maximum as entered', () => {
    const parsed = JSON.parse(atob(encodeTask({ ...task, minZ: 14, maxZ: 4 })));
    expect([parsed.minZ, parsed.maxZ]).toEqual([14, 4]);
  });
});

describe('firstEmptyKey', () => {
  it.each([
    ['fresh task', emptyTask(), 'maxLng'],
    ['zoom still 0', { ...task, minZ: 0 }, 'minZ'],
    ['cleared zoom entry', { ...task, maxZ: null }, 'maxZ'],
    ['no map type', { ...task, type: '' }, 'type'],
    ['no language', { ...task, lang: '' }, 'lang'],
    ['complete', task, undefined],
  ])('%s', (_name, record, key) => {
    expect(firstEmptyKey(record as TaskRecord)).toBe(key);
  });
});

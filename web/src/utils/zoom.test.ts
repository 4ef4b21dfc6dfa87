import { clampZoom, zoomInteger } from './zoom';

describe('clampZoom', () => {
  it.each([
    ['below the range', 2, 3],
    ['negative', -4, 3],
    ['above the range', 25, 18],
    ['lower bound', 3, 3],
    ['upper bound', 18, 18],
    ['inside', 11, 11],
    ['empty entry', null, 3],
    ['empty text', '', 3],
    ['text inside', '7', 7],
    ['text above', '19', 18],
    ['fraction kept until sent', 5.5, 5.5],
  ])('%s', (_name, entry, expected) => {
    expect(clampZoom(entry as number | string | null)).toBe(expected);
  });
});

describe('zoomInteger', () => {
  it.each([
    ['integer', 12, 12],
    ['fraction cut', 5.7, 5],
    ['text', '9', 9],
    ['empty', null, 0],
  ])('%s', (_name, entry, expected) => {
    expect(zoomInteger(entry as number | string | null)).toBe(expected);
  });
});

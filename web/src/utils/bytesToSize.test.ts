import { bytesToSize, BYTES_PER_TILE } from './bytesToSize';

describe('bytesToSize', () => {
  it.each([
    ['zero', 0, '0 B'],
    ['one byte', 1, '1.00 B'],
    ['1023 bytes stays in B (exponent form)', 1023, '1.02e+3 B'],
    ['1 KiB', 1024, '1.00 KB'],
    ['one tile', 1 * BYTES_PER_TILE, '15.0 KB'],
    ['66 tiles', 66 * BYTES_PER_TILE, '990 KB'],
    ['68 tiles (1020 KiB)', 68 * BYTES_PER_TILE, '1.02e+3 KB'],
    ['100 tiles', 100 * BYTES_PER_TILE, '1.46 MB'],
    ['1000 tiles', 1000 * BYTES_PER_TILE, '14.6 MB'],
    ['69 906 tiles', 69906 * BYTES_PER_TILE, '1.00 GB'],
    ['one TiB', 1024 ** 4, '1.00 TB'],
    ['beyond YB keeps the last unit', 1024 ** 9, '1.02e+3 YB'],
  ])('%s', (_name, bytes, text) => {
    expect(bytesToSize(bytes)).toBe(text);
  });
});

import { getHistory } from './history';

const encode = (text: string) => btoa(text);
const TASK = 'eyJtYXhMbmciOiIxMTYuNSJ9'; // a task text; it has no underscore

describe('getHistory', () => {
  it('reads one entry into date, size and record', () => {
    const rows = getHistory(encode(JSON.stringify({ '2024-05-01_13:45:07': `12_${TASK}` })));
    expect(rows).toEqual([{ key: 0, date: '2024-05-01_13:45:07', consume: '12', recording: TASK }]);
  });

  it('keeps the order of the text, not date order', () => {
    const text = '{"2024-06-02_08:00:00":"3_b","2023-01-01_00:00:00":"1_a","2024-01-05_10:10:10":"2_c"}';
    const rows = getHistory(encode(text));
    expect(rows.map((r) => r.date)).toEqual(['2024-06-02_08:00:00', '2023-01-01_00:00:00', '2024-01-05_10:10:10']);
    expect(rows.map((r) => r.key)).toEqual([0, 1, 2]);
  });

  it('splits at the first underscore only', () => {
    const [row] = getHistory(encode('{"d":"7_a_b"}'));
    expect([row.consume, row.recording]).toEqual(['7', 'a_b']);
  });

  it('fills both columns with a value that has no underscore', () => {
    const [row] = getHistory(encode('{"d":"whole"}'));
    expect([row.consume, row.recording]).toEqual(['whole', 'whole']);
  });

  it.each([
    ['empty', ''],
    ['absent', undefined],
    ['not Base64', '%%%not base64%%%'],
    ['Base64 of no JSON', encode('not json')],
    ['Base64 of a JSON list', encode('["a"]')],
  ])('gives no rows for a history that is %s', (_name, text) => {
    expect(getHistory(text)).toEqual([]);
  });
});

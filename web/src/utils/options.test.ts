import { checkOptions } from './options';

describe('checkOptions', () => {
  it.each([
    ['nothing changed', {}, { kind: 'unchanged' }],
    ['div 0', { div: 0 }, { kind: 'bad-div' }],
    ['div 21', { div: 21 }, { kind: 'bad-div' }],
    ['div emptied', { div: null }, { kind: 'bad-div' }],
    ['div blank text', { div: ' ' }, { kind: 'bad-div' }],
    ['div fraction', { div: 2.5 }, { kind: 'bad-div' }],
    ['bad div with other changes', { div: 0, work: 256 }, { kind: 'bad-div' }],
    ['div 1', { div: 1 }, { kind: 'send', body: { div: 1 } }],
    ['div 20 as text', { div: '20' }, { kind: 'send', body: { div: 20 } }],
    ['work alone', { work: 256 }, { kind: 'send', body: { work: 256 } }],
    ['work as text is an integer', { work: '512' }, { kind: 'send', body: { work: 512 } }],
    ['add alone', { add: true }, { kind: 'send', body: { add: true } }],
    ['all three', { div: 4, add: false, work: 128 }, { kind: 'send', body: { div: 4, add: false, work: 128 } }],
  ])('%s', (_name, pending, expected) => {
    expect(checkOptions(pending)).toEqual(expected);
  });
});

import { parsePosition } from './position';

describe('parsePosition', () => {
  it.each([
    ['two numbers', '39.9,116.4', { kind: 'ok', lat: 39.9, lng: 116.4 }],
    ['blanks around each', ' 39.9 , 116.4 ', { kind: 'ok', lat: 39.9, lng: 116.4 }],
    ['letters after a number', '40abc,116', { kind: 'ok', lat: 40, lng: 116 }],
    ['empty text is ignored', '', { kind: 'empty' }],
    ['no comma', '39.9 116.4', { kind: 'invalid' }],
    ['two commas', '39.9,116.4,3', { kind: 'invalid' }],
    ['two words', 'north,east', { kind: 'invalid' }],
    ['one part empty', '39.9,', { kind: 'invalid' }],
  ])('%s', (_name, text, expected) => {
    expect(parsePosition(text)).toEqual(expected);
  });
});

import { languageChoices, mapTypeChoices } from './mapTypes';

const selectable = (role: string | null, region: string | null) =>
  mapTypeChoices(role, region)
    .filter((c) => !c.disabled && c.value !== '')
    .map((c) => c.label);

describe('map types by role and region', () => {
  it.each([
    ['no region, plain user', 'user', null, ['google vector', 'google satellite', 'google(vector+satellite)']],
    ['other region, plain user', 'user', 'us', ['google vector', 'google satellite', 'google(vector+satellite)']],
    ['china, plain user', 'user', 'cn', ['gaode map']],
    ['china, no role stored', null, 'cn', ['gaode map']],
    ['root anywhere', 'root', null, ['google vector', 'google satellite', 'google(vector+satellite)', 'gaode map']],
    ['root in china', 'root', 'cn', ['google vector', 'google satellite', 'google(vector+satellite)', 'gaode map']],
    ['role is compared exactly', 'Root', 'cn', ['gaode map']],
  ])('%s', (_name, role, region, labels) => {
    expect(selectable(role, region)).toEqual(labels);
  });

  it('always offers the empty choice first and sends the digits', () => {
    const choices = mapTypeChoices('user', null);
    expect(choices[0]).toEqual({ value: '', label: '--please choose--', disabled: false });
    expect(choices.map((c) => c.value)).toEqual(['', '0', '1', '2', '3']);
  });
});

describe('languages', () => {
  it('english cannot be chosen for the gaode map only', () => {
    expect(languageChoices('3').find((c) => c.value === 'en')!.disabled).toBe(true);
    expect(languageChoices('1').find((c) => c.value === 'en')!.disabled).toBe(false);
    expect(languageChoices('3').find((c) => c.value === 'zh')!.disabled).toBe(false);
  });
});

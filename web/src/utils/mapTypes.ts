// Which map types and label languages the download dialog offers, by the user's role and region.
export interface Choice {
  value: string;
  label: string;
  disabled: boolean;
}

export const PLEASE_CHOOSE = '--please choose--';

export function mapTypeChoices(role: string | null, region: string | null): Choice[] {
  const root = role === 'root';
  const china = region === 'cn';
  return [
    { value: '', label: PLEASE_CHOOSE, disabled: false },
    { value: '0', label: 'google vector', disabled: !(root || !china) },
    { value: '1', label: 'google satellite', disabled: !(root || !china) },
    { value: '2', label: 'google(vector+satellite)', disabled: !(root || !china) },
    { value: '3', label: 'gaode map', disabled: !(root || china) },
  ];
}

/** English labels are not offered for the Gaode map, whose tiles exist only with Chinese labels. */
export function languageChoices(type: string): Choice[] {
  return [
    { value: '', label: PLEASE_CHOOSE, disabled: false },
    { value: 'zh', label: '中文(zh)', disabled: false },
    { value: 'en', label: 'english(en)', disabled: type === '3' },
  ];
}

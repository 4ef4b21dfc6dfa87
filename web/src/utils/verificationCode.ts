// The sign-in page's four-digit code; it is made and checked in the page alone.
export interface CodeDigit {
  digit: string;
  color: string;
}

const DIGITS = '0123456789';

export function makeCode(random: () => number = Math.random): CodeDigit[] {
  return Array.from({ length: 4 }, () => {
    const digit = DIGITS[Math.min(Math.floor(random() * DIGITS.length), DIGITS.length - 1)];
    const r = Math.round(random() * 220);
    const g = Math.round(random() * 240);
    const b = Math.round(random() * 200);
    return { digit, color: `rgb(${r}, ${g}, ${b})` };
  });
}

/** The comparison is exact: a blank before or after the digits makes it wrong. */
export function codeMatches(code: CodeDigit[] | null, typed: string): boolean {
  return code !== null && typed === code.map((d) => d.digit).join('');
}

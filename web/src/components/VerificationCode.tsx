import type { CodeDigit } from '../utils/verificationCode';

interface Props {
  code: CodeDigit[];
  onRefresh: () => void;
}

export default function VerificationCode({ code, onRefresh }: Props) {
  return (
    <div className="sign-code-line" data-testid="verification-code">
      {code.map((d, i) => (
        <span key={i} className="sign-code-digit" style={{ color: d.color }}>
          {d.digit}
        </span>
      ))}
      <span className="sign-code-refresh" onClick={onRefresh}>
        refresh
      </span>
    </div>
  );
}

import type { ReactNode } from 'react';

export default function FieldRow({ label, children }: { label: string; children: ReactNode }) {
  return (
    <div style={{ display: 'flex', alignItems: 'center', justifyContent: 'center', margin: 10, textAlign: 'center' }}>
      <span style={{ marginRight: 10 }}>{label}:</span>
      {children}
    </div>
  );
}

import { invoke } from '../bridge';

// The card an identify window shows: the display's number, large, and its name. A click anywhere
// takes every card down.
export function IdentifyCard({ number, name }: { number: string; name: string }) {
  return (
    <div
      data-testid="identify-card"
      onClick={() => void invoke('identify_close').catch(() => undefined)}
      style={{
        boxSizing: 'border-box',
        width: '100vw',
        height: '100vh',
        border: '6px solid #fbbf24',
        background: '#111827',
        fontFamily: 'system-ui, sans-serif',
        display: 'flex',
        flexDirection: 'column',
        alignItems: 'center',
        justifyContent: 'center',
        textAlign: 'center',
        cursor: 'pointer',
        userSelect: 'none',
      }}
    >
      <div style={{ fontSize: 160, fontWeight: 700, lineHeight: 1, color: '#fbbf24' }}>{number}</div>
      <div style={{ fontSize: 20, color: '#e5e7eb', marginTop: 12, minHeight: '1.2em' }}>{name}</div>
      <div style={{ fontSize: 13, color: '#9ca3af', marginTop: 8 }}>Click to close</div>
    </div>
  );
}

// The card's number and name when the page was opened as an identify window; none otherwise.
export function identifyParams(search: string): { number: string; name: string } | null {
  const params = new URLSearchParams(search);
  const number = params.get('identify');
  if (number === null) return null;
  return { number, name: params.get('name') ?? '' };
}

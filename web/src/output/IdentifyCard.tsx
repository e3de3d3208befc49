// What an identify window shows: the display's number, large, and its name, so the operator can
// tell the displays apart. A click anywhere closes every card.
export function IdentifyCard({ number, name, onClose }: { number: string; name: string; onClose: () => void }) {
  return (
    <div className="identify-card" onClick={onClose} data-testid="identify-card">
      <div className="identify-number">{number}</div>
      <div className="identify-name">{name}</div>
      <div className="identify-hint">Click to close</div>
    </div>
  );
}

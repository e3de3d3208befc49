// What a page shows until it is built: its name.
export function Placeholder({ label }: { label: string }) {
  return <section className="p-5 text-muted-foreground">{label}</section>;
}

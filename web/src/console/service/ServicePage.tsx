import { useEffect } from 'react';
import { useStore } from '../../state/store';
import { useConsole } from '../context';
import { ItemColumn } from './ItemColumn';
import { OrderColumn, ServicePicker } from './OrderColumn';
import { RunningColumn } from './RunningColumn';
import { useService, useFiles } from './use';

// The Service page: the order of service, the selected item with its slides, and the running
// column. While it is shown, → and ← (Page Down and Page Up, also from the output window) walk
// the service.
export function ServicePage() {
  const c = useConsole();
  const service = useService();
  useEffect(() => {
    c.screen.serviceNavigation = {
      next: () => void service.next().catch((e: unknown) => c.setStatus(String(e))),
      previous: () => void service.previous().catch((e: unknown) => c.setStatus(String(e))),
    };
    return () => {
      c.screen.serviceNavigation = null;
    };
  }, [c, service]);
  const hasAgenda = useStore(service.library, (l) => l.agendas.some((a) => a.id === l.currentAgendaId));
  const notSaving = useStore(service.view, (v) => v.notSaving);
  return (
    <div className="flex h-full flex-col">
      {notSaving && (
        <div
          className="border-b border-destructive bg-destructive/15 px-5 py-1.5 text-sm"
          role="alert"
          data-testid="not-saving"
        >
          {notSaving}. Changes on this page are not being saved; the stored library stays as it was.
        </div>
      )}
      <div className="min-h-0 flex-1">{hasAgenda ? <Columns /> : <NoService />}</div>
    </div>
  );
}

// Each column fills its grid area and is laid out on its own (laidOutAlone), so an edit in one
// lays out none of the others.
function Columns() {
  return (
    <div
      className="grid h-full"
      style={{ gridTemplateColumns: '300px minmax(0, 1fr) minmax(300px, 380px)', gridTemplateRows: 'minmax(0, 1fr)' }}
    >
      <OrderColumn />
      <ItemColumn />
      <RunningColumn />
    </div>
  );
}

function NoService() {
  const service = useService();
  const files = useFiles();
  const first = useStore(service.library, (l) => l.agendas[0] ?? null);
  const btn = 'rounded-md border border-border px-3 py-1.5 text-sm hover:bg-accent';
  return (
    <div className="flex h-full items-start justify-center p-10">
      <div className="w-[460px] space-y-3 rounded-lg border border-border p-6" data-testid="no-service">
        <h2 className="text-lg font-semibold">No service open</h2>
        <p className="text-sm text-muted-foreground">Start a new order of service, or copy a previous one.</p>
        <div className="flex flex-wrap gap-2">
          <button
            className={`${btn} bg-primary text-primary-foreground`}
            data-testid="new-service"
            onClick={() => service.newService()}
          >
            New service
          </button>
          {first && (
            <button className={btn} data-testid="copy-service" onClick={() => service.newService(first)}>
              Copy “{first.name}”
            </button>
          )}
          <button className={btn} data-testid="import-service" onClick={() => void files.importService()}>
            Import a service…
          </button>
        </div>
        {first && <ServicePicker />}
      </div>
    </div>
  );
}

import { useEffect, useState } from 'react';
import { MonitorPlay } from 'lucide-react';
import { Separator } from 'radix-ui';
import { Toaster, toast } from 'sonner';
import { invoke, type Folder } from '../bridge';
import { useEvent } from '../state/hooks';
import { appVersion } from '../version';
import { ProjectorPanel } from './projector/ProjectorPanel';

// The console for now: shows that the page loads, answers from the core and hears its events.
export function ConsoleApp() {
  const [folders, setFolders] = useState<Folder[]>([]);
  const [projector, setProjector] = useState('open');
  useEvent('projector-closed', () => setProjector('closed'));

  useEffect(() => {
    invoke('media_folders')
      .then(setFolders)
      .catch((e: unknown) => {
        toast.error(String(e));
        void invoke('log_event', { level: 'error', message: String(e) }).catch(() => undefined);
      });
  }, []);

  return (
    <div className="flex h-full flex-col bg-slate-950 text-slate-100">
      <header className="flex items-center gap-3 px-5 py-3">
        <img src="/logo.svg" alt="" className="h-8 w-8" />
        <h1 className="text-lg font-semibold">Orvane</h1>
        <span className="text-xs text-slate-500" data-testid="app-version">
          {appVersion}
        </span>
        <span className="ml-auto flex items-center gap-2 text-sm text-slate-400" data-testid="projector-state">
          <MonitorPlay className="h-4 w-4" /> Projector {projector}
        </span>
      </header>
      <Separator.Root className="h-px bg-slate-800" />
      <main className="flex gap-8 p-5">
        <div>
          <h2 className="mb-2 text-sm uppercase tracking-wide text-slate-400">Media folders</h2>
          <ul id="folders" className="space-y-1">
            {folders.map((f) => (
              <li key={f.id} data-id={f.id}>
                {f.name} <span className="text-slate-500">({f.kind})</span>
              </li>
            ))}
          </ul>
        </div>
        <ProjectorPanel />
      </main>
      <Toaster theme="dark" />
    </div>
  );
}

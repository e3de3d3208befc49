import { memo, useMemo, useRef, useState, type ComponentProps, type ReactNode } from 'react';
import { DropdownMenu } from 'radix-ui';
import { GripVertical, MoreHorizontal } from 'lucide-react';
import { currentAgenda, dragItem, moveItem, type AgendaItem, type ItemKind } from '../../lib/service/library';
import { afterPaints, useAfterPaint } from '../../state/afterPaint';
import { useStore } from '../../state/store';
import { laidOutAlone } from '../../ui/classes';
import { KindIcon } from './icons';
import { useFiles, useService } from './use';

const heading = 'text-xs font-semibold uppercase tracking-wide text-muted-foreground';
const btn =
  'rounded-md border border-border px-2 py-1 text-xs hover:bg-accent focus-visible:outline focus-visible:outline-2';
const menuItem = 'cursor-default rounded px-2 py-1 text-sm outline-none data-[highlighted]:bg-accent';
const menuBox = 'z-50 min-w-44 rounded-md border border-border bg-popover p-1 text-popover-foreground shadow-md';

interface MenuEntry {
  testid: string;
  label: string;
  run: () => void;
}

// A drop-down of commands; the trigger's own props (class, label, data-testid) go to its button.
function Menu({
  trigger,
  align,
  entries,
  ...button
}: { trigger: ReactNode; align: 'start' | 'end'; entries: MenuEntry[] } & Omit<
  ComponentProps<typeof DropdownMenu.Trigger>,
  'children'
>) {
  return (
    <DropdownMenu.Root>
      <DropdownMenu.Trigger {...button}>{trigger}</DropdownMenu.Trigger>
      <DropdownMenu.Portal>
        <DropdownMenu.Content className={menuBox} align={align}>
          {entries.map((e) => (
            <DropdownMenu.Item key={e.testid} className={menuItem} data-testid={e.testid} onSelect={e.run}>
              {e.label}
            </DropdownMenu.Item>
          ))}
        </DropdownMenu.Content>
      </DropdownMenu.Portal>
    </DropdownMenu.Root>
  );
}

// The services' ids and names, the same list while no service is added, removed or renamed (an
// edit of an item changes the agenda, not this).
function sameEntries(a: readonly (readonly [string, string])[], b: readonly (readonly [string, string])[]): boolean {
  return a.length === b.length && a.every((x, i) => x[0] === b[i][0] && x[1] === b[i][1]);
}

export function ServicePicker() {
  const service = useService();
  const agendas = useStore(service.library, (l) => l.agendas.map((a) => [a.id, a.name] as const), sameEntries);
  const current = useStore(service.library, (l) => l.currentAgendaId);
  return (
    <select
      className="w-full rounded-md border border-border bg-background px-2 py-1 text-sm"
      value={agendas.some(([id]) => id === current) ? (current ?? '') : ''}
      onChange={(e) => e.target.value && service.openService(e.target.value)}
      data-testid="service-picker"
      aria-label="Open a service"
    >
      <option value="" disabled>
        Open a service…
      </option>
      {agendas.map(([id, name]) => (
        <option key={id} value={id}>
          {name}
        </option>
      ))}
    </select>
  );
}

const ADD: { label: string; kind: ItemKind | 'song' }[] = [
  { label: 'Reading', kind: 'scripture' },
  { label: 'Text', kind: 'text' },
  { label: 'Sermon', kind: 'sermon' },
  { label: 'Logo', kind: 'logo' },
  { label: 'Blackout', kind: 'blank' },
  { label: 'Song', kind: 'song' },
  { label: 'Video', kind: 'video' },
  { label: 'Audio', kind: 'audio' },
];

const NO_ITEMS: AgendaItem[] = [];

// A title typed in the item's field reaches its row once the field's frame and the frame of the
// slides that show it have been painted: three places in three columns, drawn a frame each.
const AFTER_FIELD_AND_SLIDES = afterPaints(2);

// The column's parts each read only what they show, so typing in an item's title draws its row
// again and nothing else here.
export function OrderColumn() {
  const service = useService();
  const open = useStore(service.library, (l) => currentAgenda(l) !== null);
  if (!open) return null;
  return (
    <section
      className={`${laidOutAlone} flex min-h-0 flex-col gap-3 overflow-y-auto border-r border-border p-4`}
      data-testid="order"
    >
      <ServiceName />
      <ServicePicker />
      <ServiceActions />
      <ItemList />
      <AddButtons />
    </section>
  );
}

function ServiceName() {
  const service = useService();
  const id = useStore(service.library, (l) => currentAgenda(l)?.id ?? null);
  const name = useStore(service.library, (l) => currentAgenda(l)?.name ?? '');
  return (
    <input
      className="rounded-md border border-border bg-background px-2 py-1 font-semibold"
      value={name}
      aria-label="Name of the service"
      data-testid="service-name"
      onChange={(e) =>
        service.update((l) => ({
          ...l,
          agendas: l.agendas.map((a) => (a.id === id ? { ...a, name: e.target.value } : a)),
        }))
      }
    />
  );
}

function ServiceActions() {
  const service = useService();
  const files = useFiles();
  return (
    <div className="flex flex-wrap gap-1.5">
      <button className={btn} data-testid="new-service" onClick={() => service.newService()}>
        New service
      </button>
      <button
        className={btn}
        data-testid="duplicate-service"
        onClick={() => service.newService(service.agenda() ?? undefined)}
      >
        Duplicate for next week
      </button>
      <Menu
        className={btn}
        data-testid="service-files"
        align="start"
        trigger="Export or import a service"
        entries={[
          { testid: 'export-local', label: 'Export for this computer', run: () => void files.exportService('local') },
          {
            testid: 'export-bundle',
            label: 'Export bundle for another computer',
            run: () => void files.exportService('bundle'),
          },
          { testid: 'import-service', label: 'Import a service…', run: () => void files.importService() },
        ]}
      />
    </div>
  );
}

function ItemList() {
  const service = useService();
  const items = useStore(service.library, (l) => currentAgenda(l)?.items ?? NO_ITEMS);
  const selected = useStore(service.view, (v) => v.selectedId);
  const live = useStore(service.view, (v) => v.live?.itemId ?? null);
  const dragging = useRef<number | null>(null);
  const [over, setOver] = useState<number | null>(null);
  // One set of drag handlers for every row, reading the order as it is at the drop.
  const drag = useMemo<Drag>(
    () => ({
      start: (i) => (dragging.current = i),
      over: (i) => setOver(i),
      drop: (i) => {
        setOver(null);
        const from = dragging.current;
        dragging.current = null;
        const now = service.agenda()?.items;
        if (from !== null && now) service.setAllItems(dragItem(now, from, i));
      },
    }),
    [service],
  );
  return (
    <ol className="flex flex-col gap-1" data-testid="items">
      {items.length === 0 && (
        <p className="text-sm text-muted-foreground">Add songs, readings, announcements and the sermon below.</p>
      )}
      {items.map((item, i) => (
        <ItemRow
          key={item.id}
          item={item}
          index={i}
          selected={selected === item.id}
          live={live === item.id}
          over={over === i}
          drag={drag}
        />
      ))}
    </ol>
  );
}

function AddButtons() {
  const service = useService();
  return (
    <div className="mt-auto space-y-1.5">
      <h3 className={heading}>Add to the service</h3>
      <div className="grid grid-cols-4 gap-1.5">
        {ADD.map((a) => (
          <button
            key={a.label}
            className={`${btn} flex flex-col items-center gap-0.5 py-1.5`}
            data-testid={`add-${a.kind}`}
            onClick={() => (a.kind === 'song' ? service.focusSongSearch() : service.addItem(a.kind))}
          >
            <KindIcon kind={a.kind} />
            {a.label}
          </button>
        ))}
      </div>
    </div>
  );
}

interface Drag {
  start(i: number): void;
  over(i: number | null): void;
  drop(i: number): void;
}

// One row of the order; drawn again only when its own item, place or marks change.
const ItemRow = memo(function ItemRow({
  item,
  index: i,
  selected,
  live,
  over,
  drag,
}: {
  item: AgendaItem;
  index: number;
  selected: boolean;
  live: boolean;
  over: boolean;
  drag: Drag;
}) {
  const service = useService();
  const title = useAfterPaint(item.title, AFTER_FIELD_AND_SLIDES);
  const move = (step: -1 | 1) => {
    const now = service.agenda()?.items;
    if (now) service.setAllItems(moveItem(now, i, step));
  };
  return (
    <li
      draggable
      onDragStart={() => drag.start(i)}
      onDragOver={(e) => {
        e.preventDefault();
        drag.over(i);
      }}
      onDragLeave={() => drag.over(null)}
      onDrop={(e) => {
        e.preventDefault();
        drag.drop(i);
      }}
      data-testid="item"
      data-item-id={item.id}
      data-live={live || undefined}
      className={`flex items-start gap-1.5 rounded-md border px-1.5 py-1 text-sm ${
        selected ? 'border-primary bg-accent' : 'border-transparent'
      } ${over ? 'border-dashed border-primary' : ''}`}
    >
      <GripVertical className="mt-0.5 size-4 shrink-0 cursor-grab text-muted-foreground" aria-hidden />
      <button
        className="flex min-w-0 flex-1 items-start gap-1.5 text-left"
        onClick={() => service.select(item.id)}
        onDoubleClick={() => void service.goLive(item.id, 0)}
        title="Double-click to go live"
        data-testid="item-select"
      >
        <span className="w-5 shrink-0 text-right text-xs text-muted-foreground">{i + 1}</span>
        <KindIcon kind={item.kind} className="mt-0.5 size-4 shrink-0" />
        <span className="line-clamp-2 min-w-0 flex-1 break-words">{title}</span>
        {live && <span className="rounded bg-live px-1 text-[10px] font-bold text-live-foreground">LIVE</span>}
      </button>
      <Menu
        className="rounded p-0.5 hover:bg-accent"
        aria-label="Item menu"
        data-testid="item-menu"
        align="end"
        trigger={<MoreHorizontal className="size-4" />}
        entries={[
          { testid: 'item-go-live', label: 'Go live', run: () => void service.goLive(item.id, 0) },
          { testid: 'item-up', label: 'Move up', run: () => move(-1) },
          { testid: 'item-down', label: 'Move down', run: () => move(1) },
          { testid: 'item-remove', label: 'Remove', run: () => service.removeItem(item.id) },
        ]}
      />
    </li>
  );
});

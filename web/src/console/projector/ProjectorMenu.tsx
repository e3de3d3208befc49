import { useState } from 'react';
import { DropdownMenu } from 'radix-ui';
import { MonitorPlay } from 'lucide-react';
import type { Caller, CommandName, Display } from '../../bridge';
import { projectorButton, projectorMenu, type MenuCommand } from '../../lib/projectorMenu';
import { notify } from '../notices';
import { useConsole, useShellState } from '../context';

function run(call: Caller<CommandName>, m: MenuCommand): Promise<unknown> {
  return m.cmd === 'projector_to_display' ? call(m.cmd, m.args) : call(m.cmd, {});
}

// The header's projector button: find the output window, reload it, close it, put it on a display.
export function ProjectorMenu() {
  const c = useConsole();
  const open = useShellState((s) => s.projectorOpen);
  const [displays, setDisplays] = useState<Display[]>([]);
  const button = projectorButton(open);
  const onOpenChange = (shown: boolean) => {
    if (!shown) return;
    c.caller('list_displays', {})
      .then((d) => setDisplays(Array.isArray(d) ? d : []))
      .catch(() => setDisplays([]));
  };
  const item =
    'flex cursor-default items-center gap-3 rounded px-2 py-1.5 text-sm outline-none data-[highlighted]:bg-accent data-[highlighted]:text-accent-foreground data-[disabled]:opacity-50';
  return (
    <DropdownMenu.Root onOpenChange={onOpenChange}>
      <DropdownMenu.Trigger
        title={button.title}
        data-testid="projector-state"
        data-open={open}
        className={`flex items-center gap-1.5 rounded-md px-2 py-1 text-sm focus-visible:outline-2 focus-visible:outline-ring ${
          open ? 'text-muted-foreground hover:text-foreground' : 'text-destructive'
        }`}
        style={open ? undefined : { animation: 'live-pulse 1.2s infinite' }}
      >
        <MonitorPlay className="h-4 w-4" /> {button.label}
      </DropdownMenu.Trigger>
      <DropdownMenu.Portal>
        <DropdownMenu.Content
          align="end"
          sideOffset={6}
          className="z-50 min-w-[22rem] rounded-md border border-border bg-popover p-1 text-popover-foreground shadow-lg"
          data-testid="projector-menu"
        >
          {projectorMenu(open, displays).map((e, i) => {
            if (e.kind === 'separator') return <DropdownMenu.Separator key={i} className="my-1 h-px bg-border" />;
            if (e.kind === 'heading')
              return (
                <DropdownMenu.Label key={i} className="px-2 py-1 text-xs font-semibold text-muted-foreground">
                  {e.text}
                </DropdownMenu.Label>
              );
            const cmd = e.run;
            return (
              <DropdownMenu.Item
                key={e.id}
                className={item}
                data-testid={`projector-${e.id}`}
                onSelect={() => {
                  // Nothing to bring back when no display is listed.
                  if (cmd) run(c.caller, cmd).catch((err: unknown) => notify.error(String(err)));
                }}
              >
                <span className="flex-1">{e.text}</span>
                {e.hint && <span className="text-xs text-muted-foreground">{e.hint}</span>}
              </DropdownMenu.Item>
            );
          })}
        </DropdownMenu.Content>
      </DropdownMenu.Portal>
    </DropdownMenu.Root>
  );
}

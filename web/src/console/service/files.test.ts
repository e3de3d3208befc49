import { describe, expect, it, vi } from 'vitest';
import type { MediaItem } from '../../bridge';
import { makeItem, type SongLibrary } from '../../lib/service/library';
import { defaultLook, type OutputTheme } from '../../slides/look';
import { exportService, importService, applyLook, type FilesDeps } from './files';
import type { ServiceState } from './store';

const song = { id: 's1', title: 'Grace', sections: [{ tag: 'V1', text: 'a' }], order: [] };

function lib(withOwnBackground = false): SongLibrary {
  return {
    version: 1,
    songs: [song],
    agendas: [
      {
        id: 'A',
        name: 'Sunday',
        date: '2026-12-20',
        items: [
          makeItem('song', 'i1', 'Grace', { songId: 's1' }),
          makeItem('logo', 'i2', 'Welcome', withOwnBackground ? { bg: { bgKind: 'image', bgFile: 'hill.jpg' } } : {}),
        ],
      },
    ],
    currentAgendaId: 'A',
  };
}

function rig(
  o: {
    library?: SongLibrary;
    look?: Partial<OutputTheme>;
    files?: Record<string, string>;
    file?: string;
    media?: MediaItem[];
  } = {},
) {
  let library = o.library ?? lib();
  const notices: string[] = [];
  const actions: { label: string; onClick: () => void }[] = [];
  const exported: Record<string, unknown>[] = [];
  let look: OutputTheme = { ...defaultLook, ...(o.look ?? {}) } as OutputTheme;
  const call = vi.fn(async (cmd: string, args: Record<string, unknown>) => {
    if (cmd === 'media_path') {
      const rel = String(args.rel);
      if (o.files && rel in o.files) return o.files[rel];
      throw `${rel} is not on this computer`;
    }
    if (cmd === 'export_service') return void exported.push(args);
    if (cmd === 'import_service') return o.file ?? '';
    throw new Error(cmd);
  });
  const service = {
    library: { get: () => library },
    setLibrary: (l: SongLibrary) => (library = l),
    replaced: vi.fn(),
    media: { get: () => o.media ?? [] },
    dialogs: { saveService: async () => '/out/s.orvanebundle', openService: async () => '/in/s.orvanebundle' },
  } as unknown as ServiceState;
  const d: FilesDeps = {
    call: call as unknown as FilesDeps['call'],
    service,
    now: () => 0,
    look: () => look,
    setLook: (l) => (look = l),
    notices: {
      success: (t, opt) => {
        notices.push(`success: ${t}${opt?.duration ? ` (${opt.duration} ms)` : ''}`);
        if (opt?.action) actions.push(opt.action);
      },
      warning: (t, opt) => {
        notices.push(`warning: ${t}${opt?.duration ? ` (${opt.duration} ms)` : ''}`);
        if (opt?.action) actions.push(opt.action);
      },
      error: (t) => notices.push(`error: ${t}`),
    },
  };
  return { d, notices, actions, exported, lib: () => library, look: () => look, service };
}

describe('exporting', () => {
  it('a bundle sends and announces the background only when it is on this computer', async () => {
    const there = rig({
      look: { bgKind: 'image', bgFile: 'hill.jpg' },
      files: { 'backgrounds/hill.jpg': '/d/backgrounds/hill.jpg' },
    });
    await exportService(there.d, 'bundle');
    expect(there.exported[0]).toMatchObject({
      path: '/out/s.orvanebundle',
      media: ['backgrounds/hill.jpg'],
      bundle: true,
    });
    expect(there.notices).toEqual(['success: Bundle saved with 1 song and the background.']);

    const gone = rig({ look: { bgKind: 'image', bgFile: 'hill.jpg' } });
    await exportService(gone.d, 'bundle');
    expect(gone.exported[0]).toMatchObject({ media: [] });
    expect(gone.notices).toEqual([
      'warning: Bundle saved with 1 song. The background was left out: backgrounds/hill.jpg is not on this computer.',
    ]);
  });

  it('names the items whose own backgrounds a bundle leaves out', async () => {
    const r = rig({ library: lib(true) });
    await exportService(r.d, 'bundle');
    expect(r.notices).toEqual(['warning: Bundle saved with 1 song. Left out the media of: Welcome (own background).']);
  });

  it('names every item whose media a bundle leaves out, and what of each', async () => {
    const film = {
      bgKind: 'video' as const,
      bgFile: 'sea.mp4',
      video: 'http://127.0.0.1:4242/t0k/d/backgrounds/sea.mp4',
    };
    const library = lib();
    library.agendas[0].items.push(
      makeItem('video', 'v1', 'Welcome film', { mediaId: 'm1' }),
      makeItem('video', 'v2', 'Offering', { mediaId: 'm2' }),
      makeItem('scripture', 'p', 'psalm 23', { reference: 'Psalm 23', bg: film, bgAudioId: 'm3' }),
      makeItem('audio', 'a', 'Prelude', { mediaId: 'm4', bgLoop: false }),
      makeItem('text', 't', 'Notices', { body: 'Tea', bgAudioId: '__stop' }),
      // The look's own background: it travels in the bundle.
      makeItem('logo', 'l', 'Logo', { bg: { bgKind: 'image', bgFile: 'hill.jpg' } }),
    );
    const r = rig({
      library,
      look: { bgKind: 'image', bgFile: 'hill.jpg' },
      files: { 'backgrounds/hill.jpg': '/d/backgrounds/hill.jpg' },
    });
    await exportService(r.d, 'bundle');
    expect(r.notices).toEqual([
      'warning: Bundle saved with 1 song and the background. Left out the media of: Welcome film (video), ' +
        'Offering (video), psalm 23 (own background, background audio), Prelude (audio).',
    ]);
    // The item's background by its stored file name, never this run's address of it.
    const sent = JSON.parse(String(r.exported[0].manifest)) as { agenda: { items: { bg?: unknown }[] } };
    expect(sent.agenda.items[4].bg).toEqual({ bgKind: 'video', bgFile: 'sea.mp4' });
    expect(String(r.exported[0].manifest)).not.toContain('127.0.0.1');
    // For this computer nothing is left behind.
    const local = rig({ library });
    await exportService(local.d, 'local');
    expect(local.notices).toEqual(['success: Service saved. It opens on this computer.']);
  });

  it('a failed export says so and nothing else', async () => {
    const r = rig();
    (r.d.call as unknown as ReturnType<typeof vi.fn>).mockImplementationOnce(async () => {
      throw 'Permission denied';
    });
    await exportService(r.d, 'local');
    expect(r.notices).toEqual(['error: Export failed: Permission denied']);
  });
});

const serviceFile = (theme: unknown) =>
  JSON.stringify({
    format: 'orvane-service',
    version: 1,
    kind: 'bundle',
    exportedAt: '2026-12-20T10:00:00.000Z',
    agenda: {
      id: 'x',
      name: 'Evening',
      date: '2026-12-20',
      items: [{ id: 'y', kind: 'song', title: 'Grace', songId: 's1' }],
    },
    songs: [song],
    theme,
  });

describe('importing and using its look', () => {
  it('merges, clears the position, and offers its look for 12 s', async () => {
    const theme = {
      bgKind: 'image',
      image: '',
      bgFile: 'hill.jpg',
      bgMedia: 'backgrounds/hill.jpg',
      textColor: '#ffffff',
    };
    const r = rig({ file: serviceFile(theme), files: { 'backgrounds/hill.jpg': '/d/backgrounds/hill.jpg' } });
    await importService(r.d);
    expect(r.lib().agendas.map((a) => a.name)).toEqual(['Evening', 'Sunday']);
    expect(r.service.replaced).toHaveBeenCalled();
    expect(r.notices).toEqual(['success: Imported Evening (1 items, 1 songs). (12000 ms)']);
    expect(r.actions.map((a) => a.label)).toEqual(['Use its look']);
    r.actions[0].onClick();
    await vi.waitFor(() => expect(r.notices.at(-1)).toBe('success: Applied the service’s look.'));
    expect(r.look().image).toMatch(/\/d\/backgrounds\/hill\.jpg$/);
    expect(r.look().textColor).toBe('#ffffff');
    expect('bgMedia' in r.look()).toBe(false);
  });

  it('names the imported items whose media are not on this computer, and still offers the look', async () => {
    const file = JSON.parse(serviceFile({ bgKind: 'gradient' })) as { agenda: { items: unknown[] } };
    file.agenda.items.push(
      { id: 'v1', kind: 'video', title: 'Welcome film', mediaId: 'm1' },
      { id: 'v2', kind: 'video', title: 'Offering', mediaId: 'here' },
      { id: 'p', kind: 'text', title: 'psalm 23', body: 'x', bg: { bgKind: 'video', bgFile: 'sea.mp4' } },
      { id: 'q', kind: 'text', title: 'Hill', body: 'x', bg: { bgKind: 'image', bgFile: 'hill.jpg' } },
    );
    const here: MediaItem = {
      id: 'here',
      folder: 'f',
      kind: 'video',
      title: 'Offering',
      file: 'o.mp4',
      duration_s: 3,
      youtube_id: null,
      channel: null,
      source_url: null,
      added: 0,
      path: '/d/media/f/o.mp4',
    };
    const r = rig({
      file: JSON.stringify(file),
      media: [here],
      files: { 'backgrounds/hill.jpg': '/d/backgrounds/hill.jpg' },
    });
    await importService(r.d);
    expect(r.notices).toEqual([
      'warning: Imported Evening (5 items, 1 songs). Media not on this computer: Welcome film (video), ' +
        'psalm 23 (own background). (12000 ms)',
    ]);
    expect(r.actions.map((a) => a.label)).toEqual(['Use its look']);
  });

  it('a look whose background is missing keeps the current background and says so', async () => {
    const r = rig({ look: { bgKind: 'gradient', gradient: 'linear-gradient(#111, #222)' } });
    await applyLook(r.d, { bgKind: 'video', video: '', bgMedia: 'backgrounds/gone.mp4', accent: '#00ff00' });
    expect(r.notices).toEqual([
      'error: backgrounds/gone.mp4 is not on this computer. Keeping the current background.',
      'success: Applied the service’s look.',
    ]);
    expect([r.look().bgKind, r.look().accent]).toEqual(['gradient', '#00ff00']);
  });

  it.each([['not a service', '{"format": "other"}', 'error: Import failed: This is not an Orvane service file.']])(
    '%s leaves the library as it was',
    async (_, file, notice) => {
      const r = rig({ file });
      const before = r.lib();
      await importService(r.d);
      expect(r.lib()).toBe(before);
      expect(r.notices).toEqual([notice]);
    },
  );
});

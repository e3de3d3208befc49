import { ExternalLink, FileUp, TriangleAlert } from 'lucide-react';
import { copyrightText, translationBadge, translationTitle } from '../../lib/bibles';
import { useStore } from '../../state/store';
import { notify } from '../notices';
import { useConsole, useLists } from '../context';
import { button, card, heading, note, primary } from '../../ui/classes';
import { biblesStore } from './use';

// The outside pages the link cards open: settings of ours. They cannot be checked from here (the
// program has no network in its tests); the README says so.
const LINKS = {
  zefania: 'https://sourceforge.net/projects/zefania-sharp/files/Bibles/',
  opensong: 'https://opensong.org/opensong-downloads/',
  formats: 'https://wiki.crosswire.org/Frontends:Bible_texts',
  songselect: 'https://songselect.ccli.com/',
  openlyrics: 'https://docs.openlyrics.org/',
} as const;

// The Bibles page: what is bundled and what may be imported, the installed translations, and a
// word on song lyrics.
export function BiblesPage() {
  return (
    <div className="mx-auto flex h-full max-w-3xl flex-col gap-4 overflow-y-auto p-5" data-testid="bibles">
      <TranslationsCard />
      <YourTranslations />
      <SongsCard />
    </div>
  );
}

interface Link {
  url: string;
  title: string;
  text: string;
  testid: string;
}

const TRANSLATION_LINKS: Link[] = [
  {
    url: LINKS.zefania,
    title: 'Zefania XML Bibles',
    text: 'Public-domain and open translations in Zefania XML.',
    testid: 'link-zefania',
  },
  { url: LINKS.opensong, title: 'OpenSong Bibles', text: 'Translations in OpenSong format.', testid: 'link-opensong' },
  {
    url: LINKS.formats,
    title: 'Scripture formats guide',
    text: 'Explains the file formats and where to find them.',
    testid: 'link-formats',
  },
];

const SONG_LINKS: Link[] = [
  {
    url: LINKS.songselect,
    title: 'CCLI SongSelect',
    text: 'Licensed lyrics for churches (subscription).',
    testid: 'link-songselect',
  },
  {
    url: LINKS.openlyrics,
    title: 'OpenLyrics',
    text: 'Open song format and community files.',
    testid: 'link-openlyrics',
  },
];

function LinkCards({ links, className = '' }: { links: Link[]; className?: string }) {
  return (
    <div className={`flex gap-2 ${className}`}>
      {links.map((l) => (
        <LinkCard key={l.testid} {...l} />
      ))}
    </div>
  );
}

function LinkCard(p: Link) {
  const c = useConsole();
  return (
    <button
      className="flex flex-1 flex-col items-start gap-0.5 rounded-md border border-border p-3 text-left hover:bg-accent focus-visible:outline-2 focus-visible:outline-ring"
      onClick={() =>
        void c
          .store(biblesStore)
          .openUrl(p.url)
          .catch((e: unknown) => notify.error(String(e)))
      }
      data-testid={p.testid}
    >
      <span className="flex items-center gap-1 text-sm font-medium">
        {p.title} <ExternalLink className="h-3.5 w-3.5" />
      </span>
      <span className={note}>{p.text}</span>
    </button>
  );
}

function TranslationsCard() {
  const c = useConsole();
  const count = useLists((l) => l.translations.length);
  const bibles = c.store(biblesStore);
  const importing = useStore(bibles.importing, (v) => v);
  return (
    <section className={card}>
      <h2 className={heading}>Bible translations</h2>
      <p className="text-sm">
        Bundled, free to use: KJV, ASV, WEB, BBE and the Berean Standard Bible (public domain), plus the Literal
        Standard Version and Free Bible Version (CC BY-SA 4.0). Import any other translation as Zefania, OpenSong or
        OSIS XML, or our JSON.
      </p>
      <div className="my-3 flex gap-2 rounded-md border border-warning/60 bg-warning/10 p-3 text-sm">
        <TriangleAlert className="mt-0.5 h-4 w-4 shrink-0 text-warning" />
        <p>
          <strong>Copyrighted translations need a licence.</strong> NLT, NIV, ESV, NASB, NKJV, AMP, The Message and most
          modern translations are owned by their publishers. Import one only after your church has a licence from the
          owner that covers projection (for example through the publisher or CCLI). Orvane does not ship or download
          them.
        </p>
      </div>
      <LinkCards links={TRANSLATION_LINKS} className="mb-3" />
      <div className="flex items-center gap-3">
        <button
          className={`${primary} flex items-center gap-1.5`}
          onClick={() => void bibles.importPicked()}
          aria-busy={importing}
          data-testid="import-translation"
        >
          <FileUp className="h-4 w-4" /> {importing ? 'Importing…' : 'Import translation (.xml / .json)'}
        </button>
        <span className={note} data-testid="translation-count">
          {count} translations loaded.
        </span>
      </div>
    </section>
  );
}

function YourTranslations() {
  const c = useConsole();
  const list = useLists((l) => l.translations);
  return (
    <section className={card}>
      <h2 className={heading}>Your translations</h2>
      <ul className="divide-y divide-border" data-testid="translations">
        {list.map((t) => {
          const copyright = copyrightText(t);
          return (
            <li key={t.id} className="flex items-start gap-3 py-2" data-id={t.id}>
              <span className="mt-0.5 min-w-12 rounded bg-secondary px-1.5 py-0.5 text-center text-xs font-semibold">
                {translationBadge(t)}
              </span>
              <div className="min-w-0 flex-1">
                <div className="text-sm">{translationTitle(t)}</div>
                {copyright && <div className={`${note} line-clamp-2`}>{copyright}</div>}
              </div>
              {t.bundled ? (
                <span className="rounded border border-border px-1.5 py-0.5 text-xs text-muted-foreground">
                  Bundled
                </span>
              ) : (
                <button
                  className={button}
                  onClick={() => c.store(biblesStore).openDetails(t)}
                  data-testid={`edit-${t.id}`}
                >
                  Edit
                </button>
              )}
            </li>
          );
        })}
      </ul>
      <p className={`${note} mt-2`}>
        Slides show the short name after the reference (JOHN 3:16 · NLT), as most publishers ask. Switch to full names
        on the Look page.
      </p>
    </section>
  );
}

function SongsCard() {
  return (
    <section className={card}>
      <h2 className={heading}>Songs and lyrics</h2>
      <p className="mb-3 text-sm">
        Import songs on the Service page (VideoPsalm, OpenLyrics, OpenSong or plain text). Showing song lyrics in church
        usually needs a CCLI licence.
      </p>
      <LinkCards links={SONG_LINKS} />
    </section>
  );
}

import { AudioLines, BookOpen, EyeOff, FileText, Film, Image, Mic, Music } from 'lucide-react';
import type { ItemKind } from '../../lib/service/library';

const ICONS = {
  song: Music,
  scripture: BookOpen,
  text: FileText,
  logo: Image,
  blank: EyeOff,
  sermon: Mic,
  video: Film,
  audio: AudioLines,
};

export function KindIcon({ kind, className = 'size-4' }: { kind: ItemKind; className?: string }) {
  const Icon = ICONS[kind] ?? FileText;
  return <Icon className={className} aria-hidden />;
}

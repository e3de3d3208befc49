// The backgrounds panel shown in an item's background dialog: the Look page's own, over the
// item's merged look; the pick it reports as "Background: …" becomes the item's background.
import type { ComponentType } from 'react';
import { BackgroundsPanel } from '../../ui/backgrounds/BackgroundsPanel';
import type { OutputTheme } from '../../slides';

interface BackgroundsPanelProps {
  look: OutputTheme;
  setLook: (look: OutputTheme) => void;
  setStatus: (status: string) => void;
}

export const backgroundsPanel: { current: ComponentType<BackgroundsPanelProps> } = {
  current: BackgroundsPanel as unknown as ComponentType<BackgroundsPanelProps>,
};

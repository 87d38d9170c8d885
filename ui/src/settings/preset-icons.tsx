// The icons a preset can carry, by their stored ids.
import {
  BeakerIcon,
  BoltIcon,
  CircleStackIcon,
  CloudIcon,
  CodeBracketIcon,
  Cog6ToothIcon,
  CommandLineIcon,
  ComputerDesktopIcon,
  CpuChipIcon,
  FolderOpenIcon,
  GlobeAltIcon,
  PlayIcon,
  RocketLaunchIcon,
  ServerIcon,
  WrenchIcon,
} from '@heroicons/react/24/outline';
import type { ComponentType, SVGProps } from 'react';

type Icon = ComponentType<SVGProps<SVGSVGElement>>;

const icons: Record<string, Icon> = {
  HiComputerDesktop: ComputerDesktopIcon,
  HiCodeBracket: CodeBracketIcon,
  HiServer: ServerIcon,
  HiCircleStack: CircleStackIcon,
  HiGlobeAlt: GlobeAltIcon,
  HiBolt: BoltIcon,
  HiBeaker: BeakerIcon,
  HiWrench: WrenchIcon,
  HiFolderOpen: FolderOpenIcon,
  HiPlay: PlayIcon,
  HiCommandLine: CommandLineIcon,
  HiCpuChip: CpuChipIcon,
  HiCloud: CloudIcon,
  HiCog6Tooth: Cog6ToothIcon,
  HiRocketLaunch: RocketLaunchIcon,
};

/** The preset's icon; an absent or unknown id draws the command-line icon. */
export function PresetIcon({ id, className = 'h-4 w-4' }: { id: string | undefined; className?: string }) {
  // An id such as "constructor" names no icon of this table.
  const Drawn = (id !== undefined && Object.hasOwn(icons, id) ? icons[id] : undefined) ?? CommandLineIcon;
  return <Drawn aria-hidden="true" className={className} />;
}

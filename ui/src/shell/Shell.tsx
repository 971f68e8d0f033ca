import {
  IconChecklist,
  IconHelp,
  IconHome,
  IconBuildingHospital,
  IconNotes,
  IconPill,
  IconReportMedical,
  IconSettings,
  IconUsersGroup,
  IconWallet,
} from "@tabler/icons-react";
import { useState, type ReactNode } from "react";
import { useTranslation } from "../i18n";
import { NAVBAR_WIDTH } from "../utils/constants";
import { BaseShell, type BaseShellProps } from "./BaseShell";
import { Footer } from "./Footer";
import { Header } from "./Header";
import type { NavLink } from "./ShellLink";

type LinkSpec = { path: string; labelKey: string; icon: ReactNode };

const MAIN_GROUPS: LinkSpec[][] = [
  [{ path: "/", labelKey: "home", icon: <IconHome /> }],
  [
    { path: "/patients", labelKey: "patients", icon: <IconUsersGroup /> },
    { path: "/visits", labelKey: "visits", icon: <IconChecklist /> },
    { path: "/operations", labelKey: "operations", icon: <IconBuildingHospital /> },
  ],
  [
    { path: "/medications", labelKey: "medications", icon: <IconPill /> },
    { path: "/instructions", labelKey: "instructions", icon: <IconNotes /> },
    { path: "/clinic-data", labelKey: "clinicData", icon: <IconReportMedical /> },
    { path: "/finance", labelKey: "finance", icon: <IconWallet /> },
  ],
];

const FOOTER_LINKS: LinkSpec[] = [
  { path: "/settings", labelKey: "settings", icon: <IconSettings /> },
  { path: "/help", labelKey: "help", icon: <IconHelp /> },
];

/** Home is active on "/" alone; every other link on its path and below. */
export function isLinkActive(linkPath: string, windowPath: string): boolean {
  return linkPath === "/" ? windowPath === "/" : windowPath.startsWith(linkPath);
}

export type ShellProps = Omit<BaseShellProps, "header" | "footer" | "links">;

/** The frame of every page but the print pages. */
export function Shell(props: ShellProps) {
  const t = useTranslation();
  // Read once when the page mounts: each page mounts its own frame.
  const [windowPath] = useState(() => window.location.pathname);
  const toLink = (link: LinkSpec): NavLink => ({
    path: link.path,
    label: t(link.labelKey),
    icon: <>{link.icon}</>,
    active: isLinkActive(link.path, windowPath),
  });
  return (
    <BaseShell
      {...props}
      header={<Header navbarWidth={NAVBAR_WIDTH} />}
      footer={<Footer />}
      links={{ main: MAIN_GROUPS.map((group) => group.map(toLink)), footer: FOOTER_LINKS.map(toLink) }}
    />
  );
}

import { AppShell, Container, ScrollArea, Space, Stack, type MantineSize } from "@mantine/core";
import { Fragment, type ReactElement, type ReactNode } from "react";
import { ASIDE_WIDTHS, FOOTER_HEIGHT, HEADER_HEIGHT, NAVBAR_WIDTH } from "../utils/constants";
import classes from "./BaseShell.module.css";
import { ShellLink, type NavLink } from "./ShellLink";

export type ShellLinks = { main: NavLink[][]; footer: NavLink[] };

export type BaseShellProps = {
  header: ReactElement;
  footer: ReactElement;
  aside?: ReactElement;
  links: ShellLinks;
  size?: MantineSize | string;
  children?: ReactNode;
};

export function BaseShell({ header, footer, aside, links, size = "lg", children }: BaseShellProps) {
  return (
    <AppShell
      header={{ height: HEADER_HEIGHT }}
      footer={{ height: FOOTER_HEIGHT }}
      navbar={{ width: NAVBAR_WIDTH, breakpoint: "sm" }}
      aside={{ width: aside ? ASIDE_WIDTHS : 0, breakpoint: "sm" }}
      padding={0}
      // Only the panes scroll, never the body, so an open dialog's scroll lock has no scroll bar to
      // make up for; its make-up pins the aside's right side, which in right to left lays it over
      // the navigation.
      offsetScrollbars={false}
      className={classes.root}
    >
      <AppShell.Header className={classes.header}>{header}</AppShell.Header>
      <AppShell.Navbar className={classes.navbar} component="nav">
        <Stack h="100%" justify="space-between" align="center" gap={0}>
          <Stack gap={0} className={`fg-1 ${classes.navGroups}`} align="center">
            {links.main.map((group, index) => (
              <Fragment key={index}>
                {index > 0 && <div className={classes.navGap} />}
                <Stack gap={4}>
                  {group.map((link) => (
                    <ShellLink key={link.path} {...link} />
                  ))}
                </Stack>
              </Fragment>
            ))}
          </Stack>
          <Stack gap={4}>
            {links.footer.map((link) => (
              <ShellLink key={link.path} {...link} />
            ))}
          </Stack>
        </Stack>
      </AppShell.Navbar>
      {aside && (
        <AppShell.Aside className={classes.aside}>
          <ScrollArea h="100%">
            <Space h="md" />
            {aside}
            <Space h="md" />
          </ScrollArea>
        </AppShell.Aside>
      )}
      <AppShell.Main>
        {/* The pane ends where the status bar begins, so that what scrolls into view is not under it. */}
        <ScrollArea h={`calc(100dvh - ${HEADER_HEIGHT + FOOTER_HEIGHT}px)`} className={classes.pane}>
          <Container size={size} p={{ base: "md", lg: "xl" }} h="100%">
            {children}
          </Container>
        </ScrollArea>
      </AppShell.Main>
      <AppShell.Footer className={classes.footer}>{footer}</AppShell.Footer>
    </AppShell>
  );
}

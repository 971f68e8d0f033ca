import { ActionIcon, Group, Menu, Text, Tooltip } from "@mantine/core";
import { IconList } from "@tabler/icons-react";
import { useAtom, useAtomValue } from "jotai";
import dayjs from "dayjs";
import { useCallback, useEffect, useRef, useState } from "react";
import { activeSessionAtom, selectedVisitAtom } from "../../atoms";
import type { Visit } from "../../bindings";
import { useTranslation } from "../../i18n";
import { Heartbeat } from "./Heartbeat";
import { inlinePreviousVisits, numberVisits } from "./sessionLogic";

/**
 * The width of the element given `ref`: measured as it is attached, before the screen is painted,
 * and again whenever it changes. An observer's first report alone may come a frame late (the
 * window's engine paints first).
 */
function useMeasuredWidth() {
  const [width, setWidth] = useState(0);
  const observer = useRef<ResizeObserver | null>(null);
  const ref = useCallback((node: HTMLElement | null) => {
    observer.current?.disconnect();
    observer.current = null;
    if (!node) return;
    setWidth(node.getBoundingClientRect().width);
    observer.current = new ResizeObserver(() => setWidth(node.getBoundingClientRect().width));
    observer.current.observe(node);
  }, []);
  return { ref, width };
}

/** The header's buttons that switch the workspace between the current visit and the patient's earlier ones. */
export function PreviousVisits() {
  const t = useTranslation();
  const activeSession = useAtomValue(activeSessionAtom);
  const [selected, setSelected] = useAtom(selectedVisitAtom);
  const { ref, width } = useMeasuredWidth();

  // Each load of the active session brings the workspace back to the current visit.
  useEffect(() => {
    if (activeSession) setSelected(activeSession.session.id);
  }, [activeSession, setSelected]);

  if (!activeSession) return <div ref={ref} />;
  const numbered = numberVisits(activeSession.visits);
  const fit = inlinePreviousVisits(numbered.length, width);
  const inline = fit.inline > 0 ? numbered.slice(-fit.inline) : [];
  const date = (visit: Visit) => dayjs(visit.datetime).locale("en").format("YYYY-MM-DD ddd");
  const variant = (id: string) => (id === selected ? "filled" : "dark-gray");
  return (
    <Group ref={ref} gap="xs" wrap="nowrap" data-testid="previous-visits">
      {fit.menu && (
        <Menu>
          <Menu.Target>
            <Tooltip label={t("allPreviousVisits")} position="bottom" withArrow>
              <ActionIcon size="lg" variant="dark-gray" fw={700} aria-label={t("allPreviousVisits")}>
                <IconList size={20} />
              </ActionIcon>
            </Tooltip>
          </Menu.Target>
          <Menu.Dropdown>
            {numbered.map(({ visit, number }) => (
              <Menu.Item key={visit.id} leftSection={<Text fw={500}>{number}</Text>} onClick={() => setSelected(visit.id)}>
                {date(visit)}
              </Menu.Item>
            ))}
          </Menu.Dropdown>
        </Menu>
      )}
      <ActionIcon.Group>
        {inline.map(({ visit, number }) => (
          <Tooltip key={visit.id} label={date(visit)} position="bottom" withArrow>
            <ActionIcon size="lg" fw={700} variant={variant(visit.id)} data-testid="previous-visit" data-selected={visit.id === selected} onClick={() => setSelected(visit.id)}>
              {number}
            </ActionIcon>
          </Tooltip>
        ))}
        {fit.current && (
        <Tooltip label={t("currentVisit")} position="bottom" withArrow>
          <ActionIcon
            size="lg"
            variant={variant(activeSession.session.id)}
            aria-label={t("currentVisit")}
            data-testid="current-visit"
            data-selected={activeSession.session.id === selected}
            onClick={() => setSelected(activeSession.session.id)}
          >
            <Heartbeat />
          </ActionIcon>
        </Tooltip>
        )}
      </ActionIcon.Group>
    </Group>
  );
}

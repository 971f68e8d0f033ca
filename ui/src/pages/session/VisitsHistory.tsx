import { Accordion, Badge, Box, Button, Group, Stack, Text } from "@mantine/core";
import { IconClipboardHeart, IconCrosshair, IconReportMedical } from "@tabler/icons-react";
import { useAtomValue } from "jotai";
import dayjs from "dayjs";
import { useState } from "react";
import { settingsAtom } from "../../atoms";
import type { Visit } from "../../bindings";
import { Prescription } from "../../components";
import { useTranslation } from "../../i18n";
import { TestsModal } from "../patients/PapersView";
import { BodyMeasurement } from "./BodyMeasurement";
import { VitalSigns } from "./VitalSigns";

const FRAME = { padding: "0.25rem", borderRadius: "var(--mantine-radius-default)", background: "var(--mantine-color-gray-1)", border: "1px solid var(--mantine-color-gray-2)" };

/** A patient's visits, each with its vitals, prescription and papers. */
export function VisitsHistory({ visits }: { visits: Visit[] }) {
  const t = useTranslation();
  const { showBodyMeasurements } = useAtomValue(settingsAtom);
  const [papers, setPapers] = useState<Visit["papers"] | null>(null);
  if (visits.length === 0) {
    return (
      <Text c="gray" ta="center">
        {t("noVisits")}
      </Text>
    );
  }
  return (
    <>
      <Accordion variant="contained" data-testid="visits-history">
        {visits.map((visit) => (
          <Accordion.Item key={visit.id} value={visit.id} data-testid="history-visit">
            <Accordion.Control>
              <Group justify="space-between" wrap="nowrap">
                <Group gap={6}>
                  <Badge variant="dot">{dayjs(visit.datetime).format("YYYY-MM-DD")}</Badge>
                  <Text c="gray">•</Text>
                  {visit.diagnosesNames.map((name) => (
                    <Badge key={name} variant="light" color="blue" tt="none" className="cell-wrap" dir="auto">
                      {name}
                    </Badge>
                  ))}
                </Group>
                <Badge variant="light" color={visit.papers.length > 0 ? "indigo" : "gray"} tt="none" className="badge-whole">
                  {t("testPaperCount", String(visit.papers.length))}
                </Badge>
              </Group>
            </Accordion.Control>
            <Accordion.Panel>
              <Stack gap={4}>
                <Group gap="xs" wrap="nowrap" style={FRAME}>
                  <IconClipboardHeart size={20} />
                  <VitalSigns visit={visit} readOnly />
                </Group>
                {showBodyMeasurements && (
                  <Group gap="xs" wrap="nowrap" style={FRAME}>
                    <IconCrosshair size={20} />
                    <BodyMeasurement session={visit} readOnly />
                  </Group>
                )}
                <Box style={FRAME}>
                  <Prescription note={visit.diagnosesNote} prescription={{ note: visit.prescriptionNote, medications: visit.medications }} />
                </Box>
                <Button
                  variant="default"
                  leftSection={<IconReportMedical size={18} />}
                  style={{ background: "var(--mantine-color-gray-1)", borderColor: "var(--mantine-color-gray-2)" }}
                  onClick={() => setPapers(visit.papers)}
                  disabled={visit.papers.length === 0}
                >
                  {visit.papers.length > 0 ? t("paperCountFull", String(visit.papers.length)) : t("noTests")}
                </Button>
              </Stack>
            </Accordion.Panel>
          </Accordion.Item>
        ))}
      </Accordion>
      <TestsModal papers={papers ?? []} opened={papers !== null} onClose={() => setPapers(null)} selected={0} />
    </>
  );
}

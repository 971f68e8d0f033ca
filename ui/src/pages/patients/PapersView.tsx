import { ActionIcon, Badge, Box, Center, Group, Modal, Stack, Table, Text, useDirection } from "@mantine/core";
import { IconChevronLeft, IconChevronRight, IconExternalLink, IconTrash } from "@tabler/icons-react";
import { useMutation, useQuery, useQueryClient } from "@tanstack/react-query";
import dayjs from "dayjs";
import { useEffect, useState } from "react";
import { commands, type Paper } from "../../bindings";
import { useTranslation } from "../../i18n";
import { windowToken } from "../../ipc";
import { opener } from "../../plugins";
import { useModals, useNotifications } from "../../utils/hooks";
import { invalidatePapers } from "../../utils/papers";
import { assetUrl } from "../print/layout";

export type PatientPaper = Paper<string[]>;

/** A paper's test names, without the one empty name that stands for none. */
export function paperTests(paper: PatientPaper): string[] {
  return paper.tests.length === 1 && paper.tests[0] === "" ? [] : paper.tests;
}

/** Whether the viewer shows the paper as a PDF (by its file's name) rather than as a picture. */
export function isPdfPaper(paper: PatientPaper): boolean {
  return paper.filePath.endsWith("pdf");
}

function PaperSlide({ paper }: { paper: PatientPaper }) {
  const t = useTranslation();
  const queryClient = useQueryClient();
  const notifications = useNotifications();
  const modals = useModals();
  const remove = useMutation({
    mutationFn: () => commands.papersDelete(paper.id),
    onSuccess: async () => {
      await invalidatePapers(queryClient);
      notifications.success(t("paperDeleted"));
    },
  });
  const url = assetUrl(paper.filePath, windowToken());
  return (
    <Center>
      <Stack w={500} maw="100%" h={600} gap="xs" data-testid="paper-slide" data-paper={paper.id}>
        <Group wrap="nowrap" p="xs" style={{ border: "1px solid var(--mantine-color-gray-3)", borderRadius: 8 }}>
          <Badge variant="outline">{dayjs(paper.datetime).format("YYYY-MM-DD")}</Badge>
          <Group gap={4} className="fg-1">
            {paperTests(paper).map((test) => (
              <Badge key={test} variant="light" dir="auto">
                {test}
              </Badge>
            ))}
          </Group>
          <ActionIcon variant="light" color="gray" aria-label={t("open")} onClick={() => opener.openPath(paper.filePath).catch(() => undefined)}>
            <IconExternalLink size={18} />
          </ActionIcon>
          <ActionIcon variant="light" color="red" aria-label={t("delete")} onClick={() => modals.confirm(() => remove.mutate())}>
            <IconTrash size={18} />
          </ActionIcon>
        </Group>
        <Center bg="gray.1" p="xs" style={{ border: "1px solid var(--mantine-color-gray-3)", borderRadius: 8 }}>
          {isPdfPaper(paper) ? (
            <iframe title={paper.id} src={url} style={{ width: "24rem", height: "32rem", border: 0 }} />
          ) : (
            <img src={url} alt="" style={{ maxWidth: "min(30rem, 100%)", maxHeight: "40rem", cursor: "pointer" }} />
          )}
        </Center>
      </Stack>
    </Center>
  );
}

export type TestsModalProps = { papers: PatientPaper[]; opened: boolean; onClose: () => void; selected: number };

/** The papers one at a time, starting at `selected`, each with its open and delete actions. */
export function TestsModal({ papers, opened, onClose, selected }: TestsModalProps) {
  const t = useTranslation();
  const { dir } = useDirection();
  // The arrows point the way the slides go: backwards is to the right in Arabic.
  const [Back, Forward] = dir === "rtl" ? [IconChevronRight, IconChevronLeft] : [IconChevronLeft, IconChevronRight];
  const [index, setIndex] = useState(selected);
  useEffect(() => {
    if (opened) setIndex(selected);
  }, [opened, selected]);
  // A deleted last paper leaves the one before it on screen.
  const shown = Math.min(index, papers.length - 1);
  const paper = papers[shown];
  return (
    <Modal opened={opened} onClose={onClose} withCloseButton={false} centered size="50%">
      <Box h={840} style={{ overflow: "hidden" }} data-testid="papers-viewer">
        {paper ? (
          <Group wrap="nowrap" h="100%" gap="xs">
            <ActionIcon size={50} variant="default" radius="xl" aria-label="previous" disabled={shown <= 0} onClick={() => setIndex(shown - 1)}>
              <Back />
            </ActionIcon>
            <Box style={{ flex: 1, minWidth: 0 }}>
              <PaperSlide key={paper.id} paper={paper} />
            </Box>
            <ActionIcon
              size={50}
              variant="default"
              radius="xl"
              aria-label="next"
              disabled={shown >= papers.length - 1}
              onClick={() => setIndex(shown + 1)}
            >
              <Forward />
            </ActionIcon>
          </Group>
        ) : (
          <Text c="gray" ta="center">
            {t("noTestPaperForThisPatient")}
          </Text>
        )}
      </Box>
    </Modal>
  );
}

/** The patient's papers, newest first; a row opens the viewer on that paper. */
export function PapersView({ patientId }: { patientId: string }) {
  const t = useTranslation();
  const { data: papers = [] } = useQuery({ queryKey: ["papersList", patientId], queryFn: () => commands.papersList(patientId) });
  const [selected, setSelected] = useState<number | null>(null);
  if (papers.length === 0) {
    return (
      <Text c="gray" ta="center" data-testid="no-papers">
        {t("noPapersForThisPatient")}
      </Text>
    );
  }
  return (
    <>
      <Table highlightOnHover className="wrap-rows" data-testid="papers-table">
        <Table.Thead>
          <Table.Tr>
            <Table.Th w="65%" className="fit-narrow" />
            <Table.Th />
          </Table.Tr>
        </Table.Thead>
        <Table.Tbody>
          {papers.map((paper, index) => {
            const tests = paperTests(paper);
            return (
              <Table.Tr key={paper.id} style={{ cursor: "pointer" }} onClick={() => setSelected(index)}>
                <Table.Td>
                  <Group gap={4}>
                    {tests.length === 0 ? (
                      <Badge color="gray" variant="light">
                        {t("notSpecified")}
                      </Badge>
                    ) : (
                      tests.map((test) => (
                        <Badge key={test} variant="light" tt="none" className="cell-wrap" dir="auto">
                          {test}
                        </Badge>
                      ))
                    )}
                  </Group>
                </Table.Td>
                {/* The date keeps its width; the tests take the rest and wrap. */}
                <Table.Td ta="end" w={1} style={{ whiteSpace: "nowrap" }}>
                  <Badge variant="outline" className="badge-whole">
                    {dayjs(paper.datetime).format("YYYY-M-D")}
                  </Badge>
                </Table.Td>
              </Table.Tr>
            );
          })}
        </Table.Tbody>
      </Table>
      <TestsModal papers={papers} opened={selected !== null} selected={selected ?? 0} onClose={() => setSelected(null)} />
    </>
  );
}

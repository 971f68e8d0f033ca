import { Box, Group, NumberInput, Stack, Table } from "@mantine/core";
import { IconEye } from "@tabler/icons-react";
import { useAtomValue } from "jotai";
import type { CSSProperties } from "react";
import { settingsAtom } from "../../atoms";
import { commands, type Session } from "../../bindings";
import { useTranslation } from "../../i18n";
import { DiagnosesSection } from "./Microphone";
import { NoteField } from "./NoteField";
import type { Edited } from "./numberEditing";
import { useSaved } from "./useSaved";

/** A number stored when its box loses focus; an empty box sends no number and is refused. */
function useEyeNumber(sessionId: string, field: string, initial: number, send: typeof commands.visitsSetVaValue) {
  return useSaved<Edited>(initial, (value) => send(sessionId, field, typeof value === "number" ? value : Number.NaN));
}

export function VisualAcuityView({
  session,
  prefix,
  initialNumerator,
  initialDenominator,
  locked,
}: {
  session: Session;
  prefix: "le" | "re";
  initialNumerator: number;
  initialDenominator: number;
  locked: boolean;
}) {
  const numerator = useEyeNumber(session.id, `${prefix}_va_numerator`, initialNumerator, commands.visitsSetVaValue);
  const denominator = useEyeNumber(session.id, `${prefix}_va_denominator`, initialDenominator, commands.visitsSetVaValue);
  // The two halves of the fraction join at the stroke between them.
  const half = (part: "numerator" | "denominator", saved: typeof numerator, joined: CSSProperties) => (
    <NumberInput
      hideControls
      allowDecimal={false}
      disabled={locked}
      aria-label={`${prefix} va ${part}`}
      data-testid={`${prefix}-va-${part}`}
      value={saved.value}
      onChange={saved.setValue}
      onBlur={() => void saved.commit()}
      styles={{ input: joined }}
    />
  );
  return (
    <Group gap={0} wrap="nowrap">
      {half("numerator", numerator, { borderStartEndRadius: 0, borderEndEndRadius: 0 })}
      <Box
        px="xs"
        h={36}
        c="gray"
        fw={700}
        fz={20}
        style={{ borderTop: "1px solid var(--mantine-color-gray-4)", borderBottom: "1px solid var(--mantine-color-gray-4)", lineHeight: "34px" }}
      >
        /
      </Box>
      {half("denominator", denominator, { borderStartStartRadius: 0, borderEndStartRadius: 0 })}
    </Group>
  );
}

function IopInput({ session, field, initial, locked }: { session: Session; field: "le_iop" | "re_iop"; initial: number; locked: boolean }) {
  const saved = useEyeNumber(session.id, field, initial, commands.visitsSetIopValue);
  return (
    <NumberInput
      decimalScale={2}
      disabled={locked}
      aria-label={field}
      data-testid={field.replace("_", "-")}
      value={saved.value}
      onChange={saved.setValue}
      onBlur={() => void saved.commit()}
    />
  );
}

/** Visual acuity and eye pressure of both eyes with a note; an empty block when the settings hide it. */
export function EyesightExaminationView({ session, locked }: { session: Session; locked: boolean }) {
  const t = useTranslation();
  const { showEyesightExamination } = useAtomValue(settingsAtom);
  const note = useSaved(session.eyesightNote, (value) => commands.visitsSetEyesightNoteValue(session.id, value));
  if (!showEyesightExamination) return <div />;
  return (
    <DiagnosesSection icon={<IconEye />} label={t("eyesightExamination")} testId="eyesight-section">
      <Stack>
        <Table withColumnBorders verticalSpacing={12} horizontalSpacing={12}>
          <Table.Thead>
            <Table.Tr>
              <Table.Th w="6%" />
              <Table.Th w="47%">{t("leftEye")}</Table.Th>
              <Table.Th w="47%">{t("rightEye")}</Table.Th>
            </Table.Tr>
          </Table.Thead>
          <Table.Tbody>
            <Table.Tr>
              <Table.Td>VA</Table.Td>
              <Table.Td>
                <VisualAcuityView session={session} prefix="le" initialNumerator={session.leVaNumerator} initialDenominator={session.leVaDenominator} locked={locked} />
              </Table.Td>
              <Table.Td>
                <VisualAcuityView session={session} prefix="re" initialNumerator={session.reVaNumerator} initialDenominator={session.reVaDenominator} locked={locked} />
              </Table.Td>
            </Table.Tr>
            <Table.Tr>
              <Table.Td>IOP</Table.Td>
              <Table.Td>
                <IopInput session={session} field="le_iop" initial={session.leIop} locked={locked} />
              </Table.Td>
              <Table.Td>
                <IopInput session={session} field="re_iop" initial={session.reIop} locked={locked} />
              </Table.Td>
            </Table.Tr>
          </Table.Tbody>
        </Table>
        <NoteField saved={note} dictationKey="eysight-examination-note" label={t("note")} disabled={locked} testId="eyesight-note" />
      </Stack>
    </DiagnosesSection>
  );
}

import { ActionIcon, Box, Button, Group, Modal, NumberInput, Stack, Table, Text, Tooltip } from "@mantine/core";
import {
  IconCash,
  IconEye,
  IconHeartbeat,
  IconPrinter,
  IconReportMedical,
  IconRuler2,
  IconScale,
  IconTemperature,
} from "@tabler/icons-react";
import { useQueryClient } from "@tanstack/react-query";
import { useAtomValue } from "jotai";
import { useEffect, useRef, useState, type CSSProperties, type ReactNode } from "react";
import { settingsAtom } from "../../atoms";
import { commands, type Patient, type Session } from "../../bindings";
import { useTranslation } from "../../i18n";
import { useEditor } from "../../shell/useEditor";
import { calcBmi, type VisitMeasurements } from "../../utils/medical";
import { usePrint } from "../../utils/print/usePrint";
import { DiagnosesSection } from "./Microphone";
import { NoteField } from "./NoteField";
import { measurementNumber, shownNumber, vitalText } from "./sessionLogic";
import { useSaved, type Saved } from "./useSaved";
import { WindowButton } from "./WindowButton";

type Edited = number | string;

function Short({ children }: { children: ReactNode }) {
  return (
    <Text fw={700} size="xs">
      {children}
    </Text>
  );
}

/** The compact button of a number of the visit: grey while it is 0 or cannot be edited. */
function ValueButton({
  label,
  leftSection,
  text,
  light,
  readOnly,
  onClick,
  testId,
}: {
  label: string;
  leftSection: ReactNode;
  text: string;
  light: boolean;
  readOnly: boolean;
  onClick: () => void;
  testId: string;
}) {
  return (
    <Tooltip label={label} withArrow transitionProps={{ transition: "slide-up", duration: 200 }}>
      <Button
        size="compact-md"
        style={{ border: "2px solid white" }}
        variant={light ? "light" : "filled"}
        color={light ? "gray" : undefined}
        leftSection={leftSection}
        aria-label={label}
        data-testid={testId}
        onClick={readOnly ? undefined : onClick}
      >
        {/* Numbers and units read left to right in both languages ("120 / 80", "70 kg"). */}
        <span dir="ltr">{text}</span>
      </Button>
    </Tooltip>
  );
}

/** The editor window of one number: submitted by leaving the box or by Enter. */
function NumberEditor({
  opened,
  onClose,
  label,
  saved,
  decimal,
  onSubmit,
}: {
  opened: boolean;
  onClose: () => void;
  label: string;
  saved: Saved<Edited>;
  decimal: number;
  onSubmit: () => void;
}) {
  return (
    <Modal opened={opened} onClose={onClose} withCloseButton={false} size="xs" centered>
      <form
        onSubmit={(event) => {
          event.preventDefault();
          onSubmit();
        }}
      >
        <NumberInput
          data-autofocus
          label={label}
          decimalScale={decimal}
          value={saved.value}
          onChange={saved.setValue}
          onFocus={(event) => event.currentTarget.select()}
          onBlur={onSubmit}
        />
      </form>
    </Modal>
  );
}

/** Open/close of a number editor; on closing, the button shows the edited value. */
function useNumberEditor(saved: Saved<Edited>, initial: number) {
  const [opened, setOpened] = useState(false);
  const [shown, setShown] = useState(initial);
  const busy = useRef(false);
  const close = () => {
    setOpened(false);
    setShown(shownNumber(saved.current()));
  };
  const submit = async () => {
    if (busy.current) return;
    busy.current = true;
    try {
      if (await saved.commit()) close();
    } finally {
      busy.current = false;
    }
  };
  return { opened, open: () => setOpened(true), close, submit, shown };
}

export type VitalButtonProps = {
  label: string;
  field: string;
  sessionId: string;
  leftSection: ReactNode;
  initialValue: number;
  readOnly?: boolean;
  decimal?: number;
};

export function VitalButton({ label, field, sessionId, leftSection, initialValue, readOnly = false, decimal = 0 }: VitalButtonProps) {
  const saved = useSaved<Edited>(initialValue, (value) => commands.visitsSetVitalSign(sessionId, field, vitalText(value)));
  const editor = useNumberEditor(saved, initialValue);
  return (
    <>
      <ValueButton
        label={label}
        leftSection={leftSection}
        text={editor.shown.toFixed(decimal)}
        light={readOnly || editor.shown === 0}
        readOnly={readOnly}
        onClick={editor.open}
        testId={`vital-${field}`}
      />
      <NumberEditor opened={editor.opened} onClose={editor.close} label={label} saved={saved} decimal={decimal} onSubmit={() => void editor.submit()} />
    </>
  );
}

export function BloodPressureButton({
  sessionId,
  init,
  readOnly = false,
}: {
  sessionId: string;
  init: { systolic: number; diastolic: number };
  readOnly?: boolean;
}) {
  const t = useTranslation();
  const systolic = useSaved<Edited>(init.systolic, (value) => commands.visitsSetVitalSign(sessionId, "blood_pressure_systolic", vitalText(value)));
  const diastolic = useSaved<Edited>(init.diastolic, (value) =>
    commands.visitsSetVitalSign(sessionId, "blood_pressure_diastolic", vitalText(value)),
  );
  const [opened, setOpened] = useState(false);
  const [shown, setShown] = useState(init);
  const close = () => {
    setOpened(false);
    setShown({ systolic: shownNumber(systolic.current()), diastolic: shownNumber(diastolic.current()) });
  };
  const submit = async () => {
    // The diastolic value goes once the systolic one has been answered.
    if (!(await systolic.commit())) return;
    if (await diastolic.commit()) close();
  };
  const label = t("bloodPressure");
  return (
    <>
      <ValueButton
        label={label}
        leftSection={<Short>BP</Short>}
        text={`${shown.systolic.toFixed(0)} / ${shown.diastolic.toFixed(0)}`}
        light={readOnly || shown.systolic === 0 || shown.diastolic === 0}
        readOnly={readOnly}
        onClick={() => setOpened(true)}
        testId="vital-blood_pressure"
      />
      <Modal opened={opened} onClose={close} withCloseButton={false} size="sm" centered>
        <form
          onSubmit={(event) => {
            event.preventDefault();
            void submit();
          }}
        >
          <Group gap={0} wrap="nowrap" grow>
            <NumberInput
              data-autofocus
              label="systolic"
              hideControls
              decimalScale={0}
              value={systolic.value}
              onChange={systolic.setValue}
              onFocus={(event) => event.currentTarget.select()}
              styles={{ input: { borderStartEndRadius: 0, borderEndEndRadius: 0 } }}
            />
            <NumberInput
              label="diastolic"
              hideControls
              decimalScale={0}
              value={diastolic.value}
              onChange={diastolic.setValue}
              styles={{ input: { borderStartStartRadius: 0, borderEndStartRadius: 0 } }}
            />
          </Group>
          <Button type="submit" fullWidth mt="sm">
            {t("save")}
          </Button>
        </form>
      </Modal>
    </>
  );
}

export type MeasuredVisit = VisitMeasurements & { id: string };

/** The vital-signs strip of a visit; an empty block when the settings hide it. */
export function VitalSigns({ visit, readOnly = false }: { visit: MeasuredVisit; readOnly?: boolean }) {
  const t = useTranslation();
  const { showVitalSigns } = useAtomValue(settingsAtom);
  if (!showVitalSigns) return <div />;
  return (
    <Button.Group data-testid="vital-signs">
      <VitalButton
        label={t("heartRate")}
        field="heart_rate"
        sessionId={visit.id}
        leftSection={<IconHeartbeat size={18} />}
        initialValue={visit.heartRate}
        readOnly={readOnly}
      />
      <VitalButton
        label={t("temperature")}
        field="temperature"
        sessionId={visit.id}
        leftSection={<IconTemperature size={18} />}
        initialValue={visit.temperature}
        readOnly={readOnly}
        decimal={1}
      />
      <BloodPressureButton
        sessionId={visit.id}
        init={{ systolic: visit.bloodPressureSystolic, diastolic: visit.bloodPressureDiastolic }}
        readOnly={readOnly}
      />
      <VitalButton
        label={t("bloodSugar")}
        field="blood_sugar"
        sessionId={visit.id}
        leftSection={<Short>BS</Short>}
        initialValue={visit.bloodSugar}
        readOnly={readOnly}
      />
      <VitalButton label={t("spo2")} field="spo2" sessionId={visit.id} leftSection={<Short>SpO2</Short>} initialValue={visit.spo2} readOnly={readOnly} />
    </Button.Group>
  );
}

export type BodyMeasurementButtonProps = {
  label: string;
  leftSection: ReactNode;
  initialValue: number;
  sessionId: string;
  field: string;
  unit: string;
  decimal?: number;
  readOnly?: boolean;
};

export function BodyMeasurementButton({ label, leftSection, initialValue, sessionId, field, unit, decimal = 0, readOnly = false }: BodyMeasurementButtonProps) {
  const queryClient = useQueryClient();
  const saved = useSaved<Edited>(initialValue, async (value) => {
    await commands.visitsSetBodyMeasurement(sessionId, field, measurementNumber(value));
    // The body-mass index is drawn from the session record: fetch it again.
    void queryClient.invalidateQueries({ queryKey: ["visitsGetSession"] });
  });
  const editor = useNumberEditor(saved, initialValue);
  return (
    <>
      <ValueButton
        label={label}
        leftSection={leftSection}
        text={`${editor.shown.toFixed(decimal)} ${unit}`}
        light={readOnly || editor.shown === 0}
        readOnly={readOnly}
        onClick={editor.open}
        testId={`body-${field}`}
      />
      <NumberEditor opened={editor.opened} onClose={editor.close} label={label} saved={saved} decimal={decimal} onSubmit={() => void editor.submit()} />
    </>
  );
}

/** Weight, height and the body-mass index; an empty block when the settings hide it. */
export function BodyMeasurement({ session, readOnly = false }: { session: MeasuredVisit; readOnly?: boolean }) {
  const t = useTranslation();
  const { showBodyMeasurements } = useAtomValue(settingsAtom);
  if (!showBodyMeasurements) return <div />;
  return (
    <Button.Group data-testid="body-measurement">
      <BodyMeasurementButton
        label={t("weight")}
        leftSection={<IconScale size={18} />}
        initialValue={session.weight}
        sessionId={session.id}
        field="weight"
        unit="kg"
        readOnly={readOnly}
      />
      <BodyMeasurementButton
        label={t("height")}
        leftSection={<IconRuler2 size={18} />}
        initialValue={session.height}
        sessionId={session.id}
        field="height"
        unit="cm"
        readOnly={readOnly}
      />
      <Button size="compact-md" variant="light" color="gray" style={{ border: "2px solid white", pointerEvents: "none" }} leftSection={<Short>BMI</Short>} data-testid="bmi">
        {calcBmi(session.weight, session.height).toFixed(1)}
      </Button>
    </Button.Group>
  );
}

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

/** The price of the visit: the button follows the edited value at once. */
export function PriceView({ session, iconSize }: { session: Session | null; iconSize: number }) {
  const t = useTranslation();
  const saved = useSaved<Edited>(session?.price ?? 0, (value) =>
    commands.visitsSetPrice(session?.id ?? "", typeof value === "number" ? value : Number.NaN),
  );
  const [opened, setOpened] = useState(false);
  const price = shownNumber(saved.value);
  const submit = async () => {
    if (await saved.commit()) setOpened(false);
  };
  return (
    <>
      <Tooltip label={price === 0 ? t("free") : price.toLocaleString()} withArrow disabled={opened}>
        <ActionIcon
          size={iconSize}
          variant={price !== 0 ? "filled" : "light"}
          color={price !== 0 ? "blue" : "gray"}
          disabled={!session}
          aria-label={t("price")}
          data-testid="price-button"
          data-price={price}
          onClick={() => setOpened(true)}
        >
          <IconCash size={22} />
        </ActionIcon>
      </Tooltip>
      <Modal opened={opened} onClose={() => setOpened(false)} withCloseButton={false} size="xs" centered>
        <form
          onSubmit={(event) => {
            event.preventDefault();
            void submit();
          }}
        >
          <NumberInput
            data-autofocus
            aria-label={t("price")}
            data-testid="price-input"
            step={5000}
            thousandSeparator=","
            value={saved.value}
            onChange={saved.setValue}
            onFocus={(event) => event.currentTarget.select()}
            onBlur={() => void saved.commit()}
          />
        </form>
      </Modal>
    </>
  );
}

/** The rich-text editor of the report; tells its owner every change of its HTML. */
function ReportEditor({ report, onChange, onPrint }: { report: string; onChange: (html: string) => void; onPrint: (html: string) => void }) {
  const t = useTranslation();
  const [editor, element] = useEditor(report);
  const onChangeRef = useRef(onChange);
  onChangeRef.current = onChange;
  useEffect(() => {
    if (!editor) return;
    const changed = () => onChangeRef.current(editor.getHTML());
    editor.on("update", changed);
    return () => {
      editor.off("update", changed);
    };
  }, [editor]);
  return (
    <Stack>
      {element}
      <Button fullWidth leftSection={<IconPrinter size={18} />} onClick={() => onPrint(editor?.getHTML() ?? "")} data-testid="print-report">
        {t("print")}
      </Button>
    </Stack>
  );
}

const EMPTY_REPORT = "<p></p>";

/** The patient report: stored when its window closes, printable from inside it. */
export function ReportView({ session, patient, iconSize }: { session: Session; patient: Patient; iconSize: number }) {
  const t = useTranslation();
  const print = usePrint();
  const saved = useSaved(session.report, (value) => commands.visitsSetReport(session.id, value));
  return (
    <WindowButton
      label={t("patientReport")}
      icon={<IconReportMedical size={22} />}
      testId="report-button"
      filled={saved.value !== "" && saved.value !== EMPTY_REPORT}
      iconSize={iconSize}
      onClose={() => void saved.commit()}
      size="xl"
      centered
      plainTooltip
      idleColor="gray"
    >
      <ReportEditor
        report={saved.value}
        onChange={saved.setValue}
        onPrint={(report) => print({ report, patient, dir: document.documentElement.dir === "rtl" ? "rtl" : "ltr" })}
      />
    </WindowButton>
  );
}

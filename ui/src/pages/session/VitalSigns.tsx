import { Button, Group, Modal, NumberInput } from "@mantine/core";
import { IconHeartbeat, IconTemperature } from "@tabler/icons-react";
import { useAtomValue } from "jotai";
import { useState, type ReactNode } from "react";
import { settingsAtom } from "../../atoms";
import { commands } from "../../bindings";
import { useTranslation } from "../../i18n";
import type { VisitMeasurements } from "../../utils/medical";
import { NumberEditor, Short, useNumberEditor, ValueButton, ValueStrip, type Edited } from "./numberEditing";
import { shownNumber, vitalText } from "./sessionLogic";
import { useSaved } from "./useSaved";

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
    <ValueStrip testId="vital-signs">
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
    </ValueStrip>
  );
}

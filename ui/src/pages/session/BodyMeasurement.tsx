import { Button } from "@mantine/core";
import { IconRuler2, IconScale } from "@tabler/icons-react";
import { useQueryClient } from "@tanstack/react-query";
import { useAtomValue } from "jotai";
import type { ReactNode } from "react";
import { settingsAtom } from "../../atoms";
import { commands } from "../../bindings";
import { useTranslation } from "../../i18n";
import { calcBmi } from "../../utils/medical";
import { NumberEditor, Short, useNumberEditor, ValueButton, ValueStrip, type Edited } from "./numberEditing";
import { measurementNumber } from "./sessionLogic";
import { useSaved } from "./useSaved";
import type { MeasuredVisit } from "./VitalSigns";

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
    <ValueStrip testId="body-measurement">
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
    </ValueStrip>
  );
}

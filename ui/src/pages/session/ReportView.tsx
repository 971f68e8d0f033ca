import { Button, Stack } from "@mantine/core";
import { IconPrinter, IconReportMedical } from "@tabler/icons-react";
import { useEffect, useRef } from "react";
import { commands, type Patient, type Session } from "../../bindings";
import { useTranslation } from "../../i18n";
import { useEditor } from "../../shell/useEditor";
import { usePrint } from "../../utils/print/usePrint";
import { useSaved } from "./useSaved";
import { WindowButton } from "./WindowButton";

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

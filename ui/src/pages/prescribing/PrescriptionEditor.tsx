import { Group, Stack, Textarea, type ComboboxProps } from "@mantine/core";
import { useRef, type ReactNode, type Ref } from "react";
import { useTranslation } from "../../i18n";
import { PrescriptionItemRow, type PrescriptionRowsHandler } from "./PrescriptionItemRow";
import type { PrescriptionRow } from "./prescriptionRows";

export type PrescriptionEditorProps = {
  /** The rows, kept by the caller (a list state); the editor changes them through `handler`. */
  list: PrescriptionRow[];
  handler: PrescriptionRowsHandler;
  /** Called after every change of the rows with the rows as they now are: the caller stores them. */
  onSave?: (rows: PrescriptionRow[]) => void;
  onAdd?: () => void;
  position?: ComboboxProps["position"];
  locked?: boolean;
  /** The prescription note; its field shows only while `noteOpened`. */
  note?: string;
  setNote?: (note: string) => void;
  noteOpened?: boolean;
  /** Called when the note field loses the focus: the caller stores the note. */
  onNoteSave?: (note: string) => void;
  /** Shown beside the note field (the visit session's dictation button). */
  noteAside?: ReactNode;
  /** The note field itself, for what sits beside it. */
  noteRef?: Ref<HTMLTextAreaElement>;
};

/** The rows of a prescription, written line by line, and the prescription's note. */
export function PrescriptionEditor({
  list,
  handler,
  onSave,
  onAdd,
  position,
  locked = false,
  note = "",
  setNote,
  noteOpened = false,
  onNoteSave,
  noteAside,
  noteRef,
}: PrescriptionEditorProps) {
  const t = useTranslation();
  const rowsRef = useRef(list);
  rowsRef.current = list;
  return (
    <Stack gap={12} data-testid="prescription-editor">
      {list.map((row, index) => (
        <PrescriptionItemRow
          key={row.id}
          list={list}
          index={index}
          handler={handler}
          locked={locked}
          onSave={onSave}
          onAdd={onAdd}
          position={position}
          rowsRef={rowsRef}
        />
      ))}
      {noteOpened && (
        <Group align="flex-start" wrap="nowrap" gap="xs">
          <Textarea
            ref={noteRef}
            className="fg-1"
            autosize
            minRows={3}
            autoFocus
            disabled={locked}
            placeholder={t("prescriptionNotePlaceholder")}
            aria-label={t("prescriptionNote")}
            value={note}
            onChange={(event) => setNote?.(event.currentTarget.value)}
            onBlur={() => onNoteSave?.(note)}
          />
          {noteAside}
        </Group>
      )}
    </Stack>
  );
}

/** The same editor under the name the visit session knows it by. */
export const PrescriptionForm = PrescriptionEditor;

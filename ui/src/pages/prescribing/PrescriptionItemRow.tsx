import { ActionIcon, Modal, TextInput, ThemeIcon, type ComboboxProps } from "@mantine/core";
import type { UseListStateHandlers } from "@mantine/hooks";
import { IconNote, IconPill, IconPlus, IconTrash } from "@tabler/icons-react";
import { useAtom, useAtomValue, useSetAtom } from "jotai";
import { useMemo, useRef, useState, type RefObject } from "react";
import { autoFocusAtom, frequenciesAtom, medicationsAtom } from "../../atoms";
import { commands } from "../../bindings";
import { SelectCreatable } from "../../components";
import { useTranslation } from "../../i18n";
import type { Option } from "../../utils/lists";
import { emptyPrescriptionItem, hasMedication, withoutRow, withRow, withRowAdded, type PrescriptionRow } from "./prescriptionRows";
import classes from "./prescribing.module.css";

export type PrescriptionRowsHandler = Pick<UseListStateHandlers<PrescriptionRow>, "setItem" | "append" | "remove">;

export type PrescriptionItemRowProps = {
  list: PrescriptionRow[];
  index: number;
  handler: PrescriptionRowsHandler;
  locked?: boolean;
  /** Called after every change with the rows as they now are. */
  onSave?: (rows: PrescriptionRow[]) => void;
  /** Called shortly after a row was added, once the new row is drawn. */
  onAdd?: () => void;
  position?: ComboboxProps["position"];
  /** The rows with the changes not drawn yet, shared by the rows of one editor. */
  rowsRef?: RefObject<PrescriptionRow[]>;
};

const MEDICATION_OPTIONS = 25;
const FREQUENCY_OPTIONS = 75;
// The new row is drawn before the user's onAdd looks at it (to scroll to it, say).
const ADD_DELAY_MS = 10;

/** One prescription line: medication, frequency, its note, and the button that adds or removes it. */
export function PrescriptionItemRow({ list, index, handler, locked = false, onSave, onAdd, position, rowsRef }: PrescriptionItemRowProps) {
  const t = useTranslation();
  const row = list[index];
  const [medications, setMedications] = useAtom(medicationsAtom);
  const [frequencies, setFrequencies] = useAtom(frequenciesAtom);
  const autoFocus = useAtomValue(autoFocusAtom);
  const setAutoFocus = useSetAtom(autoFocusAtom);
  const [noteOpened, setNoteOpened] = useState(false);

  const medicationOptions = useMemo<Option[]>(() => medications.map((name) => ({ value: name, label: name })), [medications]);
  const frequencyOptions = useMemo<Option[]>(
    () => frequencies.map((frequency) => ({ value: frequency.name, label: frequency.name, shortcut: frequency.shortcut })),
    [frequencies],
  );

  // Several changes can come in one event (leaving a picker creates its text, then Tab focuses the
  // plus button): each builds on the rows as the changes before it left them, not as last drawn.
  const ownRows = useRef(list);
  ownRows.current = list;
  const latest = rowsRef ?? ownRows;

  const change = (fields: Partial<PrescriptionRow>) => {
    const rows = latest.current;
    const next = withRow(rows, index, { ...rows[index], ...fields });
    latest.current = next;
    handler.setItem(index, next[index]);
    return next;
  };

  // The change is made whether or not the user listens for it.
  const choose = (fields: Partial<PrescriptionRow>) => {
    const next = change(fields);
    onSave?.(next);
  };

  // A text of blanks names nothing: the row stays without a medication and the catalog unchanged.
  const createMedication = (text: string): Option => {
    if (text.trim() === "") return { value: "", label: "" };
    setMedications((names) => [...names, text]);
    void commands.medicationsCreate({ id: crypto.randomUUID(), name: text }).catch(() => undefined);
    return { value: text, label: text };
  };

  const createFrequency = (text: string): Option => {
    if (text.trim() === "") return { value: "", label: "" };
    const created = { id: crypto.randomUUID(), name: text, shortcut: "" };
    void commands.frequenciesCreate(created).catch(() => undefined);
    setFrequencies((current) => [...current, { ...created, premadePrescriptionsMentions: 0 }]);
    return { value: text, label: text };
  };

  // A line without a medication is no line of the prescription: it cannot be added.
  const named = hasMedication(row);
  const addRow = () => {
    if (locked || !hasMedication(latest.current[index])) return;
    const added = emptyPrescriptionItem();
    const next = withRowAdded(latest.current, index, added);
    latest.current = next;
    handler.setItem(index, next[index]);
    handler.append(added);
    setAutoFocus(true);
    onSave?.(next);
    setTimeout(() => onAdd?.(), ADD_DELAY_MS);
  };

  const removeRow = () => {
    const next = withoutRow(latest.current, index);
    latest.current = next;
    handler.remove(index);
    onSave?.(next);
  };

  const closeNote = (save: boolean) => {
    setNoteOpened(false);
    if (save) onSave?.(latest.current);
  };

  return (
    <div data-testid="prescription-row" data-ready={row.ready} className={classes.rowHolder}>
      <div className={classes.row}>
        <ThemeIcon variant="light" color="gray" size={36}>
          <IconPill size={18} />
        </ThemeIcon>
        <SelectCreatable
          value={row.name}
          onChange={(name) => choose({ name })}
          onCreate={createMedication}
          data={medicationOptions}
          maxOptions={MEDICATION_OPTIONS}
          position={position}
          disabled={locked}
          autoFocus={autoFocus && index === list.length - 1}
          placeholder={t("medication")}
        />
        <SelectCreatable
          value={row.frequency}
          onChange={(frequency) => choose({ frequency })}
          onCreate={createFrequency}
          data={frequencyOptions}
          maxOptions={FREQUENCY_OPTIONS}
          position={position}
          disabled={locked}
          placeholder={t("frequency")}
        />
        <div style={{ display: "flex", gap: 2 }}>
          <ActionIcon
            size="lg"
            variant="subtle"
            color={row.note ? "teal" : "gray"}
            tabIndex={-1}
            disabled={locked}
            aria-label={t("note")}
            data-testid="row-note"
            onClick={() => setNoteOpened(true)}
          >
            <IconNote size={24} />
          </ActionIcon>
          {row.ready ? (
            <ActionIcon
              key="remove"
              size="lg"
              variant="subtle"
              color="red"
              disabled={locked}
              aria-label={t("delete")}
              data-testid="row-remove"
              onClick={removeRow}
            >
              <IconTrash size={18} />
            </ActionIcon>
          ) : (
            <ActionIcon
              key="add"
              size="lg"
              variant="light"
              color="blue"
              disabled={locked || !named}
              aria-label={t("add")}
              data-testid="row-add"
              // A click adds without focusing first, so that one click adds one row.
              onMouseDown={(event) => event.preventDefault()}
              onClick={addRow}
              // Tab from the frequency lands here and adds the line: the keyboard path never leaves the keys.
              onFocus={addRow}
            >
              <IconPlus size={18} />
            </ActionIcon>
          )}
        </div>
      </div>
      <Modal opened={noteOpened} onClose={() => closeNote(false)} withCloseButton={false} size="sm" centered>
        <TextInput
          data-autofocus
          aria-label={t("note")}
          value={row.note}
          disabled={locked}
          onChange={(event) => change({ note: event.currentTarget.value })}
          onKeyDown={(event) => {
            if (event.key === "Enter") {
              event.preventDefault();
              closeNote(true);
            }
          }}
        />
      </Modal>
    </div>
  );
}

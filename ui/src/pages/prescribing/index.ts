// Prescribing: the medications page, the frequencies settings tab, the instruction screens and the
// prescription editor. The visit session mounts the editor with its rows in a list state:
//   const [rows, handler] = useListState(rowsToEdit(lines));
//   <PrescriptionEditor list={rows} handler={handler} onSave={(rows) => store(rowsToStore(rows))} … />
// and stores the rows and the note through its own commands in `onSave` and `onNoteSave`.
export { MedicationsPage } from "./MedicationsPage";
export { InstructionsPage } from "./InstructionsPage";
export { InstructionFormView, InstructionsAddPage, InstructionsEditPage } from "./InstructionFormView";
export { Instructions } from "./InstructionsMenu";
export { FrequenciesView } from "./FrequenciesView";
export { PrescriptionEditor, PrescriptionForm, type PrescriptionEditorProps } from "./PrescriptionEditor";
export { PrescriptionItemRow, type PrescriptionItemRowProps, type PrescriptionRowsHandler } from "./PrescriptionItemRow";
export { SavePremadePrescription, PREMADE_PRESCRIPTIONS_KEY } from "./PremadePrescriptionForm";
export { emptyPrescriptionItem, rowsToEdit, rowsToStore, type PrescriptionRow } from "./prescriptionRows";

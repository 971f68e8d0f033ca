export { MedicationsPage } from "./MedicationsPage";
export { InstructionsPage } from "./InstructionsPage";
export { InstructionFormView, InstructionsAddPage, InstructionsEditPage } from "./InstructionFormView";
export { Instructions } from "./InstructionsMenu";
export { FrequenciesView } from "./FrequenciesView";
export { PrescriptionEditor, PrescriptionForm, type PrescriptionEditorProps } from "./PrescriptionEditor";
export { PrescriptionItemRow, type PrescriptionItemRowProps, type PrescriptionRowsHandler } from "./PrescriptionItemRow";
export { SavePremadePrescription, PREMADE_PRESCRIPTIONS_KEY } from "./PremadePrescriptionForm";
export { emptyPrescriptionItem, rowsToEdit, rowsToStore, type PrescriptionRow } from "./prescriptionRows";

export { PatientsPage } from "./PatientsPage";
export { PatientPage } from "./PatientPage";
export { PatientsAddPage, PatientsEditPage } from "./PatientsFormPages";
export { PatientsFormView } from "./PatientsFormView";
export { PatientInfoView } from "./PatientInfoView";
export { PapersView, TestsModal } from "./PapersView";
export { PATIENT_EMPTY } from "./patientForm";

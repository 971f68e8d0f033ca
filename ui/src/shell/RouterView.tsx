import { Route, Routes } from "react-router";
import { HelpPage } from "../pages/help/HelpPage";
import {
  InstructionsPrintPage,
  PrescriptionPrintPage,
  ReportPrintPage,
  RequestedTestsPrintPage,
} from "../pages/print/PrintPages";
import { SettingsPage } from "../pages/settings/SettingsPage";
import { PlaceholderPage } from "./PlaceholderPage";

/** Whole-path routes; a literal segment wins over ":id". A path outside the table shows nothing. */
export function RouterView() {
  return (
    <Routes>
      <Route path="/" element={<PlaceholderPage name="HomePage" />} />
      <Route path="/patients" element={<PlaceholderPage name="PatientsPage" />} />
      <Route path="/patients/add" element={<PlaceholderPage name="PatientsAddPage" />} />
      <Route path="/patients/edit/:id" element={<PlaceholderPage name="PatientsEditPage" />} />
      <Route path="/patients/:id" element={<PlaceholderPage name="PatientPage" />} />
      <Route path="/visits" element={<PlaceholderPage name="VisitsPage" />} />
      <Route path="/operations" element={<PlaceholderPage name="OperationsPage" />} />
      <Route path="/operations/add" element={<PlaceholderPage name="OperationsAddPage" />} />
      <Route path="/operations/edit/:id" element={<PlaceholderPage name="OperationsEditPage" />} />
      <Route path="/operations/:id" element={<PlaceholderPage name="OperationPage" />} />
      <Route path="/medications" element={<PlaceholderPage name="MedicationsPage" />} />
      <Route path="/instructions" element={<PlaceholderPage name="InstructionsPage" />} />
      <Route path="/instructions/add" element={<PlaceholderPage name="InstructionsAddPage" />} />
      <Route path="/instructions/edit/:id" element={<PlaceholderPage name="InstructionsEditPage" />} />
      <Route path="/clinic-data" element={<PlaceholderPage name="ClinicDataPage" />} />
      <Route path="/finance" element={<PlaceholderPage name="FinancePage" />} />
      <Route path="/settings" element={<SettingsPage />} />
      <Route path="/help" element={<HelpPage />} />
      <Route path="/print/report" element={<ReportPrintPage />} />
      <Route path="/print/instructions" element={<InstructionsPrintPage />} />
      <Route path="/print/prescriptions" element={<PrescriptionPrintPage />} />
      <Route path="/print/requested-tests" element={<RequestedTestsPrintPage />} />
    </Routes>
  );
}

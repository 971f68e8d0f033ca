import { Route, Routes, useLocation } from "react-router";
import { ClinicDataPage } from "../pages/clinic-data";
import { HelpPage } from "../pages/help/HelpPage";
import { OperationPage, OperationsAddPage, OperationsEditPage, OperationsPage } from "../pages/operations";
import { PatientPage, PatientsAddPage, PatientsEditPage, PatientsPage } from "../pages/patients";
import { InstructionsAddPage, InstructionsEditPage, InstructionsPage, MedicationsPage } from "../pages/prescribing";
import {
  InstructionsPrintPage,
  PrescriptionPrintPage,
  ReportPrintPage,
  RequestedTestsPrintPage,
} from "../pages/print/PrintPages";
import { FinancePage, HomePage, VisitsPage } from "../pages/session";
import { SettingsPage } from "../pages/settings/SettingsPage";

/**
 * Whole-path routes; a literal segment wins over ":id". A path outside the table shows nothing.
 * Stand-in pages share one component, so each has its own key: every page must mount anew (its
 * frame reads the active link when it mounts).
 */
export function RouterView() {
  const location = useLocation();
  return (
    <Routes>
      <Route path="/" element={<HomePage />} />
      <Route path="/patients" element={<PatientsPage />} />
      <Route path="/patients/add" element={<PatientsAddPage />} />
      <Route path="/patients/edit/:id" element={<PatientsEditPage key={location.pathname} />} />
      <Route path="/patients/:id" element={<PatientPage key={location.pathname} />} />
      <Route path="/visits" element={<VisitsPage />} />
      <Route path="/operations" element={<OperationsPage />} />
      <Route path="/operations/add" element={<OperationsAddPage />} />
      <Route path="/operations/edit/:id" element={<OperationsEditPage key={location.pathname} />} />
      <Route path="/operations/:id" element={<OperationPage key={location.pathname} />} />
      <Route path="/medications" element={<MedicationsPage />} />
      <Route path="/instructions" element={<InstructionsPage />} />
      <Route path="/instructions/add" element={<InstructionsAddPage />} />
      <Route path="/instructions/edit/:id" element={<InstructionsEditPage />} />
      <Route path="/clinic-data" element={<ClinicDataPage />} />
      <Route path="/finance" element={<FinancePage />} />
      <Route path="/settings" element={<SettingsPage />} />
      <Route path="/help" element={<HelpPage />} />
      <Route path="/print/report" element={<ReportPrintPage />} />
      <Route path="/print/instructions" element={<InstructionsPrintPage />} />
      <Route path="/print/prescriptions" element={<PrescriptionPrintPage />} />
      <Route path="/print/requested-tests" element={<RequestedTestsPrintPage />} />
    </Routes>
  );
}

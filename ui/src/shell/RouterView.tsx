import { Suspense, type ComponentType } from "react";
import { matchPath, Route, Routes, useLocation } from "react-router";
import { GlobalLoader } from "./GlobalLoader";
import { lazyPiece } from "./lazyPiece";

type Loader<M> = () => Promise<M>;

// Each screen is its own piece of the build, fetched when its route is first shown: the window's
// first script stays small and the first commands leave early.
const workspace = () => import("../pages/session/Workspace");
const visits = () => import("../pages/session/VisitsFinancePages");
const patientList = () => import("../pages/patients/PatientsPage");
const patient = () => import("../pages/patients/PatientPage");
const patientForms = () => import("../pages/patients/PatientsFormPages");
const operations = () => import("../pages/operations/OperationsPages");
const medications = () => import("../pages/prescribing/MedicationsPage");
const instructions = () => import("../pages/prescribing/InstructionsPage");
const instructionForms = () => import("../pages/prescribing/InstructionFormView");
const clinicData = () => import("../pages/clinic-data/ClinicDataPage");
const settings = () => import("../pages/settings/SettingsPage");
const help = () => import("../pages/help/HelpPage");
const print = () => import("../pages/print/PrintPages");

type RouteSpec = { path: string; load: Loader<unknown>; Page: ComponentType; keyed?: boolean };

function route<M extends Record<K, ComponentType>, K extends keyof M & string>(
  path: string,
  load: Loader<M>,
  name: K,
  keyed = false,
): RouteSpec {
  return { path, load, Page: lazyPiece(load, name), keyed };
}

/**
 * Whole-path routes; a literal segment wins over ":id". A path outside the table shows nothing.
 * Pages of one component under several paths are keyed by the path: every page must mount anew
 * (its frame reads the active link when it mounts).
 */
const ROUTES: RouteSpec[] = [
  route("/", workspace, "HomePage"),
  route("/patients", patientList, "PatientsPage"),
  route("/patients/add", patientForms, "PatientsAddPage"),
  route("/patients/edit/:id", patientForms, "PatientsEditPage", true),
  route("/patients/:id", patient, "PatientPage", true),
  route("/visits", visits, "VisitsPage"),
  route("/operations", operations, "OperationsPage"),
  route("/operations/add", operations, "OperationsAddPage"),
  route("/operations/edit/:id", operations, "OperationsEditPage", true),
  route("/operations/:id", operations, "OperationPage", true),
  route("/medications", medications, "MedicationsPage"),
  route("/instructions", instructions, "InstructionsPage"),
  route("/instructions/add", instructionForms, "InstructionsAddPage"),
  route("/instructions/edit/:id", instructionForms, "InstructionsEditPage"),
  route("/clinic-data", clinicData, "ClinicDataPage"),
  route("/finance", visits, "FinancePage"),
  route("/settings", settings, "SettingsPage"),
  route("/help", help, "HelpPage"),
  route("/print/report", print, "ReportPrintPage"),
  route("/print/instructions", print, "InstructionsPrintPage"),
  route("/print/prescriptions", print, "PrescriptionPrintPage"),
  route("/print/requested-tests", print, "RequestedTestsPrintPage"),
];

/** Starts fetching the screen of `pathname`, so that it is in by the time start-up has settled. */
export function preloadRoute(pathname: string): void {
  const found = ROUTES.find(({ path }) => matchPath(path, pathname));
  found?.load().catch(() => undefined);
}

export function RouterView() {
  const location = useLocation();
  // The first screen may still be on its way when start-up settles; a print page never shows the loader.
  const fallback = location.pathname.startsWith("/print") ? null : <GlobalLoader />;
  return (
    <Suspense fallback={fallback}>
      <Routes>
        {ROUTES.map(({ path, Page, keyed }) => (
          <Route key={path} path={path} element={keyed ? <Page key={location.pathname} /> : <Page />} />
        ))}
      </Routes>
    </Suspense>
  );
}

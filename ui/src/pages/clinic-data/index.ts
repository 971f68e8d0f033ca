export { ClinicDataPage } from "./ClinicDataPage";
export { ReviewOfSystemsSettingsView, SYSTEMS_LIST_KEY } from "./ReviewOfSystemsSettingsView";
export {
  AllergiesView,
  ChronicIllnessesView,
  ComplaintsCatalogView,
  DiagnosesCatalogView,
  DrugsView,
  HospitalsView,
  SignsView,
  SurgeriesView,
  TestsCatalogView,
} from "./views";

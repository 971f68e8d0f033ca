export { ClinicDataPage } from "./ClinicDataPage";
export { ReviewOfSystemsSettingsView, SYSTEMS_LIST_KEY } from "./ReviewOfSystemsSettingsView";
export * from "./views";

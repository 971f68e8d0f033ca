import { CATALOGS } from "./catalogs";
import { CatalogTab } from "./CatalogTab";

// The panels of the clinic-data page, one per catalog.
export const TestsCatalogView = () => <CatalogTab catalog={CATALOGS.tests} />;
export const ChronicIllnessesView = () => <CatalogTab catalog={CATALOGS.chronics} />;
export const AllergiesView = () => <CatalogTab catalog={CATALOGS.allergies} />;
export const SurgeriesView = () => <CatalogTab catalog={CATALOGS.surgeries} />;
export const HospitalsView = () => <CatalogTab catalog={CATALOGS.hospitals} />;
export const ComplaintsCatalogView = () => <CatalogTab catalog={CATALOGS.complaints} />;
export const SignsView = () => <CatalogTab catalog={CATALOGS.signs} />;
export const DiagnosesCatalogView = () => <CatalogTab catalog={CATALOGS.diagnoses} />;
export const DrugsView = () => <CatalogTab catalog={CATALOGS.drugs} />;

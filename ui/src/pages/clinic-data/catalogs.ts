/**
 * The nine catalogs of the clinic-data page: every tab is the same screen, and these descriptions
 * are all that differs between them.
 */
import { commands, type PaginatedResponse } from "../../bindings";

/** An entry as the tab shows it: its id, its name and how often it is used. */
export type CatalogEntry = { id: string; name: string; count: number };

export type CatalogTexts = {
  add: string;
  searchPlaceholder: string;
  nameDescription: string;
  saved: string;
  deleted: string;
};

export type CatalogSpec = {
  /** The tab's value on the page. */
  value: string;
  labelKey: string;
  /** The first element of the list queries' keys; a change refreshes every key under it. */
  listKey: string;
  list: (search: string, page: number) => Promise<PaginatedResponse<CatalogEntry>>;
  create: (entry: { id: string; name: string }) => Promise<void>;
  update: (entry: { id: string; name: string }) => Promise<void>;
  remove: (id: string) => Promise<void>;
  texts: CatalogTexts;
};

/** A page of rows whose usage count travels under `countKey`, as a page of CatalogEntry. */
function withCount<Row extends { id: string; name: string }>(
  list: (search: string, page: number) => Promise<PaginatedResponse<Row>>,
  countKey: keyof Row,
) {
  return async (search: string, page: number): Promise<PaginatedResponse<CatalogEntry>> => {
    const reply = await list(search, page);
    return { ...reply, data: reply.data.map((row) => ({ id: row.id, name: row.name, count: Number(row[countKey]) })) };
  };
}

export const CATALOGS = {
  tests: {
    value: "tests",
    labelKey: "tests",
    listKey: "testsList",
    list: withCount(commands.testsList, "mentionCount"),
    create: commands.testsCreate,
    update: commands.testsUpdate,
    remove: commands.testsDelete,
    texts: {
      add: "addTest",
      searchPlaceholder: "searchTests",
      nameDescription: "addTestNameDescription",
      saved: "testSavedSuccessfully",
      deleted: "testDeletedSuccessfully",
    },
  },
  chronics: {
    value: "chronics",
    labelKey: "chronicIllnesses",
    listKey: "chronicIllnessesList",
    list: withCount(commands.chronicIllnessesList, "patientsCount"),
    create: commands.chronicIllnessesCreate,
    update: commands.chronicIllnessesUpdate,
    remove: commands.chronicIllnessesDelete,
    texts: {
      add: "addChronicIllness",
      searchPlaceholder: "searchChronicIllnesses",
      nameDescription: "addChronicIllnessNameDescription",
      saved: "chronicIllnesseSavedSuccessfully",
      deleted: "chronicIllnesseDeletedSuccessfully",
    },
  },
  allergies: {
    value: "allergies",
    labelKey: "allergies",
    listKey: "allergiesList",
    list: withCount(commands.allergiesList, "patientsCount"),
    create: commands.allergiesCreate,
    update: commands.allergiesUpdate,
    remove: commands.allergiesDelete,
    texts: {
      add: "addAllergy",
      searchPlaceholder: "searchAllergies",
      nameDescription: "addAllergyNameDescription",
      saved: "allergySavedSuccessfully",
      deleted: "allergyDeletedSuccessfully",
    },
  },
  surgeries: {
    value: "surgeries",
    labelKey: "surgeries",
    listKey: "surgeriesList",
    // The wrapper sends the search text under the key `models`.
    list: withCount(commands.surgeriesList, "count"),
    create: commands.surgeriesCreate,
    update: commands.surgeriesUpdate,
    remove: commands.surgeriesDelete,
    texts: {
      add: "addSurgery",
      searchPlaceholder: "searchSurgeries",
      nameDescription: "addSurgeryNameDescription",
      saved: "surgerySavedSuccessfully",
      deleted: "surgeryDeleted",
    },
  },
  hospitals: {
    value: "hospitals",
    labelKey: "hospitals",
    listKey: "hospitalsList",
    list: withCount(commands.hospitalsList, "operationsCount"),
    create: commands.hospitalsCreate,
    update: commands.hospitalsUpdate,
    remove: commands.hospitalsDelete,
    texts: {
      add: "addHospital",
      searchPlaceholder: "searchHospitals",
      nameDescription: "addHospitalNameDescription",
      saved: "hospitalSavedSuccessfully",
      deleted: "hospitalDeleted",
    },
  },
  complaints: {
    value: "complaints",
    labelKey: "complaints",
    listKey: "complaintsList",
    list: withCount(commands.complaintsList, "visitsCount"),
    create: commands.complaintsCreate,
    update: commands.complaintsUpdate,
    remove: commands.complaintsDelete,
    texts: {
      add: "addComplaint",
      searchPlaceholder: "searchComplaints",
      nameDescription: "addComplaintNameDescription",
      saved: "complaintSavedSuccessfully",
      deleted: "complaintDeleted",
    },
  },
  signs: {
    value: "signs",
    labelKey: "signs",
    listKey: "signsList",
    list: withCount(commands.signsList, "visitsCount"),
    create: commands.signsCreate,
    update: commands.signsUpdate,
    remove: commands.signsDelete,
    texts: {
      add: "addSign",
      searchPlaceholder: "searchSigns",
      nameDescription: "addSignNameDescription",
      saved: "signSavedSuccessfully",
      deleted: "signDeleted",
    },
  },
  diagnoses: {
    value: "diagnoses",
    labelKey: "diagnoses",
    listKey: "diagnosesList",
    list: withCount(commands.diagnosesList, "visitsCount"),
    create: commands.diagnosesCreate,
    update: commands.diagnosesUpdate,
    remove: commands.diagnosesDelete,
    texts: {
      add: "addDiagnoses",
      // The diagnoses tab uses the general placeholder.
      searchPlaceholder: "search",
      nameDescription: "addDiagnosesNameDescription",
      saved: "diagnosesSavedSuccessfully",
      deleted: "diagnosesDeletedSuccessfully",
    },
  },
  drugs: {
    value: "drugs",
    labelKey: "drugs",
    listKey: "drugsList",
    list: withCount(commands.drugsList, "patientsCount"),
    create: commands.drugsCreate,
    update: commands.drugsUpdate,
    remove: commands.drugsDelete,
    texts: {
      add: "addDrug",
      searchPlaceholder: "searchDrugs",
      nameDescription: "addDrugNameDescription",
      saved: "drugSavedSuccessfully",
      deleted: "drugDeletedSuccessfully",
    },
  },
} satisfies Record<string, CatalogSpec>;

/** The tabs in the order the page shows them. */
export const CATALOG_ORDER: CatalogSpec[] = [
  CATALOGS.tests,
  CATALOGS.chronics,
  CATALOGS.allergies,
  CATALOGS.surgeries,
  CATALOGS.hospitals,
  CATALOGS.complaints,
  CATALOGS.signs,
  CATALOGS.diagnoses,
  CATALOGS.drugs,
];

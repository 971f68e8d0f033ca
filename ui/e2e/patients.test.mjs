// Patients, their papers and operations as the doctor keeps them: register (refusing bad input,
// saving once), find, edit, add a paper and see it, open it with the desktop, schedule an operation
// and finish it, and delete the patient with their papers; in English, then in Arabic.
import assert from "node:assert/strict";
import { chmodSync, existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, describe, it } from "node:test";
import { Session, eventually } from "./support/session.mjs";
import { textsIn } from "./support/texts.mjs";
import { hangBound } from "./support/timing.mjs";

// A one-pixel PNG, as a scanner would leave a much larger one.
const PNG = Buffer.from(
  "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8DwHwAFBQIAX8jx0gAAAABJRU5ErkJggg==",
  "base64",
);

async function patientsStored(session, search = "") {
  const { status, body } = await session.invoke("patients_list", { page: 1, search, sortBy: "full_name ASC" });
  assert.equal(status, 200);
  return body.data;
}

async function tableNames(page) {
  return page.locator("tbody tr td:nth-child(2)").allInnerTexts();
}

/** Every step of a patient's life on screen, in the language of `t`; `person` holds what is typed. */
async function keepAPatient(session, t, person, openedFiles) {
  const { page } = session;
  await session.open("/patients");
  await session.waitForShell();
  await page.getByRole("link", { name: t("addPatient") }).click();
  await page.getByTestId("patient-form").waitFor();

  // Bad input: no name, a phone number that is none, an impossible and then an empty birth date.
  const save = page.getByRole("button", { name: t("addPatient"), exact: true });
  await page.getByLabel(t("phoneNumber")).fill(person.badPhone);
  await page.getByTestId("patient-age").fill("-3");
  await save.click();
  await page.getByText(t("fullNameRequired")).waitFor();
  await page.getByText(t("invalidPhoneNumber")).waitFor();
  await page.getByText(t("impossibleBirthDate")).waitFor();
  await page.getByRole("button", { name: t("clear") }).click();
  await save.click();
  await page.getByText(t("selectPatientDateError")).waitFor();
  assert.deepEqual(await patientsStored(session), [], "nothing was saved");
  // What was typed is still there.
  assert.equal(await page.getByLabel(t("phoneNumber")).inputValue(), person.badPhone);

  await page.getByLabel(t("fullName")).fill(person.name);
  await page.getByLabel(t("phoneNumber")).fill(person.phone);
  await page.getByTestId("patient-age").fill("34");
  await page.getByLabel(t("address")).fill(person.address);
  for (const [label, typed] of [
    ["allergies", person.allergy],
    ["chronicIllnesses", person.illnessTyped],
  ]) {
    const field = page.getByLabel(t(label));
    await field.fill(typed);
    await field.press("Enter");
  }
  await page.getByText(person.illness, { exact: true }).first().waitFor();
  await session.screenshot(`patients-form-${person.locale}`);
  // Two presses before the first save answers store one patient.
  await save.dblclick();
  await page.getByText(t("patientSavedSuccessfully")).first().waitFor();
  await page.waitForURL((url) => url.pathname === "/patients");
  const stored = await patientsStored(session);
  assert.equal(stored.length, 1, "saved once");
  const id = stored[0].id;
  const retrieved = (await session.invoke("patients_retrieve", { id })).body;
  assert.deepEqual(retrieved.allergiesNames, [person.allergy]);
  assert.deepEqual(retrieved.illnessesNames, [person.illness]);
  assert.equal(retrieved.phoneNumber, person.phone);

  // Found by name and by phone number.
  const search = page.getByPlaceholder(t("searchPatient"));
  for (const text of [person.nameSearch, person.phoneSearch]) {
    await search.fill(text);
    await eventually(async () => JSON.stringify(await tableNames(page)) === JSON.stringify([person.name]), `"${text}" finds the patient`);
  }
  await search.fill("no such patient");
  await eventually(async () => (await tableNames(page)).length === 0, "a search that finds nobody");
  await search.fill(person.nameSearch);
  await session.screenshot(`patients-list-${person.locale}`);

  // The patient's page, then an edit through the aside's menu.
  await page.getByRole("link", { name: person.name }).click();
  await page.waitForURL((url) => url.pathname === `/patients/${id}`);
  const aside = page.getByTestId("patient-info");
  await aside.getByText(person.allergy).waitFor();
  await aside.getByRole("button", { name: "menu" }).first().click();
  await page.getByRole("menuitem", { name: t("edit") }).click();
  await page.waitForURL((url) => url.pathname === `/patients/edit/${id}`);
  const address = page.getByLabel(t("address"));
  await eventually(async () => (await address.inputValue()) === person.address, "the stored address in the form");
  await address.fill(person.newAddress);
  await page.getByRole("button", { name: t("edit"), exact: true }).click();
  await page.waitForURL((url) => url.pathname === `/patients/${id}`);
  await aside.getByText(person.newAddress).waitFor();
  assert.equal((await session.invoke("patients_retrieve", { id })).body.address, person.newAddress);

  // A paper image, picked as the page picks files, shown in the viewer and opened with the desktop.
  await aside.getByText(t("noPapersForThisPatient")).waitFor();
  const [chooser] = await Promise.all([page.waitForEvent("filechooser"), aside.getByRole("button", { name: t("addPaper") }).click()]);
  await chooser.setFiles({ name: "scan.png", mimeType: "image/png", buffer: PNG });
  await page.getByText(t("uploaded")).first().waitFor();
  const papers = (await session.invoke("papers_list", { patientId: id })).body;
  assert.equal(papers.length, 1);
  assert.match(papers[0].filePath, /paper-[0-9a-f-]{36}\.jpg$/);
  assert.equal(existsSync(papers[0].filePath), true);
  await page.getByTestId("papers-table").getByRole("row").nth(1).click();
  const viewer = page.getByTestId("papers-viewer");
  await eventually(
    () => viewer.locator("img").evaluate((image) => image.complete && image.naturalWidth === 1),
    "the paper's picture drawn in the viewer",
  );
  // The viewer's opening transition ends before the picture is kept (the screenshot waits for it).
  await session.screenshot(`patients-paper-${person.locale}`);
  await viewer.getByRole("button", { name: t("open") }).click();
  await eventually(() => existsSync(openedFiles) && readFileSync(openedFiles, "utf8").includes(papers[0].filePath.split("/").pop()), "the paper handed to the desktop");
  await page.keyboard.press("Escape");
  await viewer.waitFor({ state: "detached" });

  // An operation scheduled from the aside, then finished through its edit page.
  await aside.getByRole("button", { name: t("addSurgery") }).click();
  const form = page.getByTestId("operation-form");
  await form.waitFor();
  await form.getByLabel(t("hospital")).fill(person.hospital);
  await form.getByLabel(t("hospital")).press("Tab");
  await form.getByLabel(t("surgery")).fill(person.surgery);
  await form.getByLabel(t("surgery")).press("Tab");
  await form.getByLabel(t("price")).fill("250000");
  await form.getByRole("button", { name: t("save") }).click();
  await page.getByText(t("surgerySavedSuccessfully")).first().waitFor();
  await aside.getByTestId("patient-operations").getByText(person.surgery).waitFor();
  const [operation] = (await session.invoke("patients_retrieve", { id })).body.operations;
  assert.equal(operation.status, "Scheduled");
  assert.equal(operation.hospitalName, person.hospital);
  assert.equal(operation.price, 250000);

  await aside.getByTestId("patient-operations").getByText(person.surgery).click();
  const card = page.getByTestId("operation-card");
  await card.getByRole("button", { name: "menu" }).click();
  await page.getByRole("menuitem", { name: t("edit") }).click();
  await page.waitForURL((url) => url.pathname === `/operations/edit/${operation.id}`);
  await page.getByRole("combobox", { name: t("status") }).click();
  await page.getByRole("option", { name: "Finished" }).click();
  await page.getByRole("button", { name: t("save") }).click();
  await page.getByText(t("surgerySavedSuccessfully")).first().waitFor();
  await page.waitForURL((url) => url.pathname === `/patients/${id}`);
  const full = (await session.invoke("operations_find_one", { id: operation.id })).body;
  assert.equal(full.operation.status, "Finished");
  assert.equal(full.surgery.name, person.surgery);
  await session.screenshot(`patients-page-${person.locale}`);

  // The operations page lists it among the finished ones; its row leads to the operation's page.
  await page.getByRole("navigation").getByRole("link", { name: t("operations"), exact: true }).click();
  await page.waitForURL((url) => url.pathname === "/operations");
  await page.getByTestId("operations-status").click();
  await page.getByRole("menuitem", { name: t("finished") }).click();
  await page.getByRole("link", { name: person.name }).click();
  await page.waitForURL((url) => url.pathname === `/operations/${operation.id}`);
  await page.getByTestId("operation-card").getByText(person.surgery).waitFor();
  await session.screenshot(`patients-operation-${person.locale}`);

  // Deleted behind the confirmation (from the operation's page), with the papers and their files.
  await aside.getByRole("button", { name: "menu" }).first().click();
  await page.getByRole("menuitem", { name: t("delete") }).click();
  await page.getByRole("button", { name: t("confirm") }).click();
  await page.getByText(t("patientDeleted")).first().waitFor();
  await page.waitForURL((url) => url.pathname === "/patients");
  assert.deepEqual(await patientsStored(session), []);
  assert.deepEqual((await session.invoke("papers_list", { patientId: id })).body, []);
  assert.equal((await session.invoke("operations_find_one", { id: operation.id })).body, null);
  await eventually(() => !existsSync(papers[0].filePath), "the paper's file removed");
}

describe("the patients screens", { timeout: hangBound(300_000) }, () => {
  /** @type {Session} */ let session;
  let recorderDir;
  let openedFiles;

  before(async () => {
    // Opening a file starts this recorder instead of a desktop program.
    recorderDir = mkdtempSync(join(tmpdir(), "quillon-e2e-opener-"));
    openedFiles = join(recorderDir, "opened.txt");
    const recorder = join(recorderDir, "open");
    writeFileSync(recorder, `#!/bin/sh\nprintf '%s\\n' "$1" >> '${openedFiles}'\n`);
    chmodSync(recorder, 0o755);
    session = await Session.start("patients", { env: { QUILLON_OPEN_COMMAND: recorder } });
  });

  after(async () => {
    await session?.close();
    if (recorderDir) rmSync(recorderDir, { recursive: true, force: true });
  });

  it("keeps a patient in English", async () => {
    await keepAPatient(session, textsIn("en"), {
      locale: "en",
      name: "Zainab Kareem",
      nameSearch: "KAREEM",
      badPhone: "12ab",
      phone: "07701234567",
      phoneSearch: "1234567",
      address: "Baghdad",
      newAddress: "Basra, Ashar street",
      allergy: "Penicillin",
      illnessTyped: "Diabetes, type 2",
      illness: "Diabetes type 2",
      hospital: "City hospital",
      surgery: "Appendectomy",
    }, openedFiles);
    assert.deepEqual(session.pageErrors, []);
  });

  it("keeps a patient in Arabic, right to left", async () => {
    await session.reopenInArabic();
    await keepAPatient(session, textsIn("ar"), {
      locale: "ar",
      name: "علي حسن",
      nameSearch: "حسن",
      badPhone: "٠٠٠",
      phone: "+9647801234567",
      phoneSearch: "7801234",
      address: "بغداد",
      newAddress: "البصرة",
      allergy: "البنسلين",
      illnessTyped: "السكري، النوع الثاني, مزمن",
      illness: "السكري، النوع الثاني مزمن",
      hospital: "مستشفى المدينة",
      surgery: "استئصال الزائدة",
    }, openedFiles);
    assert.deepEqual(session.pageErrors, []);
  });
});

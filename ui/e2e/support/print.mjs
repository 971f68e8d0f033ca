// What the print function leaves for the print window, written by a test instead.

/** Stores `request` in the page's local storage as the print function stores a print request. */
export async function storePrintRequest(page, request) {
  await page.evaluate(
    (entries) => {
      for (const [key, value] of Object.entries(entries)) localStorage.setItem(key, value);
    },
    {
      dir: request.dir ?? "ltr",
      report: request.report ?? "",
      instructions: request.instructions ?? "",
      visit: JSON.stringify(request.visit ?? ""),
      patient: JSON.stringify(request.patient ?? ""),
      prescription: JSON.stringify(request.prescription ?? ""),
      "requested-tests": JSON.stringify(request.requestedTests ?? ""),
    },
  );
}

import { renderToStaticMarkup } from "react-dom/server";
import { describe, expect, it } from "vitest";
import { formatPhoneNumber, formatPhoneNumberWA } from "./phone";
import { toRfc3339Format } from "./dates";
import { url } from "./url";
import { setStationSettings, emptyStationSettings } from "./station";

describe("phone formatting", () => {
  it.each([
    ["national Iraqi mobile", "07701234567", "+964 770 123 4567", "9647701234567"],
    ["international form", "+9647701234567", "+964 770 123 4567", "9647701234567"],
    ["foreign number", "+44 20 7946 0958", "+44 20 7946 0958", "442079460958"],
  ])("%s", (_, input, display, digits) => {
    expect(formatPhoneNumber(input, true)).toBe(display);
    expect(renderToStaticMarkup(formatPhoneNumber(input))).toBe(`<span dir="ltr">${display}</span>`);
    expect(formatPhoneNumberWA(input)).toBe(digits);
  });

  it.each(["", "12", "not a number", "0770"])("shows %j unchanged and gives no chat digits", (input) => {
    expect(renderToStaticMarkup(formatPhoneNumber(input, true) as never)).toBe(`<span>${input}</span>`);
    expect(renderToStaticMarkup(formatPhoneNumber(input))).toBe(`<span>${input}</span>`);
    expect(formatPhoneNumberWA(input)).toBe("");
  });
});

describe("toRfc3339Format", () => {
  it("writes UTC with a +00:00 offset and whole seconds", () => {
    // 10:30 in a zone three hours ahead of UTC.
    expect(toRfc3339Format("2024-03-10T10:30:00.456+03:00")).toBe("2024-03-10T07:30:00+00:00");
    expect(toRfc3339Format(new Date(Date.UTC(2024, 0, 31, 23, 59, 59)))).toBe("2024-01-31T23:59:59+00:00");
  });

  it("crosses the date line back to the previous day", () => {
    expect(toRfc3339Format("2024-03-10T01:00:00+03:00")).toBe("2024-03-09T22:00:00+00:00");
  });
});

describe("url.server", () => {
  it("appends the path to the cloud address without encoding", () => {
    setStationSettings({ ...emptyStationSettings, cloudUrl: "https://cloud.test" });
    expect(url.server("/connections/doctor-lab")).toBe("https://cloud.test/connections/doctor-lab");
    expect(url.server("/ai?prompt=a b")).toBe("https://cloud.test/ai?prompt=a b");
  });

  it("is empty while the station has no cloud address", () => {
    setStationSettings(emptyStationSettings);
    expect(url.server("/connections/doctor-lab")).toBe("");
  });
});

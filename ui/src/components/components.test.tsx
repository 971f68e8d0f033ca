// @vitest-environment jsdom
import { Tooltip } from "@mantine/core";
import { cleanup, fireEvent, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { useState } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { renderWithProviders } from "../test/render";
import type { Option } from "../utils/lists";
import { dropLast, offersCreate, toggleValue } from "./multiSelection";
import { InfoItem } from "./InfoItem";
import { MultiSelectCreatable } from "./MultiSelectCreatable";
import { SelectCreatable } from "./SelectCreatable";
import { SocketButton } from "./SocketButton";
import { SortInput } from "./SortInput";
import { TypedText } from "./TypedText";

afterEach(cleanup);

const names = (...labels: string[]): Option[] => labels.map((label) => ({ value: label, label }));

describe("creatable multi-selection rules", () => {
  it.each([
    ["new text", names("Asthma"), "Diabetes", true],
    ["exact label", names("Asthma"), "Asthma", false],
    ["same label in another case", names("Asthma"), "asthma", true],
    ["blank text", names("Asthma"), "   ", false],
    ["label with a trailing blank", names("Asthma"), "Asthma ", true],
  ])("%s", (_, data, search, offered) => {
    expect(offersCreate(data, search)).toBe(offered);
  });

  it("toggles a value and drops the last on backspace", () => {
    expect(toggleValue(["a", "b"], "a")).toEqual(["b"]);
    expect(toggleValue(["a"], "c")).toEqual(["a", "c"]);
    expect(dropLast(["a", "b"])).toEqual(["a"]);
    expect(dropLast([])).toEqual([]);
  });
});

describe("SelectCreatable", () => {
  function Harness({ initial, onCreate }: { initial: string | null; onCreate: (text: string) => Option }) {
    const [value, setValue] = useState<string | null>(initial);
    return (
      <>
        <SelectCreatable label="Hospital" value={value} onChange={setValue} onCreate={onCreate} data={names("City", "General")} />
        <output data-testid="value">{value ?? ""}</output>
      </>
    );
  }

  it("creates and selects the typed name on leaving the field without a value", async () => {
    const onCreate = vi.fn((text: string) => ({ value: text, label: text }));
    renderWithProviders(<Harness initial={null} onCreate={onCreate} />);
    const input = screen.getByLabelText("Hospital");
    await userEvent.type(input, "Royal");
    fireEvent.blur(input);
    await vi.waitFor(() => expect(screen.getByTestId("value").textContent).toBe("Royal"));
    expect(onCreate).toHaveBeenCalledWith("Royal");
  });

  it("restores the current value on leaving after typing over it", async () => {
    const onCreate = vi.fn((text: string) => ({ value: text, label: text }));
    renderWithProviders(<Harness initial="City" onCreate={onCreate} />);
    const input = screen.getByLabelText("Hospital") as HTMLInputElement;
    await userEvent.clear(input);
    await userEvent.type(input, "Other");
    fireEvent.blur(input);
    await vi.waitFor(() => expect(input.value).toBe("City"));
    expect(onCreate).not.toHaveBeenCalled();
  });

  it("offers the create option even for an existing label", async () => {
    renderWithProviders(<Harness initial={null} onCreate={(text) => ({ value: text, label: text })} />);
    await userEvent.type(screen.getByLabelText("Hospital"), "City");
    expect(screen.getByText("Create City")).toBeTruthy();
  });
});

describe("MultiSelectCreatable", () => {
  function Harness({ data }: { data: Option[] }) {
    const [value, setValue] = useState<string[]>(["a", "b"]);
    return (
      <>
        <MultiSelectCreatable label="Illnesses" value={value} onChange={setValue} onCreate={(t) => ({ value: t, label: t })} data={data} />
        <output data-testid="value">{value.join(",")}</output>
      </>
    );
  }

  it("lists the best 16 of many matches and drops the last value on backspace", async () => {
    const many = names(...Array.from({ length: 40 }, (_, i) => `item ${i}`));
    renderWithProviders(<Harness data={many} />);
    const field = screen.getByPlaceholderText("Pick value");
    await userEvent.type(field, "item");
    expect(screen.getAllByRole("option").filter((o) => o.textContent?.startsWith("item"))).toHaveLength(16);
    await userEvent.clear(field);
    await userEvent.type(field, "{Backspace}");
    expect(screen.getByTestId("value").textContent).toBe("a");
  });
});

describe("SortInput", () => {
  it("reports the first column ascending, then each change", async () => {
    const onChange = vi.fn();
    renderWithProviders(<SortInput data={[{ value: "name", label: "Name" }, { value: "mentions", label: "Mentions" }]} onChange={onChange} />);
    expect(onChange).toHaveBeenLastCalledWith("name ASC");
    await userEvent.click(screen.getByTestId("sort-direction"));
    expect(onChange).toHaveBeenLastCalledWith("name DESC");
  });

  it("cannot be left without a column: choosing the chosen one again keeps it", async () => {
    const onChange = vi.fn();
    renderWithProviders(<SortInput data={[{ value: "name", label: "Name" }, { value: "mentions", label: "Mentions" }]} onChange={onChange} />);
    await userEvent.click(screen.getByDisplayValue("Name"));
    await userEvent.click(screen.getByRole("option", { name: "Name" }));
    expect(onChange.mock.calls.map(([sort]) => sort)).toEqual(["name ASC"]);
    await userEvent.click(screen.getByDisplayValue("Name"));
    await userEvent.click(screen.getByRole("option", { name: "Mentions" }));
    expect(onChange).toHaveBeenLastCalledWith("mentions ASC");
  });
});

describe("SocketButton", () => {
  it.each([
    ["PendingSent", false, true],
    ["Succeed", true, true],
    ["Failed", true, true],
  ])("%s (disabled %s) clickable %s", async (state, disabled, clickable) => {
    const onClick = vi.fn();
    renderWithProviders(<SocketButton state={state} onClick={onClick} disabled={disabled} />);
    await userEvent.click(screen.getByRole("button"));
    expect(onClick).toHaveBeenCalledTimes(clickable ? 1 : 0);
  });

  it.each([
    ["en", "Sned to doctor", "Send to pharmacy"],
    ["ar", "إرسال إلى الطبيب", "إرسال إلى الصيدلية"],
  ])("(%s) shows its own tooltip alone, or only the wrapping one when told to", async (locale, own, outer) => {
    renderWithProviders(<SocketButton state="PendingSent" onClick={() => undefined} />, locale);
    await userEvent.hover(screen.getByRole("button"));
    expect(screen.getAllByRole("tooltip").map((tip) => tip.textContent)).toEqual([own]);
    cleanup();

    renderWithProviders(
      <Tooltip label={outer}>
        <span>
          <SocketButton state="PendingSent" onClick={() => undefined} withTooltip={false} />
        </span>
      </Tooltip>,
      locale,
    );
    await userEvent.hover(screen.getByRole("button"));
    expect(screen.getAllByRole("tooltip").map((tip) => tip.textContent)).toEqual([outer]);
  });

  it("draws nothing for an unknown state", () => {
    const { container } = renderWithProviders(<SocketButton state="Other" onClick={() => undefined} />);
    expect(container.querySelector("button")).toBeNull();
  });
});

describe("InfoItem", () => {
  it("shows the not-specified badge and no edit button for an empty list", () => {
    renderWithProviders(<InfoItem label="Allergies" value={[]} onEditClick={() => undefined} />, "ar");
    expect(screen.getByText("غير محدد")).toBeTruthy();
    expect(screen.queryByRole("button")).toBeNull();
  });
});

describe("TypedText", () => {
  // Each line takes the direction of its own first letter; a blank line keeps its place.
  it.each([
    ["one line", "500 mg daily.", ["500 mg daily."]],
    ["lines of both scripts", "Take it with water.\nاشرب الماء.", ["Take it with water.", "اشرب الماء."]],
    ["line breaks typed elsewhere", "first\r\nsecond\rthird", ["first", "second", "third"]],
    ["a blank line between two", "first\n\nthird", ["first", "", "third"]],
    ["nothing", "", []],
  ])("%s", (_, text, lines) => {
    renderWithProviders(<TypedText text={text} data-testid="typed" />);
    const shown = [...screen.getByTestId("typed").children];
    expect(shown.map((line) => line.textContent)).toEqual(lines);
    for (const line of shown) {
      expect(line.getAttribute("dir")).toBe("auto");
      // A blank line is as high as a written one.
      if (line.textContent === "") expect(line.querySelector("br")).not.toBeNull();
    }
  });
});

import {
  ActionIcon,
  Button,
  Card,
  Checkbox,
  ComboboxSearch,
  createTheme,
  Drawer,
  PillsInputField,
  Select,
  Textarea,
  TextInput,
  type MantineColorsTuple,
} from "@mantine/core";
import { FOOTER_HEIGHT } from "../utils/constants";

const fontFamily = "system-ui, -apple-system, BlinkMacSystemFont, 'Segoe UI', Roboto, sans-serif";

const primary: MantineColorsTuple = [
  "#FFF7F7",
  "#FFE9E9",
  "#FFD4D4",
  "#FFB9B9",
  "#FF9F9F",
  "#FF8989",
  "#FB7575",
  "#F36565",
  "#E65A5A",
  "#D45555",
];

const noAutoText = { spellCheck: false, autoCorrect: "off", autoComplete: "off", autoCapitalize: "off" } as const;

export const theme = createTheme({
  fontFamily,
  headings: { fontFamily },
  primaryColor: "primary",
  colors: { primary },
  defaultRadius: "md",
  breakpoints: { xs: "30em", sm: "48em", md: "64em", lg: "74em", xl: "160em" },
  components: {
    Card: Card.extend({ styles: { root: { backgroundColor: "white" } } }),
    Checkbox: Checkbox.extend({ defaultProps: { radius: "sm" } }),
    Drawer: Drawer.extend({
      defaultProps: { size: 400, position: "right" },
      styles: { body: { paddingBottom: FOOTER_HEIGHT + 12 } },
    }),
    PillsInputField: PillsInputField.extend({
      defaultProps: { spellCheck: false, autoCorrect: "off", autoCapitalize: "off" },
    }),
    ActionIcon: ActionIcon.extend({}),
    Button: Button.extend({}),
    Select: Select.extend({ defaultProps: { allowDeselect: false } }),
    TextInput: TextInput.extend({ defaultProps: noAutoText }),
    Textarea: Textarea.extend({ defaultProps: noAutoText }),
    ComboboxSearch: ComboboxSearch.extend({ defaultProps: noAutoText }),
  },
});

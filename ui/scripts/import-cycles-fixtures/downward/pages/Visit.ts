import { Strip } from "../components/Strip";
import { isBlank } from "../utils/text";

export const visitPage = (title: string) => (isBlank(title) ? "" : Strip(title));

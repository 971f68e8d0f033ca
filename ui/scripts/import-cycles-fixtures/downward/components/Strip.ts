import type { Title } from "../utils/text";

export const Strip = (title: Title) => title;

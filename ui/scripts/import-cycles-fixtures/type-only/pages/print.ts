import { paper } from "../components/paper";

export type PrintRequest = { report: string };
export const printPage = () => paper({ report: "" });

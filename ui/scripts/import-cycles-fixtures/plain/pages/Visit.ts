import { Strip } from "../components";

export const visitPage = () => Strip();
export const visitTitle = "visit";

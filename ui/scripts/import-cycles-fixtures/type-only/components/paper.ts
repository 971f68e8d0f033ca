// Only a type comes from the page, yet the component still depends on it.
import type { PrintRequest } from "../pages/print";

export const paper = (request: PrintRequest) => request.report;

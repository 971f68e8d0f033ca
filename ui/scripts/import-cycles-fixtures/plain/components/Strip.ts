// A shared component reaching up into a page: the cycle the check must refuse.
import { visitTitle } from "../pages/Visit";

export const Strip = () => visitTitle;

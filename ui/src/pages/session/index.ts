export { HomePage, SessionControl, Spotlight } from "./Workspace";
export { VisitsPage, FinancePage } from "./VisitsFinancePages";
export { PreviousVisits } from "./PreviousVisits";
export { VisitsHistory } from "./VisitsHistory";
export { TodayVisitsPanel, TodayVisitsPopover, TodayVisitsTable } from "./TodayVisits";

export { HomePage, SessionControl, Spotlight } from "./Workspace";
export { VisitsPage, FinancePage } from "./VisitsFinancePages";
export { PreviousVisits, VisitsHistory, TodayVisitsPanel, TodayVisitsPopover, TodayVisitsTable } from "./VisitHistory";

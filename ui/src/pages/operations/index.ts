export { OperationsPage, OperationPage, OperationsAddPage, OperationsEditPage } from "./OperationsPages";
export { OperationsFormView } from "./OperationsFormView";
export { OperationView } from "./OperationView";

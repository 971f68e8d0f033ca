export { Strip } from "./Strip";

export { Bell } from "./Bell";
export { Chat } from "./Chat";
export { Connection } from "./Connection";
export { isSecretaryConnected } from "../session/sessionLogic";
export { useSocket } from "./useSocket";

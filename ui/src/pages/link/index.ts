export { Bell } from "./Bell";
export { Chat } from "./Chat";
export { Connection } from "./Connection";
export { isSecretaryConnected } from "./linkState";
export { useSocket } from "./useSocket";

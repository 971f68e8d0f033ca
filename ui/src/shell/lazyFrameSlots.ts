import { lazyPiece } from "./lazyPiece";
import type { FrameSlots } from "./slots";

/**
 * The frame's parts as the window's root hands them in: each a piece of the build fetched when the
 * frame is first drawn. Until they are in, the first screen waits behind the start-up loader.
 */
export const LAZY_FRAME_SLOTS: FrameSlots = {
  PreviousVisits: lazyPiece(() => import("../pages/session/PreviousVisits"), "PreviousVisits"),
  SessionControl: lazyPiece(() => import("../pages/session/Workspace"), "SessionControl"),
  Bell: lazyPiece(() => import("../pages/link/Bell"), "Bell"),
  TodayVisitsPopover: lazyPiece(() => import("../pages/session/TodayVisits"), "TodayVisitsPopover"),
  Instructions: lazyPiece(() => import("../pages/prescribing/InstructionsMenu"), "Instructions"),
  Connection: lazyPiece(() => import("../pages/link/Connection"), "Connection"),
  Backup: lazyPiece(() => import("../pages/backup/Backup"), "Backup"),
};

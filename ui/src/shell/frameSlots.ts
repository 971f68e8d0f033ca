import { Backup } from "../pages/backup/Backup";
import { Bell, Connection } from "../pages/link";
import { Instructions } from "../pages/prescribing/InstructionsMenu";
import { PreviousVisits } from "../pages/session/PreviousVisits";
import { TodayVisitsPopover } from "../pages/session/TodayVisits";
import { SessionControl } from "../pages/session/Workspace";
import type { FrameSlots } from "./slots";

/** The parts that fill the frame's places; only the root (and tests standing in for it) hands them in. */
export const FRAME_SLOTS: FrameSlots = { PreviousVisits, SessionControl, Bell, TodayVisitsPopover, Instructions, Connection, Backup };

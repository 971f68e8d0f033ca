import { createContext, useContext, type ComponentType } from "react";

/**
 * Places in the frame that belong to other parts of the interface (the visit session, the secretary
 * link, prescribing, backup). The root hands the parts in, so the frame never imports the pages that
 * render inside it; outside the root (a page rendered alone) the places stand empty.
 */

export type HeaderButtonProps = { iconSize: number; tooltipOffset: number };

export type FrameSlots = {
  PreviousVisits: ComponentType;
  SessionControl: ComponentType<HeaderButtonProps>;
  Bell: ComponentType<HeaderButtonProps>;
  TodayVisitsPopover: ComponentType<HeaderButtonProps>;
  Instructions: ComponentType<HeaderButtonProps>;
  Connection: ComponentType<{ iconSize: number }>;
  Backup: ComponentType;
};

const Empty = () => null;

const FrameSlotsContext = createContext<FrameSlots>({
  PreviousVisits: Empty,
  SessionControl: Empty,
  Bell: Empty,
  TodayVisitsPopover: Empty,
  Instructions: Empty,
  Connection: Empty,
  Backup: Empty,
});

export const FrameSlotsProvider = FrameSlotsContext.Provider;

export function useFrameSlots(): FrameSlots {
  return useContext(FrameSlotsContext);
}

import { useDocumentVisibility } from "@mantine/hooks";
import type { CSSProperties } from "react";
import classes from "./Heartbeat.module.css";

const FRAMES = 40;
const FRAME_SIZE = 32;
// A dash as long as the trace: from one end of the loop to the other it is drawn, then erased.
const OFFSETS = Array.from({ length: FRAMES }, (_, frame) => 100 - (200 * frame) / FRAMES);

/** A white heartbeat trace drawn and erased in a loop; it rests while the page is hidden. */
export function Heartbeat() {
  const hidden = useDocumentVisibility() === "hidden";
  return (
    <span className={classes.heartbeat} aria-hidden>
      <svg
        className={classes.frames}
        style={{ "--heartbeat-frames": FRAMES } as CSSProperties}
        data-testid="heartbeat"
        data-paused={hidden || undefined}
        viewBox={`0 0 ${FRAMES * FRAME_SIZE} ${FRAME_SIZE}`}
        fill="none"
        stroke="white"
        strokeWidth={2}
        strokeLinecap="round"
        strokeLinejoin="round"
      >
        {OFFSETS.map((offset, frame) => (
          <path
            key={frame}
            transform={`translate(${frame * FRAME_SIZE} 0)`}
            d="M2 17h6l3-7 5 14 4-10 2 3h8"
            pathLength={100}
            strokeDasharray="100"
            strokeDashoffset={offset}
          />
        ))}
      </svg>
    </span>
  );
}

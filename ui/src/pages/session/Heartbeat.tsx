import { useDocumentVisibility } from "@mantine/hooks";
import { useEffect, useRef } from "react";

const FRAMES = 40;
const FRAMES_PER_SECOND = 30;
// A dash as long as the trace, moved on frame by frame: the trace is drawn from its start, then
// erased from its start.
const OFFSETS = Array.from({ length: FRAMES }, (_, frame) => 100 - (200 * frame) / FRAMES).join(";");

/**
 * A white heartbeat trace drawn and erased in a loop. Discrete values step it at its frame rate
 * alone (the web view then paints no frame in between, and keeps no display clock running as a
 * CSS animation does), and it rests while the page is hidden or the window minimised.
 */
export function Heartbeat() {
  const hidden = useDocumentVisibility() === "hidden";
  const ref = useRef<SVGSVGElement>(null);

  useEffect(() => {
    const svg = ref.current;
    if (!svg || !hidden) return;
    svg.pauseAnimations();
    return () => svg.unpauseAnimations();
  }, [hidden]);

  return (
    <svg ref={ref} width="75%" height="75%" viewBox="0 0 32 32" fill="none" stroke="white" strokeWidth={2} strokeLinecap="round" strokeLinejoin="round" data-testid="heartbeat" aria-hidden>
      <path d="M2 17h6l3-7 5 14 4-10 2 3h8" pathLength={100} strokeDasharray="100" strokeDashoffset="100">
        <animate attributeName="stroke-dashoffset" calcMode="discrete" values={OFFSETS} dur={`${(1000 * FRAMES) / FRAMES_PER_SECOND}ms`} repeatCount="indefinite" />
      </path>
    </svg>
  );
}

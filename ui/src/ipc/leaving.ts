// Calls started inside leaving() are marked; see there.
let leavingDepth = 0;

/**
 * Runs `start`, marking every call that it starts synchronously as made while the page goes away:
 * the request outlives the page (a keep-alive request), and the back end logs its refusal, since
 * the page may no longer be there to see it.
 */
export function leaving<T>(start: () => T): T {
  leavingDepth++;
  try {
    return start();
  } finally {
    leavingDepth--;
  }
}

/** Whether a call started now is made while the page goes away. */
export function isLeaving(): boolean {
  return leavingDepth > 0;
}

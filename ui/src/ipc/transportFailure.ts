// A call that could not be made or answered, apart from the refusals that commands answer with.
// Kept apart from the transport so that code which tells the two apart needs no transport.

const TRANSPORT_ERROR = "TransportError";

export class TransportError extends Error {
  constructor(message: string, options?: { cause?: unknown }) {
    super(message, options);
    this.name = TRANSPORT_ERROR;
  }
}

/**
 * Whether a failed call could not be made or answered (network, server failure), as opposed to a
 * command that answered with a refusal. Recognised by name, so that it holds across module copies.
 */
export function isTransportFailure(error: unknown): boolean {
  return error instanceof Error && error.name === TRANSPORT_ERROR;
}

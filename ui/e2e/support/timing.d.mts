// The figures of timing.mjs, for the interface's unit tests, which are type-checked.
export function machineLoad(): number;
export function timeScale(): number;
export function scaled(ms: number): number;
export function hangBound(ms: number): number;
export function patience(ms: number): () => boolean;
export function pastTimeOut(timeoutMs: number, margin: number): number;
export function boundByControl(controlMs: number, factor?: number, floorMs?: number): number;

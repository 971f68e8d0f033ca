export type FileExt = "pdf" | "png" | "jpeg";

/** The file's type from its first four bytes, or undefined when it is none of ours. */
export function getFileExt(content: ArrayLike<number> | ArrayBuffer): FileExt | undefined {
  const bytes = content instanceof ArrayBuffer ? new Uint8Array(content) : content;
  if (bytes.length < 4) return undefined;
  const head = Array.from({ length: 4 }, (_, i) => bytes[i].toString(16).padStart(2, "0")).join("");
  switch (head) {
    case "25504446":
      return "pdf";
    case "89504e47":
      return "png";
    case "ffd8ffe0":
      return "jpeg";
    default:
      return undefined;
  }
}

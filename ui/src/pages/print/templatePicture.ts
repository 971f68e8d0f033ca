import { useEffect, useState } from "react";
import pdfWorkerUrl from "pdfjs-dist/build/pdf.worker.min.mjs?url";
import { PAPER_A5_PIXELS_HEIGHT } from "../../utils/constants";
import type { TemplateSource } from "./layout";

/** Canvas pixels per CSS pixel of the drawn template: sharp enough on paper. */
const PDF_PIXEL_RATIO = 2;

/**
 * The first page of a PDF template as a PNG data URL, at the sheet's height (the width follows the
 * page's proportions, as a picture template's does). The PDF reader loads only when a PDF is drawn.
 */
export async function drawPdfTemplate(url: string): Promise<string> {
  const pdfjs = await import("pdfjs-dist");
  pdfjs.GlobalWorkerOptions.workerSrc = pdfWorkerUrl;
  const response = await fetch(url);
  if (!response.ok) throw new Error(`The template could not be read (${response.status})`);
  const pdf = await pdfjs.getDocument({ data: new Uint8Array(await response.arrayBuffer()) }).promise;
  try {
    const page = await pdf.getPage(1);
    const natural = page.getViewport({ scale: 1 });
    const viewport = page.getViewport({ scale: (PAPER_A5_PIXELS_HEIGHT * PDF_PIXEL_RATIO) / natural.height });
    const canvas = document.createElement("canvas");
    canvas.width = Math.round(viewport.width);
    canvas.height = Math.round(viewport.height);
    await page.render({ canvas, viewport }).promise;
    return canvas.toDataURL("image/png");
  } finally {
    await pdf.destroy();
  }
}

// The settings page draws the same template in two previews: draw it once.
let lastDrawn: { url: string; picture: Promise<string> } | null = null;

function drawPdfTemplateOnce(url: string): Promise<string> {
  if (lastDrawn?.url !== url) {
    const drawing = { url, picture: drawPdfTemplate(url) };
    // A failed drawing is tried again next time.
    drawing.picture.catch(() => {
      if (lastDrawn === drawing) lastDrawn = null;
    });
    lastDrawn = drawing;
  }
  return lastDrawn.picture;
}

export type TemplatePicture = {
  /** What the sheet's picture shows, or null for no picture. */
  src: string | null;
  /** True once there is nothing more to wait for: the picture has loaded (or failed), or there is none. */
  ready: boolean;
  /** The picture's load handler. */
  onLoaded: () => void;
  /** The picture's error handler: a file that is no readable picture leaves the sheet without one. */
  onFailed: () => void;
};

/** The sheet's template as a picture: a PDF's first page is drawn first, a picture is used as it is. */
export function useTemplatePicture(source: TemplateSource): TemplatePicture {
  const url = source.kind === "none" ? "" : source.url;
  const [drawn, setDrawn] = useState<{ url: string; src: string | null } | null>(null);
  const [settled, setSettled] = useState<{ src: string; failed: boolean } | null>(null);

  useEffect(() => {
    if (source.kind !== "pdf") return;
    let current = true;
    drawPdfTemplateOnce(url).then(
      (src) => current && setDrawn({ url, src }),
      // A template that cannot be drawn leaves the sheet without a background.
      () => current && setDrawn({ url, src: null }),
    );
    return () => {
      current = false;
    };
  }, [source.kind, url]);

  const none = () => undefined;
  if (source.kind === "none") return { src: null, ready: true, onLoaded: none, onFailed: none };
  const pdfDrawn = source.kind === "pdf" && drawn?.url === url;
  const picture = source.kind === "image" ? url : pdfDrawn ? drawn.src : null;
  const failed = picture !== null && settled?.src === picture && settled.failed;
  // A picture that did not load is not shown at all: the page would print the browser's broken-image mark.
  const src = failed ? null : picture;
  const ready = (pdfDrawn && picture === null) || (picture !== null && settled?.src === picture);
  return {
    src,
    ready,
    onLoaded: () => picture !== null && setSettled({ src: picture, failed: false }),
    onFailed: () => picture !== null && setSettled({ src: picture, failed: true }),
  };
}

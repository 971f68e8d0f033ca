import { Box, Typography, type BoxProps } from "@mantine/core";
import { useMemo } from "react";
import { sanitizeHtml } from "../utils/sanitize";

type TypedHtmlProps = { html: string } & BoxProps & { "data-testid"?: string; dir?: string };

/**
 * HTML that someone typed, once the allow-list sanitizer has passed it, in a box whose paragraphs
 * each keep the direction they were typed in (the box's own direction only frames them), as the
 * editor shows them.
 */
export function TypedHtml({ html, ...props }: TypedHtmlProps) {
  const safe = useMemo(() => sanitizeHtml(html), [html]);
  return <Box className="typed-html" {...props} dangerouslySetInnerHTML={{ __html: safe }} />;
}

/** Typed HTML shown as formatted content on screen. */
export function SanitizedHtml(props: TypedHtmlProps) {
  return (
    <Typography>
      <TypedHtml {...props} />
    </Typography>
  );
}

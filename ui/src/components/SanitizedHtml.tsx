import { Box, Typography, type BoxProps } from "@mantine/core";
import { useMemo } from "react";
import { sanitizeHtml } from "../utils/sanitize";

/** HTML that someone typed, shown as formatted content once the allow-list sanitizer has passed it. */
export function SanitizedHtml({ html, ...props }: { html: string } & BoxProps & { "data-testid"?: string; dir?: string }) {
  const safe = useMemo(() => sanitizeHtml(html), [html]);
  return (
    <Typography>
      <Box className="typed-html" {...props} dangerouslySetInnerHTML={{ __html: safe }} />
    </Typography>
  );
}

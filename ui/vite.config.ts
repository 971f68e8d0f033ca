import { defineConfig } from "vite";
import react from "@vitejs/plugin-react";

export default defineConfig({
  plugins: [react()],
  build: {
    // One script and one style sheet, named by content hash.
    cssCodeSplit: false,
    assetsInlineLimit: 0,
  },
  server: { port: 1420, strictPort: true },
});

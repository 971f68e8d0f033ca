import { defineConfig } from "vite";
import react from "@vitejs/plugin-react";

export default defineConfig({
  plugins: [react()],
  build: {
    // One script and one style sheet, named by content hash.
    cssCodeSplit: false,
    assetsInlineLimit: 0,
    rolldownOptions: {
      output: {
        // The style sheet is named like the script: "index-" and its content hash.
        assetFileNames: (asset) =>
          asset.names.some((name) => name.endsWith(".css")) ? "assets/index-[hash][extname]" : "assets/[name]-[hash][extname]",
      },
    },
  },
  server: { port: 1420, strictPort: true },
});

import { defineConfig, type Plugin } from "vite";
import react from "@vitejs/plugin-react";
import { transform, type Selector } from "lightningcss";

// The browsers Vite builds for by default (widely available baseline), in lightningcss's encoding.
const CSS_TARGETS = { chrome: 111 << 16, edge: 111 << 16, firefox: 114 << 16, safari: (16 << 16) | (4 << 8), ios_saf: (16 << 16) | (4 << 8) };

// The kit's components style themselves through classes "m_" and a hash, which only its scripts set.
const KIT_CLASS = /^m_[0-9a-f]+$/;

/**
 * The kit's style sheets hold every component of the kit. A selector that needs a kit class which no
 * script of this build sets can never match: it is left out of the one style sheet, and a rule
 * left with no selector goes with it.
 */
function dropUnusedKitRules(): Plugin {
  return {
    name: "quillon:drop-unused-kit-rules",
    apply: "build",
    enforce: "post",
    generateBundle(_options, bundle) {
      const scripts = Object.values(bundle)
        .map((file) => (file.type === "chunk" ? file.code : ""))
        .join("\n");
      const setByScripts = new Map<string, boolean>();
      const used = (name: string) => {
        if (!setByScripts.has(name)) setByScripts.set(name, scripts.includes(name));
        return setByScripts.get(name)!;
      };
      // Only the selector's own classes count: one under :not() or :is() may be absent.
      const canMatch = (selector: Selector) =>
        selector.every((part) => part.type !== "class" || !KIT_CLASS.test(part.name) || used(part.name));
      for (const file of Object.values(bundle)) {
        if (file.type !== "asset" || !file.fileName.endsWith(".css")) continue;
        const { code } = transform({
          filename: file.fileName,
          code: Buffer.from(file.source),
          minify: true,
          targets: CSS_TARGETS,
          visitor: {
            Rule: {
              style(rule) {
                const selectors = rule.value.selectors.filter(canMatch);
                if (selectors.length === rule.value.selectors.length) return undefined;
                if (selectors.length === 0) return [];
                rule.value.selectors = selectors;
                return rule;
              },
            },
          },
        });
        file.source = code.toString();
      }
    },
  };
}

export default defineConfig({
  plugins: [react(), dropUnusedKitRules()],
  build: {
    // One style sheet and one entry script, named by content hash; each screen's script is a piece
    // of the same build, fetched when the screen is first shown.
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
